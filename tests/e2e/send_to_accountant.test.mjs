// Send to my accountant in a real browser, reached by clicking from the Dashboard: no button
// while the accountant isn't set up; the accountant set up on Setup > E-mail settings with a
// loopback mail server; a finished payroll's register sent as a PDF that only the accountant
// password opens (qpdf says so, pdftotext reads it with the password); the zip as first choice
// asks in the page's dialog, whose "Don't show this reminder again" makes the next button send
// at once; and a hand-made post of a link that is no download of the program is refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSignedIn, snap, submit, fromMenu, flashText, waitFor, ARTIFACTS, openSetup } from './lib/program.mjs';
import { startMailServer } from './lib/mail.mjs';

const PASSWORD = 'Maple-Beacon-Quarry-Comet-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const ACCOUNTANT_PASSWORD = 'Quiet-Harbor-Lamp-Seven';

// The register page of the latest finished payroll, by clicks from the Dashboard.
async function openRegister(page) {
  await fromMenu(page, 'Dashboard');
  await fromMenu(page, 'Payrolls');
  await submit(page, 'table tbody tr:has(span.badge.final) a >> nth=0');
  assert.match(page.url(), /\/payroll\/\d+$/);
  await submit(page, '#documents a:has-text("Payroll register")');
  assert.match(page.url(), /\/payroll\/\d+\/register$/);
}

// Setup > E-mail settings, from the Dashboard.
async function openEmailSettings(page) {
  await openSetup(page, 'E-mail settings');
  assert.match(page.url(), /\/company\/email$/);
}

// A post the page's own forms don't make: a form written into the page by hand, with the
// session's form token, sent as a person would click it.
async function handMadePost(page, fields) {
  await Promise.all([page.waitForNavigation(), page.evaluate((values) => {
    const token = document.querySelector('input[name=csrf_token]').value;
    const f = document.createElement('form');
    f.method = 'post';
    f.action = '/send-to-accountant/';
    for (const [name, value] of Object.entries({ ...values, csrf_token: token })) {
      const input = document.createElement('input');
      input.type = 'hidden';
      input.name = name;
      input.value = value;
      f.appendChild(input);
    }
    document.body.appendChild(f);
    f.submit();
  }, fields)]);
}

