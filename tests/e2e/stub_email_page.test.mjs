// The pay stub e-mail walk in a real browser: the company's mail settings and Ann's address and
// opt-in saved on their pages, a finished payroll's stubs e-mailed from its e-mail page to a mail
// server on loopback, the attachment opened with Ann's password only, and a second Send that
// sends nothing. No full SSN on the pages, no password in the e-mail.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText, waitFor, ARTIFACTS, openSetup, openEmployee, openStubEmail, openPayroll } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { startMailServer } from './lib/mail.mjs';

const PASSWORD = 'Cedar-Lantern-Orbit-Meadow-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test("e-mailing a finished payroll's pay stubs", { timeout: 280000 }, async () => {
  const mail = await startMailServer();
  let prog;
  let browser;
  try {
    const { dataDir, seeded } = seededData('tw-e2e-stubpage-', PASSWORD, ENV);
    const [ann] = seeded.employees;
    // The seed finishes three payrolls before the draft it names; the newest of them is e-mailed.
    const finished = seeded.run_id - 1;
    prog = await startProgram({ dataDir, env: ENV });
    browser = await launchBrowser();
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // The company's outgoing mail: this computer's test server, stubs locked with the SSN's last 4.
    await openSetup(page, 'E-mail settings');
    await page.fill('#email_smtp_host', '127.0.0.1');
    await page.fill('#email_smtp_port', String(mail.port));
    await page.selectOption('#email_security', 'none');
    await page.fill('#email_username', '');
    await page.fill('#email_from_address', 'payroll@maplebakery.example');
    await page.selectOption('#email_pin_kind', 'ssn_zip');
    await submit(page, 'button:has-text("Save email settings")');
    assert.match(await flashText(page), /Email settings saved\./);
    await snap(page, 'stubpage-01-settings');

    // Ann's address, and her stubs by e-mail.
    await openEmployee(page, ann);
    await page.fill('#email', 'ann@example.com');
    await page.check('#email_stubs');
    await submit(page, 'button:has-text("Save employee")');
    assert.match(await flashText(page), /Employee saved\./);

    // The e-mail page of the finished payroll: only Ann gets a stub.
    await openStubEmail(page, finished);
    assert.match(await page.textContent('#email-title'), /Email pay stubs/);
    const rows = (await page.locator('.email-page tbody tr').allTextContents())
      .map((t) => t.replace(/\s+/g, ' ').trim());
    assert.equal(rows.length, 3, rows.join('\n'));
    assert.match(rows[0], /^Ann Able ann@example\.com Yes/);
    assert.match(rows[1], /^Ben Baker .*No: Not set to receive emailed stubs/);
    assert.match(rows[2], /^Cara Cole .*No: Not set to receive emailed stubs/);
    const html = await page.content();
    assert.ok(!html.includes('123-45-6789') && !html.includes('123456789'), 'no full SSN');
    await snap(page, 'stubpage-02-before');
    await page.checkAccessibility();

    // Sending needs the tick; then Ann's stub goes out.
    await page.check('#confirm');
    await submit(page, '#email-form button[type=submit]');
    assert.match(await flashText(page), /Pay stub emails: 1 sent, 0 failed\./);
    await snap(page, 'stubpage-03-sent');
    await page.checkAccessibility();
    const got = await waitFor(() => mail.mails().length === 1 && mail.mails());
    assert.equal(got[0].rcpt_tos[0], 'ann@example.com');
    assert.match(got[0].headers.Subject, /^Your pay stub for \d{4}-\d\d-\d\d - Maple Street Bakery$/);
    assert.equal(got[0].attachments.length, 1);
    assert.match(got[0].attachments[0].name, /^paystub_\d{4}-\d\d-\d\d\.pdf$/);
    assert.match(got[0].body, /Its password is the last 4 digits of your Social Security number\./);
    assert.ok(!got[0].body.includes('6789'), 'the password is never in the e-mail');

    // The stub opens with the last 4 digits of Ann's SSN and nothing else; its page is kept as a
    // picture to be looked at.
    mkdirSync(ARTIFACTS, { recursive: true });
    const pdf = join(ARTIFACTS, 'stubpage-attachment.pdf');
    writeFileSync(pdf, Buffer.from(got[0].attachments[0].data, 'base64'));
    for (const wrong of ['', '1234', '48933']) {
      assert.throws(() => execFileSync('pdftotext', ['-q', '-upw', wrong, pdf, '-'], { stdio: 'ignore' }),
        `the password "${wrong}" does not open it`);
    }
    execFileSync('pdftoppm', ['-q', '-upw', '6789', '-png', '-r', '60', '-singlefile', pdf,
      join(ARTIFACTS, 'stubpage-attachment')]);
    const text = execFileSync('pdftotext', ['-q', '-upw', '6789', pdf, '-'], { encoding: 'utf8' });
    assert.match(text, /Ann Able/);
    assert.ok(!/Ben Baker|Cara Cole/.test(text), 'only her own stub');
    assert.ok(!text.includes('123-45-6789'), 'the stub shows the SSN masked');

    // The payroll page lists the attempt; a second Send sends nobody a second stub.
    await openPayroll(page, finished);
    assert.match(await page.textContent('#email'), /ann@example\.com/);
    await snap(page, 'stubpage-04-payroll-log');
    await openStubEmail(page, finished);
    await page.check('#confirm');
    await submit(page, '#email-form button[type=submit]');
    assert.match(await flashText(page), /Pay stub emails: 0 sent, 0 failed\./);
    assert.equal(mail.mails().length, 1);
    await snap(page, 'stubpage-05-again');
  } finally {
    if (browser) await browser.close();
    if (prog) {
      await prog.stop();
      prog.cleanup();
    }
    mail.stop();
  }
});
