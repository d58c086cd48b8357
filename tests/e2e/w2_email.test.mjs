// The W-2 e-mail walk in a real browser: a consent recorded, withdrawn and recorded again on the
// employee page with its change-history rows, the W-2s of a finished year e-mailed from the W-2
// e-mail page to a mail server on loopback (the PDF opened with its password and its boxes read
// against the year's worked figures), and the sent log on the page; a double click and a second
// Send send nothing more. No full SSN on the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, dblclickSubmit, seededData, signIn, flashText, waitFor, ARTIFACTS, openEmployee, openW2File, openSetup } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { startMailServer } from './lib/mail.mjs';

const PASSWORD = 'Cedar-Lantern-Orbit-Meadow-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('e-mailing the W-2s of a finished year', { timeout: 280000 }, async () => {
  const mail = await startMailServer();
  let prog;
  let browser;
  try {
    const { dataDir, seeded } = seededData('tw-e2e-w2email-', PASSWORD,
      { ...ENV, TW_SEED_SMTP_PORT: String(mail.port) }, ['--w2-email']);
    const [ann] = seeded.employees;
    const year = seeded.year;
    prog = await startProgram({ dataDir, env: ENV });
    browser = await launchBrowser();
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // Ann's consent, recorded on her page.
    await openEmployee(page, ann, 'w2-consent');
    await page.fill('#w2_consent_date', `${year}-01-02`);
    await page.selectOption('#w2_consent_how', 'email_test');
    await submit(page, 'button:has-text("Record consent")');
    assert.match(await page.textContent('#w2-consent'), new RegExp(`Agreed on 01/02/${year}`));
    await snap(page, 'w2email-01-consent');
    // Withdrawn, then given again: each change is a row of the change history.
    await submit(page, 'button:has-text("Withdraw consent")');
    assert.match(await page.textContent('#w2-consent'), /Withdrawn on .*: paper W-2/);
    await page.fill('#w2_consent_date', `${year}-01-03`);
    await page.selectOption('#w2_consent_how', 'email_test');
    await submit(page, 'button:has-text("Record consent")');
    assert.match(await page.textContent('#w2-consent'), new RegExp(`Agreed on 01/03/${year}`));
    await openSetup(page, 'Change history');
    await page.selectOption('#f_hist_kind', 'w2email');
    await submit(page, '.history-page form.filters button[type=submit]');
    const kinds = await page.locator('.history-page tbody tr').allInnerTexts();
    assert.equal(kinds.length, 3, kinds.join('\n'));
    await snap(page, 'w2email-01b-history');

    // From the W-2 file page to the e-mail page.
    await openW2File(page, year);
    await submit(page, 'a:has-text("Email the W-2s")');
    assert.match(await page.textContent('h1'), new RegExp(`Email W-2s for ${year}`));
    const list = await page.textContent('section[aria-labelledby="w2email-people"]');
    assert.match(list, /Able, Ann\s*ann@example\.com\s*Yes, the PDF opens with the last 4 digits of the SSN\s*Not sent yet/);
    assert.match(list, /Baker, Ben[\s\S]*No: No electronic W-2 consent recorded: print a paper W-2/);
    const html = await page.content();
    assert.ok(!html.includes('123-45-6789') && !html.includes('123456789'), 'no full SSN');
    await snap(page, 'w2email-02-before');
    await page.checkAccessibility();

    // A double click sends once: the second post finds Ann claimed or sent.
    await dblclickSubmit(page, 'button:has-text("Send W-2 emails")');
    assert.match(await flashText(page),
      /W-2 emails: 1 sent, 0 failed\.|No W-2 was emailed: everyone who may get theirs by email has been sent it/);
    assert.match(await page.textContent('section[aria-labelledby="w2email-people"]'),
      /Able, Ann[\s\S]*Sent to ann@example\.com on /);
    await snap(page, 'w2email-03-sent');
    const got = await waitFor(() => mail.mails().length === 1 && mail.mails());
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(mail.mails().length, 1, 'a double click sends one W-2');
    assert.equal(got[0].rcpt_tos[0], 'ann@example.com');
    assert.equal(got[0].headers.Subject, `Your ${year} Form W-2 from Maple Street Bakery`);
    assert.deepEqual(got[0].attachments.map((a) => a.name), [`W2_${year}.pdf`]);
    // The PDF opens with the last 4 digits of Ann's SSN and with nothing else; its pages are
    // kept as pictures to be looked at.
    mkdirSync(ARTIFACTS, { recursive: true });
    const pdf = join(ARTIFACTS, 'w2email-attachment.pdf');
    writeFileSync(pdf, Buffer.from(got[0].attachments[0].data, 'base64'));
    assert.throws(() => execFileSync('pdftoppm', ['-q', '-upw', '1234', '-png', '-r', '60', pdf,
      join(ARTIFACTS, 'w2email-wrong')], { stdio: 'ignore' }), 'a wrong password does not open it');
    execFileSync('pdftoppm', ['-q', '-upw', '6789', '-png', '-r', '60', pdf, join(ARTIFACTS, 'w2email-attachment')]);
    const text = execFileSync('pdftotext', ['-q', '-upw', '6789', pdf, '-'], { encoding: 'utf8' });
    assert.match(text, /Ann/);
    // Two biweekly paychecks of 80 hours at $18.50: boxes 1, 3 and 5 are $2,960.00, box 4 is
    // 6.2% of each $1,480.00 check ($91.76 twice) and box 6 1.45% of each ($21.46 twice).
    for (const figure of ['2,960.00', '183.52', '42.92'])
      assert.ok(text.includes(figure), `the W-2 shows ${figure}`);
    assert.ok(!text.includes('123-45-6789'), 'the copies show the SSN masked');

    // A second Send finds nobody waiting.
    await submit(page, 'button:has-text("Send W-2 emails")');
    assert.match(await flashText(page), /No W-2 was emailed: everyone who may get theirs by email has been sent it/);
    assert.equal(mail.mails().length, 1);
    await snap(page, 'w2email-04-again');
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