test('send to my accountant: the register as a locked PDF, the zip reminder, a refused post', { timeout: 280000 }, async () => {
  const mail = await startMailServer();
  const walk = await startSignedIn({ prefix: 'tw-e2e-acctsend-', password: PASSWORD, env: ENV });
  try {
    const { page } = walk;
    mkdirSync(ARTIFACTS, { recursive: true });

    // Nothing set up: the register page offers its downloads and no Send to my accountant.
    await openRegister(page);
    assert.ok(await page.locator('p.downloads a:has-text("the PDF")').count() === 1);
    assert.equal(await page.locator('form.acct-send').count(), 0, 'no button before the set-up');
    await snap(page, 'acctsend-00-no-button');

    // The accountant and the mail server on Setup > E-mail settings, reached by the link of
    // Reports > For your accountant.
    await fromMenu(page, 'Dashboard');
    await fromMenu(page, 'Reports');
    await submit(page, '#for-accountant-link');
    await submit(page, 'main a:has-text("Setup > E-mail settings")');
    assert.match(page.url(), /\/company\/email/);
    await page.fill('#email_smtp_host', '127.0.0.1');
    await page.fill('#email_smtp_port', String(mail.port));
    await page.selectOption('#email_security', 'none');
    await page.fill('#email_from_address', 'payroll@maple.example');
    await page.fill('#acct_email', 'books@cpa.example');
    await page.fill('#acct_pw', ACCOUNTANT_PASSWORD);
    await page.fill('#acct_pw2', ACCOUNTANT_PASSWORD);
    await submit(page, 'button[value=save]');
    assert.match(await flashText(page), /Email settings saved\./);

    // The register's PDF sent at once.
    await openRegister(page);
    const register = new URL(page.url()).pathname;
    const sends = page.locator('.acct-sends form.acct-send');
    assert.equal(await sends.count(), 3, 'PDF, Excel and CSV');
    await snap(page, 'acctsend-01-buttons');
    await page.checkAccessibility();
    await submit(page, '.acct-sends form.acct-send button:has-text("PDF")');
    assert.equal(new URL(page.url()).pathname, register, 'back on the register page');
    const sent = await flashText(page);
    assert.match(sent, /Sent the payroll register for payroll #\d+ paid [\d/-]+ \(pay period .+\) \(PDF\) to your accountant at books@cpa\.example: register_run\d+\.pdf, locked with the accountant password\./);
    await snap(page, 'acctsend-02-sent-pdf');
    await page.checkAccessibility();
    const got = await waitFor(() => mail.mails().length === 1 && mail.mails());
    assert.deepEqual(got[0].rcpt_tos, ['books@cpa.example']);
    assert.ok(!JSON.stringify(got[0]).includes(ACCOUNTANT_PASSWORD), 'the password is never in the e-mail');
    assert.equal(got[0].attachments.length, 1);
    const pdf = join(ARTIFACTS, 'acctsend-register-locked.pdf');
    writeFileSync(pdf, Buffer.from(got[0].attachments[0].data, 'base64'));
    // qpdf answers 0 when the file needs a password to open.
    assert.equal(spawnSync('qpdf', ['--requires-password', pdf]).status, 0, 'the PDF is locked');
    assert.notEqual(spawnSync('pdftotext', [pdf, '-']).status, 0, 'no text without the password');
    const words = execFileSync('pdftotext', ['-upw', ACCOUNTANT_PASSWORD, pdf, '-'], { encoding: 'utf8' });
    assert.match(words, /Payroll register/i);

    // The zip as first choice, with the reminder: the button asks in the page's dialog.
    await openEmailSettings(page);
    await page.check('#acct_zip');
    await page.check('#acct_zip_remind');
    await submit(page, 'button[value=save]');
    assert.match(await flashText(page), /Email settings saved\./);
    await openRegister(page);
    assert.equal(new URL(page.url()).pathname, register);
    assert.equal(await page.locator('.acct-sends form.acct-send[data-acct-ask]').count(), 3, 'each asks first');
    await page.click('.acct-sends form.acct-send button:has-text("PDF")');
    const dialog = page.locator('#acct-send-dialog');
    await dialog.waitFor({ state: 'visible' });
    assert.match(await dialog.innerText(), /password-protected PDF file .* or in an encrypted zip/);
    await snap(page, 'acctsend-03-dialog');
    await page.checkAccessibility();
    // "Don't show this reminder again" is posted by the page at once.
    const reminderOff = page.waitForResponse((r) => r.url().endsWith('/send-to-accountant/zip-reminder-off'));
    await dialog.locator('input[name=acct_zip_dontshow]').check();
    const answer = await reminderOff;
    assert.equal(answer.status(), 200, 'the reminder is off');
    await submit(page, '#acct-send-dialog button:has-text("Send it zipped")');
    const zipped = await flashText(page);
    assert.match(zipped, /Sent the payroll register .* \(PDF\) to your accountant at books@cpa\.example: register_run\d+-locked\.zip, locked with the accountant password\./);
    assert.match(zipped, /7-Zip/, 'the zip note');
    await snap(page, 'acctsend-04-sent-zip');
    const two = await waitFor(() => mail.mails().length === 2 && mail.mails());
    const zip = join(ARTIFACTS, two[1].attachments[0].name);
    writeFileSync(zip, Buffer.from(two[1].attachments[0].data, 'base64'));
    assert.throws(() => execFileSync('7z', ['t', '-pnot-the-password', zip], { stdio: 'ignore' }));
    execFileSync('7z', ['t', `-p${ACCOUNTANT_PASSWORD}`, zip], { stdio: 'ignore' });
    // The reminder is off: the buttons now send the zip at once.
    assert.equal(await page.locator('.acct-sends form.acct-send[data-acct-ask]').count(), 0);
    assert.match(await page.locator('.acct-sends form.acct-send >> nth=0').innerText(), /\(zip\)/);
    await openEmailSettings(page);
    assert.equal(await page.isChecked('#acct_zip_remind'), false, 'the settings show it off');

    // A hand-made post: a link that is none of the program's downloads, and a way back that
    // leaves the program; refused, nothing sent, back on the Dashboard.
    await openRegister(page);
    await handMadePost(page, { doc_url: 'https://example.com/x', as: 'pdf', back: '//evil.example/' });
    assert.equal(new URL(page.url()).pathname, '/', 'the Dashboard');
    assert.match(await flashText(page), /That isn't a Tallyworth document\./);
    await openRegister(page);
    const stubs = register.replace(/register$/, 'stubs.pdf');
    await handMadePost(page, { doc_url: stubs, as: 'zip', back: register });
    assert.equal(new URL(page.url()).pathname, register);
    assert.match(await flashText(page), /That page can't be sent to your accountant\./);
    await snap(page, 'acctsend-05-refused');
    await page.checkAccessibility();
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(mail.mails().length, 2, 'nothing more was sent');
  } finally {
    await walk.close();
    mail.stop();
  }
});
