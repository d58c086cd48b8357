// The balanced direct deposit file and the funding of the payroll account in a real browser:
// Company Setup takes the balanced file's own account and the general and payroll accounts; a
// finished payroll's deposit file then carries the matching withdrawal, and a second payroll
// pays a savings account too. The payroll account is funded by a transfer file that settles on a
// bank day (a second one refused while it stands), the file voided, a transfer made again over an
// extra holiday, and a printed funding check recorded, opened, voided and never drawn again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, finalizePayroll, ARTIFACTS, downloadRecords, openFolds, fromMenu, openPayroll, openEmployee, openCheckRegister } from './lib/program.mjs';
import { keepPdf, pdfWords } from './lib/pdf.mjs';
import { clockNow, dayAfter, us } from './lib/dates.mjs';

const PASSWORD = 'Copper-Lantern-Meadow-Harbor-63';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Ben's seeded deposit account, and the company's own accounts this walk types.
const BEN = { routing: '072000326', account: '000123456789' };
const OFFSET = { routing: '011000028', account: '5566778899' };
const GENERAL = { routing: '021000021', account: '1112223334' };
const PAYROLL = { routing: '011000015', account: '9998887776' };
// The savings account this walk adds for Ann, without a prenote.
const ANN = { routing: '026009593', account: '73310045' };
const TYPED_ACCOUNTS = [BEN.account, OFFSET.account, GENERAL.account, PAYROLL.account, ANN.account];

// --- The Federal Reserve's bank days, worked out here apart from the program's own calendar ---

