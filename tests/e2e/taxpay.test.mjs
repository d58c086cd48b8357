// The tax payment pages in a real browser, after finished payrolls: the year's list with the
// Form 941 deposit and its due date, one payment's page, recording a payment, the log, the setup
// with a tax bank account (a bad one refused with every message, the number shown masked), then
// the tax ACH file made, downloaded and read back by an independent NACHA reader, and the same
// payments refused the second time; then a deposit paid in full leaving the Dashboard's tax card,
// a Michigan payment slip and the returns due.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createRequire } from 'node:module';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, fromMenu } from './lib/program.mjs';
import { dayAfter, onDay, todayIso } from './lib/dates.mjs';

const PASSWORD = 'Cedar-Lantern-Pebble-Harbor-41';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const require = createRequire(import.meta.url);
const READER = join(dirname(require.resolve('@ach/ach/package.json')), 'bin', 'ach.js');

// Early January, when the list opens on last year and its first deposit is overdue, so the
// Dashboard's tax card asks for it (later in January the year's first deposit is not yet due).
onDay('2027-01-04T09:00:00');

test('tax payments, the log, the setup and the tax ACH file in a browser', { timeout: 300000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-taxpay-', password: PASSWORD, env: ENV });
  const { page, prog } = walk;
  try {

    // The employer's EIN, which every federal payment names.
    await fromMenu(page, 'Company Setup');
    await page.fill('[name=ein]', '12-3456789');
    await submit(page, 'button:has-text("Save company settings")');
    assert.match(await flashText(page), /Company settings saved\./);

    // The list, reached from the main menu, shown for the year of the last finished payroll
    // (the seed pays them 11 days before today and every two weeks before that), which in
    // early January is the year before: the Form 941 deposit with its due date.
    const year = dayAfter(todayIso(), -11).slice(0, 4);
    // The list of that year, from the menu.
    // Answers what the first page flashed (a file's message waits for the next page shown).
    const openList = async () => {
      await fromMenu(page, 'Tax payments');
      const flashed = await flashText(page);
      await page.selectOption('#year-pick', year);
      await submit(page, 'form[aria-label="Year"] button:has-text("Show")');
      assert.equal(await page.locator('h1').innerText(), `Tax payments ${year}`);
      return flashed;
    };
    await submit(page, 'nav a:has-text("Tax payments")');
    assert.match(await page.locator('h1').innerText(), /^Tax payments \d{4}$/);
    // Opened on the new year, it names what last year still owes: its fourth quarter's UIA
    // and FUTA are due later in January and February, with a link to that year's list.
    const thisYear = todayIso().slice(0, 4);
    assert.equal(await page.locator('h1').innerText(), `Tax payments ${thisYear}`);
    const owed = page.locator('section[aria-labelledby=last-owed-h]');
    assert.equal(await owed.locator('h2').innerText(), `Still owed for ${year}`);
    assert.match(await owed.innerText(), new RegExp(`Michigan UIA unemployment tax Q4 ${year}: \\$[\\d,]+\\.\\d\\d due`));
    assert.match(await owed.innerText(), new RegExp(`Federal Form 940 FUTA deposit FUTA through Q4 ${year}`));
    await snap(page, 'taxpay-00-last-year-owed');
    await submit(page, `section[aria-labelledby=last-owed-h] a:has-text("Show the payments of ${year}")`);
    assert.equal(await page.locator('h1').innerText(), `Tax payments ${year}`);
    await page.selectOption('#year-pick', year);
    await submit(page, 'form[aria-label="Year"] button:has-text("Show")');
    assert.equal(await page.locator('h1').innerText(), `Tax payments ${year}`);
    const row941 = page.locator('#ach-form tbody tr', { hasText: 'Form 941' }).first();
    await row941.waitFor();
    assert.match(await row941.innerText(), /\d\d\/\d\d\/\d{4}/, 'the due date as people read it');
    assert.match(await row941.innerText(), /\$[\d,]+\.\d\d/);
    await snap(page, 'taxpay-01-list');

    // One payment's page: where the money goes and how.
    await submit(page, '#ach-form tbody tr:has-text("Form 941") a[href^="/tax-payments/pay/"] >> nth=0');
    assert.match(await page.locator('body').innerText(), /061036000/);
    assert.match(await page.locator('body').innerText(), /TXP\*123456789\*94105\*/);
    await snap(page, 'taxpay-02-detail');

    // Record part of it.
    await page.fill('#paid-amount', '100.00');
    await page.fill('#confirmation', ' A1 ');
    await submit(page, 'button:has-text("Record payment")');
    assert.match(await flashText(page), /Payment recorded \(confirmation A1\)\./);
    assert.match(await page.locator('dl.facts').first().innerText(), /Paid so far\s+\$100\.00/);
    await snap(page, 'taxpay-03-recorded');

    // The log.
    await fromMenu(page, 'Tax payments');
    await submit(page, 'main a:text-is("Payment log")');
    const logged = page.locator('tbody tr', { hasText: 'A1' });
    assert.equal(await logged.count(), 1);
    assert.match(await logged.innerText(), /\$100\.00/);
    await snap(page, 'taxpay-04-log');

    // Setup: an ACH file for the IRS, without a bank account yet.
    await fromMenu(page, 'Tax payments');
    await submit(page, 'main a:text-is("Payment setup and tax bank accounts")');
    await page.selectOption('#taxpay_method_irs', 'ach_file');
    await submit(page, 'button:has-text("Save setup")');
    let said = await flashText(page);
    assert.match(said, /Add and pick the tax bank account the payments come from\./);
    assert.match(said, /Tax payment setup saved\./);

    // A tax bank account: a bad one first.
    await submit(page, 'a:has-text("Add a tax bank account")');
    await page.fill('#bank_routing', '123456789');
    await page.selectOption('#bank_acct_type', 'checking');
    await submit(page, 'button:has-text("Save account")');
    said = await flashText(page);
    assert.match(said, /The bank routing number must be 9 digits and pass the routing number check\./);
    assert.match(said, /The account number must be 1 to 17 letters, digits or dashes\./);
    assert.match(said, /Give the account a nickname/);
    assert.equal(await page.inputValue('#bank_routing'), '123456789', 'what was typed stays');
    await snap(page, 'taxpay-05-bank-refused');
    await page.fill('#bank_nickname', 'Tax account');
    await page.fill('#bank_bank_name', 'Lakeshore Savings Bank');
    await page.fill('#bank_routing', '072000096');
    await page.fill('#bank_account', '4410226789');
    await page.fill('#bank_ach_company_id', '1123456789');
    await submit(page, 'button:has-text("Save account")');
    assert.match(await flashText(page), /Tax bank account saved\./);
    const body = await page.content();
    assert.ok(!body.includes('4410226789'), 'the account number is never on the page');
    assert.match(await page.locator('#taxpay_bank_id').innerText(), /Tax account \(Lakeshore Savings Bank ••••6789\)/);
    await snap(page, 'taxpay-06-setup');

    // The tax ACH file of every Form 941 deposit still owed.
    await openList();
    const boxes = page.locator('input[name=pay][value^="941|"]');
    const ticked = await boxes.count();
    assert.ok(ticked >= 1);
    for (let i = 0; i < ticked; i += 1) await boxes.nth(i).check();
    await snap(page, 'taxpay-07-ticked');
    const [file] = await Promise.all([page.waitForEvent('download'), page.click('button:has-text("Make the tax ACH file")')]);
    assert.match(file.suggestedFilename(), /^tax_live_\d{8}_\d{6}\.ach$/);
    const text = readFileSync(await file.path(), 'latin1');
    const lines = text.split('\n').filter((l) => l.length);
    assert.ok(lines.every((l) => l.length === 94), 'every record is 94 characters');
    assert.equal(lines.length % 10, 0, 'whole blocks of ten');
    const read = JSON.parse(execFileSync(process.execPath, [READER, 'to', 'json'], { input: text, encoding: 'utf8' }));
    const entries = read.batches.flatMap((b) => b.entries);
    assert.equal(entries.length, ticked);
    for (const e of entries) {
      assert.equal(e.transactionCode, '22');
      assert.equal(String(e.receivingDFIIdentification).padStart(8, '0') + String(e.checkDigit), '061036000');
      assert.match(e.addenda.info, /^TXP\*123456789\*94105\*\d{6}\*/);
    }
    assert.equal(read.file.footer.totalCredit, entries.reduce((s, e) => s + e.amount, 0));

    // The list again: the file's message, the file among the recent ones, the payments marked.
    said = await openList();
    assert.match(said, new RegExp(`ACH credit file ${file.suggestedFilename().replace('.', '\\.')} made \\(${ticked} payments?, \\$[\\d,]+\\.\\d\\d\\)\\. Upload it to your bank`));
    const recent = page.locator('section[aria-labelledby="files-h"] tbody tr');
    assert.equal(await recent.count(), 1);
    assert.equal(await recent.filter({ hasText: file.suggestedFilename() }).locator('a').count(), 0, 'offered only when made');
    assert.ok(await page.locator('small:has-text("In an ACH file made")').count() >= ticked);
    await snap(page, 'taxpay-08-made');

    // The same payments again: refused, nothing made.
    for (let i = 0; i < ticked; i += 1) await page.locator('input[name=pay][value^="941|"]').nth(i).check();
    await submit(page, 'button:has-text("Make the tax ACH file")');
    said = await flashText(page);
    assert.match(said, /Already in an ACH file: Federal Form 941 deposit .* \(file made \d\d\/\d\d\/\d{4}\)/);
    assert.match(said, /tick "Include payments already in an ACH file" and make the file again\./);
    assert.equal(await recent.count(), 1, 'still one file');
    await snap(page, 'taxpay-09-repeat-refused');

    // The first deposit paid in full (the amount left empty: what is still owed) is settled, and
    // the Dashboard's tax card no longer asks for it.
    const first = await page.locator('#ach-form tbody tr:has-text("Form 941") a[href^="/tax-payments/pay/"]').first().getAttribute('href');
    await fromMenu(page, 'Dashboard');
    assert.equal(await page.locator(`#dash-taxpay a[href="${first}"]`).count(), 1, 'owed: on the Dashboard');
    await submit(page, `#dash-taxpay a[href="${first}"]`);
    await page.fill('#confirmation', 'EFT-2');
    await submit(page, 'button:has-text("Record payment")');
    assert.match(await flashText(page), /Payment recorded \(confirmation EFT-2\)\./);
    assert.match(await page.locator('dl.facts').first().innerText(), /Still owed\s+\$0\.00/);
    assert.match(await page.locator('dl.facts').first().innerText(), /Status\s+paid/);
    await fromMenu(page, 'Dashboard');
    assert.equal(await page.locator(`#dash-taxpay a[href="${first}"]`).count(), 0, 'settled: off the Dashboard');
    await snap(page, 'taxpay-10-dashboard-settled');

    // A Michigan payment slip, as the bank would be handed it.
    await openList();
    await submit(page, '#ach-form tbody tr:has-text("Michigan income tax withheld") a[href^="/tax-payments/pay/"] >> nth=0');
    const slipHref = await page.getAttribute('a:has-text("Payment slip for the bank (PDF)")', 'href');
    const slip = await page.context().request.get(`${prog.base}${slipHref}`);
    assert.equal(slip.status(), 200);
    assert.equal(slip.headers()['content-type'], 'application/pdf');
    assert.match(slip.headers()['content-disposition'], /^inline; filename=payment_slip_mi_wh_[0-9A-Za-z_-]+\.pdf$/);
    const pdf = join(ARTIFACTS, 'taxpay-11-michigan-slip.pdf');
    writeFileSync(pdf, await slip.body());
    const slipText = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    assert.match(slipText, /Tax payment instructions for my bank/);
    assert.match(slipText, /Michigan Treasury \(withholding\)/);
    assert.match(slipText, /072000326/);
    assert.match(slipText, /Format per Michigan Treasury Form 2329/);
    execFileSync('pdftoppm', ['-q', '-png', '-r', '60', '-singlefile', pdf, join(ARTIFACTS, 'taxpay-11-michigan-slip')]);

    // The returns due.
    await fromMenu(page, 'Dashboard');
    await submit(page, '#dash-returns a:text-is("Mark returns filed")');
    assert.equal(await page.locator('h1').innerText(), 'Tax returns due');
    assert.match(await page.locator('body').innerText(), /Form 941/);
    await snap(page, 'taxpay-12-returns');
  } finally {
    await walk.close();
  }
});
