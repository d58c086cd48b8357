// A finished payroll in a real browser: finalized with the stubs e-mailed on their own to a mail
// server on loopback (each stub opens with its password only), the e-mail page's log, the bank
// deposit file downloaded and made again only with a reason, and the prenote file of a new
// account made and downloaded from the check register.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText, waitFor, finalizePayroll, ARTIFACTS, openPayroll, openCheckRegister, openStubEmail } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { startMailServer } from './lib/mail.mjs';

const PASSWORD = 'Cedar-Lantern-Orbit-Meadow-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// The records of a downloaded bank file, each checked to be 94 characters.
async function bankFile(page, click) {
  const [download] = await Promise.all([page.waitForEvent('download'), click()]);
  const lines = readFileSync(await download.path(), 'latin1').split('\n').filter((l) => l);
  assert.ok(lines.length > 0 && lines.every((l) => l.length === 94), 'every record is 94 characters');
  return { name: download.suggestedFilename(), lines };
}

// Whether pdftotext opens the PDF with this password.
function opensWith(pdf, password) {
  try {
    return execFileSync('pdftotext', ['-q', '-upw', password, pdf, '-'], { encoding: 'utf8' });
  } catch {
    return null;
  }
}

test('a finished payroll: stubs e-mailed, the bank file and the prenote file', { timeout: 280000 }, async () => {
  const mail = await startMailServer();
  let prog;
  let browser;
  try {
    const { dataDir, seeded } = seededData('tw-e2e-stubmail-', PASSWORD,
      { ...ENV, TW_SEED_SMTP_PORT: String(mail.port) }, ['--stub-email']);
    const runId = seeded.run_id;
    prog = await startProgram({ dataDir, env: ENV });
    browser = await launchBrowser();
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // Calculated and finalized: the stubs go out by themselves.
    await openPayroll(page, runId);
    await submit(page, 'button:has-text("2. Calculate & preview")');
    for (const box of await page.locator('input[name^=review_ack_]').all()) await box.check();
    await finalizePayroll(page);
    const flash = await flashText(page);
    assert.match(flash, /Payroll finalized and locked\./);
    assert.match(flash, /Emailed pay stubs: 2 sent, 0 failed\./);
    await snap(page, 'stubmail-01-finalized');
    await page.checkAccessibility();

    const got = await waitFor(() => mail.mails().length === 2 && mail.mails());
    assert.deepEqual(got.map((m) => m.rcpt_tos[0]).sort(), ['ann@example.com', 'cara@example.com']);
    mkdirSync(ARTIFACTS, { recursive: true });
    for (const m of got) {
      assert.equal(m.attachments.length, 1);
      assert.match(m.attachments[0].name, /^paystub_.*\.pdf$/);
      assert.match(m.body, /Its password is the last 4 digits of your Social Security number\./);
      assert.ok(!m.body.includes('6789'), 'the password itself is never in the e-mail');
      const pdf = join(ARTIFACTS, `stubmail-${m.rcpt_tos[0].split('@')[0]}.pdf`);
      writeFileSync(pdf, Buffer.from(m.attachments[0].data, 'base64'));
      assert.equal(opensWith(pdf, ''), null, 'locked');
      assert.equal(opensWith(pdf, '1234'), null, 'a wrong password does not open it');
      const text = opensWith(pdf, '6789');
      assert.ok(text, 'the last 4 digits of the SSN open it');
      assert.ok(!text.includes('123-45-6789'), 'the stub shows the SSN masked');
    }
    execFileSync('pdftoppm', ['-q', '-upw', '6789', '-png', '-r', '60', '-f', '1', '-l', '1',
      join(ARTIFACTS, 'stubmail-ann.pdf'), join(ARTIFACTS, 'stubmail-02-ann-stub')]);

    // The e-mail page: who got theirs, and why Ben's was held.
    await openStubEmail(page, runId);
    const rows = await page.locator('.email-page tbody tr').allInnerTexts();
    assert.equal(rows.length, 3, rows.join('\n'));
    assert.match(rows.find((r) => r.includes('Baker')), /No: /);
    // Ann's went out already: the page doesn't promise another, but offers a corrected copy.
    assert.match(rows.find((r) => r.includes('Able')), /No: Already sent[\s\S]*Send a corrected copy/);
    assert.ok(!(await page.content()).includes('123-45-6789'), 'no full SSN on the page');
    await snap(page, 'stubmail-03-email-page');
    await page.checkAccessibility();

    // The bank deposit file: Ben's net pay to his checking account.
    await openPayroll(page, runId);
    await submit(page, '#next-steps button:has-text("Make the bank deposit file")');
    assert.match(await flashText(page), /Direct deposit file created: 1 entry, \$1,432\.69\./);
    const first = await bankFile(page, () => page.click('#checks table a[href^="/payroll/ach/"]'));
    assert.match(first.name, new RegExp(`^ACH_\\d+_run${runId}_\\d{8}\\.txt$`));
    const entries = first.lines.filter((l) => l.startsWith('6'));
    assert.equal(entries.length, 1);
    assert.equal(entries[0].slice(1, 3), '22'); // a credit to checking
    assert.equal(entries[0].slice(3, 12), '072000326');
    assert.equal(entries[0].slice(54, 76).trim(), 'BEN BAKER');
    assert.ok(!(await page.content()).includes('000123456789'), 'no full account number');
    await snap(page, 'stubmail-04-bank-file');

    // Made again only with a reason, which the history keeps.
    await page.fill('#ach-reason', 'The bank lost the first upload');
    await submit(page, 'button:has-text("Make the file again")');
    assert.match(await flashText(page), /Direct deposit file created: 1 entry, \$1,432\.69\./);
    // The earlier file stays listed, marked and without its link, so it can't be uploaded too.
    assert.equal(await page.locator('#checks table a[href^="/payroll/ach/"]').count(), 1);
    assert.match(await page.textContent('#checks table'), /Replaced: do not upload this file/);
    await snap(page, 'stubmail-05-bank-file-again');
    await page.checkAccessibility();

    // The check register: Cara's new savings account gets its zero-dollar prenote.
    await openCheckRegister(page);
    assert.match(await page.textContent('main'), /1 bank account waiting for a prenote\./);
    await snap(page, 'stubmail-06-register');
    await submit(page, 'button:has-text("Make the prenote file")');
    assert.match(await flashText(page), /Test file made with 1 account\./);
    const prenote = await bankFile(page, () => page.click('a:has-text("PRENOTE_")'));
    assert.match(prenote.name, /^PRENOTE_\d+_\d{8}\.txt$/);
    const pre = prenote.lines.filter((l) => l.startsWith('6'));
    assert.equal(pre.length, 1);
    assert.equal(pre[0].slice(1, 3), '33'); // a prenote to savings
    assert.equal(pre[0].slice(3, 12), '021000021');
    assert.equal(pre[0].slice(29, 39), '0000000000');
    assert.equal(pre[0].slice(54, 76).trim(), 'CARA COLE');
    assert.doesNotMatch(await page.textContent('main'), /waiting for a prenote\./);
    await snap(page, 'stubmail-07-prenote');
    await page.checkAccessibility();
  } finally {
    if (browser) await browser.close();
    if (prog) {
      await prog.stop();
      prog.cleanup();
    }
    mail.stop();
  }
});