function iso(y, m, d) {
  return `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

function weekday(day) { // 0 Sunday .. 6 Saturday
  return new Date(`${day}T00:00:00Z`).getUTCDay();
}

// The n-th weekday `wd` (0 Sunday) of month m; n = -1 for the last.
function nthWeekday(y, m, wd, n) {
  if (n > 0) {
    const first = weekday(iso(y, m, 1));
    return iso(y, m, 1 + ((wd - first + 7) % 7) + 7 * (n - 1));
  }
  const lastDay = new Date(Date.UTC(y, m, 0)).getUTCDate();
  const last = weekday(iso(y, m, lastDay));
  return iso(y, m, lastDay - ((last - wd + 7) % 7));
}

// The days the Reserve Banks close in year y: a fixed-date holiday on a Sunday closes the Monday
// after; one on a Saturday closes nothing.
function reserveHolidays(y) {
  const fixed = [[1, 1], [6, 19], [7, 4], [11, 11], [12, 25]].map(([m, d]) => iso(y, m, d))
    .map((day) => (weekday(day) === 0 ? dayAfter(day, 1) : day));
  return [...fixed, nthWeekday(y, 1, 1, 3), nthWeekday(y, 2, 1, 3), nthWeekday(y, 5, 1, -1),
    nthWeekday(y, 9, 1, 1), nthWeekday(y, 10, 1, 2), nthWeekday(y, 11, 4, 4)];
}

function isBankDay(day, extra = []) {
  const wd = weekday(day);
  return wd !== 0 && wd !== 6 && !reserveHolidays(Number(day.slice(0, 4))).includes(day)
    && !extra.includes(day);
}

// The first bank day after `day`.
function nextBankDay(day, extra = []) {
  let d = dayAfter(day, 1);
  while (!isBankDay(d, extra)) d = dayAfter(d, 1);
  return d;
}

// `day` itself when it is a bank day, else the first bank day after it.
function bankDayOnOrAfter(day, extra = []) {
  return isBankDay(day, extra) ? day : nextBankDay(day, extra);
}

function localToday() {
  const now = clockNow();
  return iso(now.getFullYear(), now.getMonth() + 1, now.getDate());
}

// --- Reading a bank file back, field by field as the NACHA layout places them ---

const num = (rec, from, to) => Number(rec.slice(from - 1, to));

// The file's one batch: its entries (code, routing, account, cents, id, name), its totals and
// effective date, after checking the records, the blocking and both control records.
function readAch(lines) {
  assert.ok(lines.length > 0 && lines.every((l) => l.length === 94), 'every record is 94 characters');
  assert.equal(lines.length % 10, 0, 'blocked to a multiple of 10 records');
  assert.equal(lines[0][0], '1', 'a file header first');
  const batch = lines.find((l) => l[0] === '5');
  const entries = lines.filter((l) => l[0] === '6').map((l) => ({
    code: l.slice(1, 3), routing: l.slice(3, 12), account: l.slice(12, 29).trim(),
    cents: num(l, 30, 39), id: l.slice(39, 54).trim(), name: l.slice(54, 76).trim(),
  }));
  const control = lines.find((l) => l[0] === '8');
  const file = lines.find((l) => l[0] === '9' && /[^9]/.test(l));
  assert.equal(lines.filter((l) => l[0] === '5').length, 1, 'one batch');
  const credit = entries.filter((e) => ['22', '32'].includes(e.code)).reduce((s, e) => s + e.cents, 0);
  const debit = entries.filter((e) => ['27', '37'].includes(e.code)).reduce((s, e) => s + e.cents, 0);
  // the entry hash: the 8-digit routing prefixes added up, kept to 10 digits
  const hash = entries.reduce((s, e) => s + Number(e.routing.slice(0, 8)), 0) % 1e10;
  assert.equal(control.slice(1, 4), batch.slice(1, 4), 'the batch control repeats the service class');
  assert.equal(num(control, 5, 10), entries.length, 'batch entry count');
  assert.equal(num(control, 11, 20), hash, 'batch entry hash');
  assert.equal(num(control, 21, 32), debit, 'batch debit total');
  assert.equal(num(control, 33, 44), credit, 'batch credit total');
  assert.equal(num(file, 2, 7), 1, 'file batch count');
  assert.equal(num(file, 8, 13), lines.length / 10, 'file block count');
  assert.equal(num(file, 14, 21), entries.length, 'file entry count');
  assert.equal(num(file, 22, 31), hash, 'file entry hash');
  assert.equal(num(file, 32, 43), debit, 'file debit total');
  assert.equal(num(file, 44, 55), credit, 'file credit total');
  const yymmdd = batch.slice(69, 75);
  return {
    entries, credit, debit, serviceClass: batch.slice(1, 4), entryClass: batch.slice(50, 53),
    description: batch.slice(53, 63).trim(),
    effective: `20${yymmdd.slice(0, 2)}-${yymmdd.slice(2, 4)}-${yymmdd.slice(4, 6)}`,
  };
}

// A screenshot of one part of the page beside the page's own.
async function snapPart(locator, name) {
  await locator.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

// The top of the page as it opens, where the flashed messages are.
async function snapTop(page, name) {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

function cents(text) {
  return Math.round(Number(text.replace(/[$,]/g, '')) * 100);
}

function assertNoAccountNumbers(html, where) {
  for (const n of TYPED_ACCOUNTS) assert.ok(!html.includes(n), `no full account number ${n} on ${where}`);
}

// Posts a form of the page's own kind with the sign-in's form token, without following the
// answer: what the program answers to a request its page no longer offers.
async function postRaw(page, path, fields) {
  const token = await page.locator('input[name=csrf_token]').first().inputValue();
  return page.request.post(new URL(path, page.url()).href,
    { form: { ...fields, csrf_token: token }, maxRedirects: 0 });
}

test('the balanced deposit file and the funding of the payroll account in a browser', { timeout: 290000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-funding-', password: PASSWORD, env: ENV });
  const { page, seeded } = walk;
  const [ann, ben] = seeded.employees;
  try {

    // --- 1. Company Setup: the bank file settings, balanced, and the two accounts of funding ---
    await fromMenu(page, 'Company Setup');
    await openFolds(page);
    for (const [name, value] of [
      ['ach_immediate_destination', '072000096'], ['ach_destination_name', 'LAKESHORE BANK'],
      ['ach_immediate_origin', '1384417260'], ['ach_origin_name', 'MAPLE STREET BAKERY'],
      ['ach_company_id', '1384417260'], ['ach_odfi_routing', '072000096'],
    ]) await page.fill(`[name=${name}]`, value);
    await page.check('#f_ach_balanced');
    await page.fill('#f_ach_offset_routing', OFFSET.routing);
    await page.fill('#f_ach_offset_account', OFFSET.account);
    await page.selectOption('#f_ach_offset_type', 'checking');
    await page.fill('#f_fund_gen_name', 'Maple Street Bakery');
    await page.fill('#f_fund_gen_bank', 'Lakeshore Bank');
    await page.fill('#f_fund_gen_routing', GENERAL.routing);
    await page.fill('#f_fund_gen_account', GENERAL.account);
    await page.selectOption('#f_fund_gen_type', 'savings');
    await page.fill('#f_fund_pay_name', 'Maple Street Payroll');
    await page.fill('#f_fund_pay_routing', PAYROLL.routing);
    await page.fill('#f_fund_pay_account', PAYROLL.account);
    await page.selectOption('#f_fund_pay_type', 'checking');
    await page.check('#f_fund_by_file');
    await snap(page, 'bank-funding-01-setup-typed');
    await submit(page, 'button:has-text("Save company settings")');
    assert.match(await flashText(page), /Company settings saved\./);
    assert.ok(await page.isChecked('#f_ach_balanced'), 'the balanced file is kept');
    assert.ok(await page.isChecked('#f_fund_by_file'), 'funding by file is kept');
    assert.equal(await page.inputValue('#f_fund_pay_name'), 'Maple Street Payroll');
    assertNoAccountNumbers(await page.content(), 'Company Setup');
    await openFolds(page);
    await page.locator('#funding').scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-02-setup-saved');
    await snapTop(page, 'bank-funding-02-setup-saved-top');
    await snapPart(page.locator('#funding'), 'bank-funding-02-setup-funding');
    await snapPart(page.locator('#fold-direct-deposit'), 'bank-funding-02-setup-bank-file');
    await page.checkAccessibility();

    // --- 2. The finished payroll's deposit file: Ben's credit and the matching withdrawal ---
    const runId = seeded.run_id - 1;
    const runPath = `/payroll/${runId}`;
    await openPayroll(page, runId);
    await submit(page, '#next-steps button:has-text("Make the bank deposit file")');
    const depositSaid = await flashText(page);
    assert.match(depositSaid, /Direct deposit file created: \d+ entr(y|ies), \$[\d,]+\.\d\d\./);
    const today = localToday();
    const payDate = /Pay date (\d\d)\/(\d\d)\/(\d{4})/.exec(await page.locator('main').innerText());
    const paid = `${payDate[3]}-${payDate[1]}-${payDate[2]}`;
    assert.ok(paid < today, 'the seed\'s finished payroll was paid before today');
    // A past pay date can't be met: the file settles on the first bank day after today.
    assert.ok(depositSaid.includes(`Employees will be paid on ${us(nextBankDay(today))}, after the pay date (${us(paid)}).`), depositSaid);
    const deposit = await downloadRecords(page, '#checks table a[href^="/payroll/ach/"]');
    assert.match(deposit.name, /^ACH_\d+_run\d+_\d{8}\.txt$/);
    const dep = readAch(deposit.lines);
    assert.equal(dep.serviceClass, '200', 'credits and debits in one batch');
    assert.equal(dep.entries.length, 2, JSON.stringify(dep.entries));
    const [benCredit, offset] = dep.entries;
    assert.deepEqual([benCredit.code, benCredit.routing, benCredit.account], ['22', BEN.routing, BEN.account]);
    assert.ok(benCredit.cents > 0);
    assert.deepEqual([offset.code, offset.routing, offset.account], ['27', OFFSET.routing, OFFSET.account],
      'the withdrawal from the company\'s own checking account');
    assert.equal(offset.cents, benCredit.cents, 'the withdrawal pays for the deposit');
    assert.equal(dep.debit, dep.credit, 'a balanced file');
    assert.equal(dep.effective, nextBankDay(today));
    assertNoAccountNumbers(await page.content(), 'the payroll page');
    await page.locator('#checks').scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-03-deposit-file');
    await snapTop(page, 'bank-funding-03-deposit-file-top');
    await snapPart(page.locator('#checks'), 'bank-funding-03-deposit-file-checks');
    await page.checkAccessibility();

    // --- 3. The payroll account funded by a transfer file ---
    const payday = cents(await page.locator('#cash-needed tfoot tr').first().locator('td.money').innerText());
    assert.ok(payday >= benCredit.cents, 'payday needs at least the deposit');
    const fund = page.locator('#cash-needed');
    assert.match(await fund.innerText(), /Fund the payroll account/);
    await fund.scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-04-fund-card');
    await snapPart(fund, 'bank-funding-04-fund-card-card');
    await submit(page, '#cash-needed button:has-text("Make transfer file")');
    const made = await flashText(page);
    const madeAmount = made.match(/Transfer file made: \$([\d,]+\.\d\d) from the general account to the payroll account\. Download it below and send it to your bank\./);
    assert.ok(madeAmount, made);
    assert.equal(cents(madeAmount[1]), payday, 'the payday total by default');
    const settles = nextBankDay(today);
    assert.ok(made.includes(`The money settles on ${us(settles)}, after the pay date (${us(paid)}). Make sure the payroll account has enough for the checks and deposits of payday.`), made);
    const firstHref = await fund.locator('a:has-text("Download")').getAttribute('href');
    const transfer = await downloadRecords(page, '#cash-needed a:has-text("Download")');
    assert.match(transfer.name, new RegExp(`^FUND_\\d+_run${runId}_\\d{8}\\.txt$`));
    assert.equal(transfer.name.slice(-12), deposit.name.slice(-12), 'named by the pay date, as the deposit file');
    const fundFile = readAch(transfer.lines);
    assert.equal(fundFile.serviceClass, '200');
    assert.equal(fundFile.entryClass, 'CCD', 'between business accounts');
    assert.equal(fundFile.entries.length, 2, JSON.stringify(fundFile.entries));
    const [fromGeneral, toPayroll] = fundFile.entries;
    assert.deepEqual([fromGeneral.code, fromGeneral.routing, fromGeneral.account, fromGeneral.cents],
      ['37', GENERAL.routing, GENERAL.account, payday], 'a debit from the general (savings) account');
    assert.deepEqual([toPayroll.code, toPayroll.routing, toPayroll.account, toPayroll.cents],
      ['22', PAYROLL.routing, PAYROLL.account, payday], 'a credit to the payroll (checking) account');
    assert.equal(toPayroll.name, 'MAPLE STREET PAYROLL', 'named as the payroll account');
    assert.equal(fromGeneral.id, `PAYROLL ${runId}`);
    assert.equal(fundFile.debit, fundFile.credit, 'balanced');
    assert.equal(fundFile.effective, settles, 'it settles on the first bank day after today');
    assert.ok(isBankDay(fundFile.effective));
    const cardText = (await fund.innerText()).replace(/\s+/g, ' ');
    assert.ok(cardText.includes(`Funded by transfer file on ${us(settles)} for $${madeAmount[1]}`), cardText);
    assert.equal(await fund.locator('button:has-text("Make transfer file")').count(), 0, 'no second transfer offered');
    assertNoAccountNumbers(await page.content(), 'the payroll page with its transfer');
    await fund.scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-05-transfer-made');
    await snapTop(page, 'bank-funding-05-transfer-made-top');
    await snapPart(fund, 'bank-funding-05-transfer-made-card');

    // A second transfer posted all the same is refused while the first stands.
    const again = await postRaw(page, `${runPath}/funding/file`, { fund_file_basis: 'payday' });
    assert.equal(again.status(), 302);
    // The refusal's sentence waits for the next page the user opens: Payrolls, on the way back.
    await fromMenu(page, 'Payrolls');
    assert.match(await flashText(page), new RegExp(`Funded by transfer file on ${us(settles).replace(/\//g, '\\/')} for \\$${madeAmount[1].replace('.', '\\.')}\\. Void it first \\(with a reason\\) to replace it\\.`));
    await openPayroll(page, runId);
    assert.equal(await fund.locator('a:has-text("Download")').count(), 1, 'still the one file');
    await snap(page, 'bank-funding-06-second-refused');
    await snapTop(page, 'bank-funding-06-second-refused-top');
    await snapPart(fund, 'bank-funding-06-second-refused-card');

    // Voided with its reason.
    await fund.locator('input[name=fund_void_reason]').fill('The bank rejected the file');
    await submit(page, '#cash-needed button:has-text("Void")');
    assert.match(await flashText(page), /Voided\. You can record or make a new one\./);

    // --- 4. An extra holiday on the next bank day: the next transfer settles on the bank day after ---
    await fromMenu(page, 'Tax payments');
    await submit(page, 'main a:text-is("Agency details")');
    await page.fill('#fact-extra_holidays', settles);
    await submit(page, 'button:has-text("Save agency details")');
    assert.match(await flashText(page), /Agency details saved\./);
    await snap(page, 'bank-funding-07-extra-holiday');
    await snapTop(page, 'bank-funding-07-extra-holiday-top');
    await openPayroll(page, runId);
    await submit(page, '#cash-needed button:has-text("Make transfer file")');
    assert.match(await flashText(page), /Transfer file made: /);
    const overHoliday = readAch((await downloadRecords(page, '#cash-needed a:has-text("Download")')).lines);
    const later = nextBankDay(settles, [settles]);
    assert.equal(overHoliday.effective, later, `the extra holiday ${settles} is passed over`);
    assert.ok(isBankDay(later, [settles]));
    await fund.scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-08-transfer-after-holiday');
    await snapPart(fund, 'bank-funding-08-transfer-after-holiday-card');
    await fund.locator('input[name=fund_void_reason]').fill('Paid by check instead');
    await submit(page, '#cash-needed button:has-text("Void")');
    assert.match(await flashText(page), /Voided\./);

    // A check written by hand whose amount has a comma for the point: refused beside its box,
    // what was typed kept, nothing recorded and nothing said at the top.
    const byHand = fund.locator('form:has(input[name=fund_hw_number])');
    await byHand.locator('input[name=fund_hw_number]').fill('7001');
    await byHand.locator('input[name=fund_hw_amount]').fill('1250,50');
    await submit(page, '#cash-needed form:has(input[name=fund_hw_number]) button[type=submit]');
    assert.ok(!(await flashText(page)).includes('The amount'), 'the refusal is not flashed at the top');
    // the page opens at the form, its sentence in view
    await page.screenshot({ path: join(ARTIFACTS, 'bank-funding-08b-handwritten-refused-opened.png') });
    const box = await page.locator('#err-fund_hw_amount').boundingBox();
    const view = page.viewportSize();
    assert.ok(box && box.y >= 0 && box.y + box.height <= view.height, `the sentence is in view: ${JSON.stringify(box)}`);
    assert.equal(await page.textContent('#err-fund_hw_amount'),
      'The amount must be an amount in dollars and cents. A comma may only separate thousands: type a decimal point, like 1,234.50.');
    assert.equal(await byHand.locator('input[name=fund_hw_amount]').getAttribute('aria-invalid'), 'true');
    assert.equal(await byHand.locator('input[name=fund_hw_amount]').inputValue(), '1250,50');
    assert.equal(await byHand.locator('input[name=fund_hw_number]').inputValue(), '7001');
    assert.ok(!(await fund.innerText()).includes('Funded by check #7001'), 'nothing recorded');
    await byHand.scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-08b-handwritten-refused');
    await snapPart(byHand, 'bank-funding-08b-handwritten-refused-form');
    await page.checkAccessibility();

    // --- 5. A printed funding check: recorded, opened, voided, never drawn again ---
    await fund.locator('input[name=fund_check_number]').fill('5001');
    await snap(page, 'bank-funding-09-check-form');
    await snapPart(fund, 'bank-funding-09-check-form-card');
    const recorded = await postRaw(page, `${runPath}/funding/check`, {
      fund_check_number: '5001', fund_date: await fund.locator('input[name=fund_date]').inputValue(),
      fund_basis: 'payday', fund_amount: '',
    });
    assert.equal(recorded.status(), 302, 'recorded, then on to its PDF');
    const pdfPath = new URL(recorded.headers().location, page.url()).pathname;
    assert.match(pdfPath, new RegExp(`^${runPath}/funding/\\d+/check\\.pdf$`));
    const pdf = await page.request.get(new URL(pdfPath, page.url()).href, { headers: { Referer: page.url() } });
    assert.equal(pdf.status(), 200);
    assert.equal(pdf.headers()['content-type'], 'application/pdf');
    const bytes = await pdf.body();
    assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
    assert.deepEqual(keepPdf(bytes, 'bank-funding-10-check'), [], 'no word over another');
    const words = pdfWords(join(ARTIFACTS, 'bank-funding-10-check.pdf')).map((w) => w.text).join(' ');
    assert.ok(words.includes(madeAmount[1]), `the amount ${madeAmount[1]} in figures: ${words}`);
    assert.ok(words.includes('5001'), 'the check number');
    await fromMenu(page, 'Payrolls');
    assert.match(await flashText(page), /Funding check recorded\. Print it on a check from your general account\./);
    await openPayroll(page, runId);
    assert.ok((await fund.innerText()).replace(/\s+/g, ' ').includes(`Funded by check #5001 on ${us(today)} for $${madeAmount[1]}`));
    assert.equal(new URL(await fund.locator('a:has-text("Print the funding check")').getAttribute('href'), page.url()).pathname, pdfPath);
    await fund.scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-11-check-recorded');
    await snapTop(page, 'bank-funding-11-check-recorded-top');
    await snapPart(fund, 'bank-funding-11-check-recorded-card');

    await fund.locator('input[name=fund_void_reason]').fill('Check 5001 was spoiled in the printer');
    await submit(page, '#cash-needed button:has-text("Void")');
    assert.match(await flashText(page), /Voided\. You can record or make a new one\./);
    const voided = await page.request.get(new URL(pdfPath, page.url()).href, { headers: { Referer: page.url() } });
    assert.equal(voided.status(), 404, 'a voided check is never drawn again');
    const history = (await fund.locator('h4:has-text("Voided funding") + ul li').allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
    assert.deepEqual(history, [
      `Funded by check #5001 on ${us(today)} for $${madeAmount[1]}: voided, Check 5001 was spoiled in the printer`,
      `Funded by transfer file on ${us(later)} for $${madeAmount[1]}: voided, Paid by check instead`,
      `Funded by transfer file on ${us(settles)} for $${madeAmount[1]}: voided, The bank rejected the file`,
    ]);
    assert.equal(await fund.locator('button:has-text("Make transfer file")').count(), 1, 'a new transfer offered again');
    assertNoAccountNumbers(await page.content(), 'the payroll page after the voids');
    await fund.scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-12-voided');
    await snapTop(page, 'bank-funding-12-voided-top');
    await snapPart(fund, 'bank-funding-12-voided-card');
    await page.checkAccessibility();

    // The register keeps both transfer files, each marked and no longer handed out.
    await openCheckRegister(page);
    const fundRows = page.locator('tr', { hasText: 'FUND_' });
    assert.equal(await fundRows.count(), 2);
    for (let i = 0; i < 2; i += 1) {
      assert.match(await fundRows.nth(i).innerText(), /Voided transfer: do not upload this file/);
      assert.equal(await fundRows.nth(i).locator('a').count(), 0, 'no download of a voided transfer');
    }
    const refused = await page.request.get(new URL(firstHref, page.url()).href, { maxRedirects: 0 });
    assert.equal(refused.status(), 302, 'the voided transfer file is not downloaded by its address');
    // The refusal's sentence waits for the next page the user opens.
    await fromMenu(page, 'Payrolls');
    assert.match(await flashText(page), /This transfer file belongs to a voided transfer, so it is not downloaded/);
    await submit(page, 'main a:text-is("Check register")');
    assertNoAccountNumbers(await page.content(), 'the check register');
    await snap(page, 'bank-funding-12-register');
    await snapPart(page.locator('section.card', { hasText: 'Bank files' }), 'bank-funding-12-register-files');
    await page.checkAccessibility();

    // --- 6. A savings deposit: Ann's new account paid on the next payroll, in a balanced file ---
    await openEmployee(page, ann, 'banks');
    await page.fill('#bank_routing', ANN.routing);
    await page.fill('#bank_account', ANN.account);
    await page.fill('#bank_account_confirm', ANN.account);
    await page.selectOption('#bank_acct_type', 'savings');
    await submit(page, '#banks button:has-text("Add account")');
    assert.match(await flashText(page), /Bank account added/);
    assertNoAccountNumbers(await page.content(), 'the employee page');
    await snap(page, 'bank-funding-13-savings-added');
    await snapPart(page.locator('#banks'), 'bank-funding-13-savings-added-banks');
    await openPayroll(page, seeded.run_id);
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    await finalizePayroll(page);
    assert.match(await flashText(page), /Payroll finalized and locked\./);
    await submit(page, '#next-steps button:has-text("Make the bank deposit file")');
    assert.match(await flashText(page), /Direct deposit file created: /);
    const second = readAch((await downloadRecords(page, '#checks table a[href^="/payroll/ach/"]')).lines);
    assert.equal(second.serviceClass, '200');
    const nextPay = /Pay date (\d\d)\/(\d\d)\/(\d{4})/.exec(await page.locator('main').innerText());
    // on the pay date, or the first bank day after it (the extra holiday still counts), and never
    // before the first bank day after today
    const onPay = bankDayOnOrAfter(`${nextPay[3]}-${nextPay[1]}-${nextPay[2]}`, [settles]);
    const soonest = nextBankDay(today, [settles]);
    assert.equal(second.effective, onPay > soonest ? onPay : soonest);
    const byCode = Object.fromEntries(second.entries.map((e) => [e.code, e]));
    assert.deepEqual(Object.keys(byCode).sort(), ['22', '27', '32'], JSON.stringify(second.entries));
    assert.deepEqual([byCode['32'].routing, byCode['32'].account], [ANN.routing, ANN.account], 'Ann\'s savings credit');
    assert.equal(byCode['32'].id, `EMP${String(ann).padStart(5, '0')}`);
    assert.equal(byCode['22'].id, `EMP${String(ben).padStart(5, '0')}`);
    assert.equal(byCode['27'].cents, byCode['22'].cents + byCode['32'].cents, 'one withdrawal for both deposits');
    assert.equal(second.debit, second.credit);
    assertNoAccountNumbers(await page.content(), 'the second payroll page');
    await page.locator('#checks').scrollIntoViewIfNeeded();
    await snap(page, 'bank-funding-14-savings-deposit');
    await snapPart(page.locator('#checks'), 'bank-funding-14-savings-deposit-checks');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
