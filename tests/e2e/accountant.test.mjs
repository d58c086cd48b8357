// The accountant's page in a real browser, reached by clicking from the Dashboard through
// Reports > For your accountant: a quarter chosen, its journal CSV downloaded (no password asked,
// debits equal to credits), the whole package downloaded with its locked workbook (opened by
// msoffcrypto-tool with the typed password only), and the package e-mailed to the accountant on
// a loopback mail server, its attachments opened with the accountant password only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText, waitFor, ARTIFACTS } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { dayAfter, todayIso } from './lib/dates.mjs';
import { startMailServer } from './lib/mail.mjs';

const PASSWORD = 'Walnut-Beacon-Prairie-Comet-74';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const WORKBOOK_PASSWORD = 'Ledger-Otter-42';
const ACCOUNTANT_PASSWORD = 'Quiet-Harbor-Lamp-Seven';

// Whether msoffcrypto-tool opens the locked workbook with this password.
function opensWith(file, password) {
  try {
    execFileSync('msoffcrypto-tool', ['-p', password, file, `${file}.open.xlsx`], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// The sums of the Debit and Credit columns of a journal CSV, in cents.
function journalTotals(text) {
  const lines = text.split('\r\n').filter((l) => l);
  assert.equal(lines[0], 'Date,Journal no.,Account,Debit,Credit,Memo');
  let debit = 0;
  let credit = 0;
  for (const line of lines.slice(1)) {
    const cells = line.match(/("([^"]|"")*"|[^,]*)(,|$)/g).map((c) => c.replace(/,$/, ''));
    debit += Math.round(Number(cells[3] || 0) * 100);
    credit += Math.round(Number(cells[4] || 0) * 100);
  }
  return { debit, credit, rows: lines.length - 1 };
}

test('the accountant page: a quarter downloaded and e-mailed', { timeout: 280000 }, async () => {
  const mail = await startMailServer();
  let prog;
  let browser;
  try {
    const { dataDir } = seededData('tw-e2e-accountant-', PASSWORD, ENV);
    prog = await startProgram({ dataDir, env: ENV });
    browser = await launchBrowser();
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);
    mkdirSync(ARTIFACTS, { recursive: true });

    // From the Dashboard: Reports, then For your accountant.
    await page.goto(`${prog.base}/`);
    await submit(page, 'nav.mainnav a:has-text("Reports")');
    await snap(page, 'accountant-00-reports');
    await submit(page, '#for-accountant-link');
    assert.match(page.url(), /\/accountant\/$/);
    assert.match(await page.textContent('h1'), /For your accountant/);
    await page.checkAccessibility();

    // The quarter of the last finished payroll (the seed pays them 11 days before today and
    // every two weeks before that).
    const [year, month] = dayAfter(todayIso(), -11).split('-');
    const quarter = String(Math.floor((Number(month) - 1) / 3) + 1);
    await page.selectOption('#acct_period', 'quarter');
    await page.selectOption('#acct_year', year);
    await page.selectOption('#acct_quarter', quarter);
    await submit(page, 'button:has-text("Show")');
    const stem = `payroll-q${quarter}-${year}`;
    assert.match(await page.textContent('#acct-summary-head'), new RegExp(`Q${quarter} ${year}`));
    assert.ok(await page.locator('#acct-summary tbody tr').count() > 3, 'the journal summed by account');
    assert.equal(await page.isChecked('#acct_scope_range'), true, 'nothing exported yet');
    await snap(page, 'accountant-01-quarter');
    await page.checkAccessibility();

    // The journal CSV: no password asked, debits equal to credits to the cent.
    const [csv] = await Promise.all([page.waitForEvent('download'),
      page.click('button[name=what][value=csv]')]);
    assert.equal(csv.suggestedFilename(), `${stem}-journal.csv`);
    const totals = journalTotals(readFileSync(await csv.path(), 'utf8'));
    assert.ok(totals.rows > 0);
    assert.equal(totals.debit, totals.credit, 'the entries balance');

    // The package: a short password is refused with its sentence, then a good one.
    // The same quarter shown again, as the choices stand after the download.
    await submit(page, 'button:has-text("Show")');
    await page.fill('#acct_password', 'short12');
    await page.fill('#acct_password2', 'short12');
    await submit(page, 'button[name=what][value=package]');
    assert.match(await flashText(page), /Choose a password of at least 8 characters for the workbook/);
    // The range is on the accountant's books now: the red warning says so.
    assert.ok(await page.locator('#acct-resend').count() === 1, 'the resend warning');
    await snap(page, 'accountant-02-refused-and-warned');
    await page.checkAccessibility();
    await page.fill('#acct_password', WORKBOOK_PASSWORD);
    await page.fill('#acct_password2', WORKBOOK_PASSWORD);
    const [zip] = await Promise.all([page.waitForEvent('download'),
      page.click('button[name=what][value=package]')]);
    assert.equal(zip.suggestedFilename(), `${stem}-accountant.zip`);
    const unzipped = join(ARTIFACTS, 'accountant-package');
    execFileSync('7z', ['x', '-y', `-o${unzipped}`, await zip.path()], { stdio: 'ignore' });
    const workbook = join(unzipped, `${stem}-workbook.xlsx`);
    for (const name of [`${stem}-journal.csv`, `${stem}-qbo.csv`, `${stem}.iif`, 'README.txt'])
      assert.ok(readFileSync(join(unzipped, name)).length > 0, name);
    assert.ok(readFileSync(join(unzipped, 'README.txt'), 'utf8').includes('\r\n'), 'README lines end CR LF');
    assert.equal(opensWith(workbook, 'not-the-password'), false, 'a wrong password does not open it');
    assert.equal(opensWith(workbook, WORKBOOK_PASSWORD), true, 'the typed password opens it');

    // The accountant on Setup > E-mail settings (the page's own link while nothing is set up),
    // the mail server on loopback.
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

    // Back through Reports > For your accountant, the same quarter, sent as one encrypted zip.
    await submit(page, 'nav.mainnav a:has-text("Reports")');
    await submit(page, '#for-accountant-link');
    await page.selectOption('#acct_period', 'quarter');
    await page.selectOption('#acct_year', year);
    await page.selectOption('#acct_quarter', quarter);
    await submit(page, 'button:has-text("Show")');
    await page.selectOption('#acct_as', 'zip');
    // The package downloaded above holds this quarter: the page says so beside the button, and
    // the send goes only with the box ticked.
    assert.match(await page.textContent('#acct-send-resend'), /already in an earlier export/);
    await page.check('#acct_resend_ok');
    await submit(page, '#acct-send-button');
    const sent = await flashText(page);
    assert.match(sent, /Sent the accountant's package for Q\d \d{4} \(the payroll workbook and the journal entries\) to your accountant at books@cpa\.example/);
    await snap(page, 'accountant-03-sent');
    await page.checkAccessibility();
    const got = await waitFor(() => mail.mails().length === 1 && mail.mails());
    assert.deepEqual(got[0].rcpt_tos, ['books@cpa.example']);
    assert.ok(!JSON.stringify(got[0]).includes(ACCOUNTANT_PASSWORD), 'the password is never in the e-mail');
    assert.equal(got[0].attachments.length, 1);
    const locked = join(ARTIFACTS, got[0].attachments[0].name);
    writeFileSync(locked, Buffer.from(got[0].attachments[0].data, 'base64'));
    assert.match(got[0].attachments[0].name, new RegExp(`^${stem}-accountant-locked\\.zip$`));
    assert.throws(() => execFileSync('7z', ['t', '-pnot-the-password', locked], { stdio: 'ignore' }));
    execFileSync('7z', ['t', `-p${ACCOUNTANT_PASSWORD}`, locked], { stdio: 'ignore' });

    // The account names, from the page's own link: a name a spreadsheet would run is refused
    // beside its box, then the checking account renamed, and the journal shows the new name.
    await submit(page, 'main a:has-text("account names page")');
    assert.match(page.url(), /\/accountant\/accounts/);
    await page.checkAccessibility();
    await page.fill('#gl-row-cash input', '=SUM(A1)');
    await submit(page, 'button:has-text("Save account names")');
    assert.equal(await page.locator('#gl-row-cash .field-error').count(), 1, 'the refusal beside its box');
    await snap(page, 'accountant-04-names-refused');
    await page.checkAccessibility();
    await page.fill('#gl-row-cash input', 'Operating Checking');
    await submit(page, 'button:has-text("Save account names")');
    assert.match(await flashText(page), /Account names saved\./);
    // The page opens on this quarter, which need not hold the seeded payrolls: the same
    // quarter shown again.
    await submit(page, 'main a:has-text("For your accountant")');
    await page.selectOption('#acct_period', 'quarter');
    await page.selectOption('#acct_year', year);
    await page.selectOption('#acct_quarter', quarter);
    await submit(page, 'button:has-text("Show")');
    assert.match(await page.textContent('#acct-summary'), /Operating Checking/);
    await snap(page, 'accountant-05-renamed');
  } finally {
    if (browser) await browser.close();
    if (prog) await prog.stop();
    mail.stop();
  }
});
