// A year of paychecks from the old payroll program uploaded in a real browser, every page reached
// by clicking from the Dashboard: the answer "Yes" to the question about pay before Tallyworth
// leads to the upload; a CSV of last year's monthly checks is read, its columns guessed and the
// checks added up by month; the check page shows the quarters, the point to check (a social
// security tax off its rate) and the person who isn't an employee; nothing is saved before the
// tick, then the quarters are, and the employee's Pay before Tallyworth page of that year holds
// them. Then an Excel workbook of another employee's checks goes the same road.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, openFolds } from './lib/program.mjs';
import { clockNow, priorQuestionAsked, todayIso } from './lib/dates.mjs';
import { workbook } from './lib/xlsx.mjs';

const PASSWORD = 'Orchard-Pewter-Signal-Basin-41';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

const CSV_HEADER = ['First Name', 'Last Name', 'SSN', 'Check Date', 'Check Number', 'Gross Pay',
  'Federal Withholding', 'Social Security', 'Medicare', 'Net Pay'];

// Ann: twelve monthly checks of 1,600.00 (federal 150.00, social security 99.20, Medicare
// 23.20), 4,800.00 a quarter. Ben: twelve of 1,900.00 (180.00, 117.80, 27.55), but June's social
// security is 118.80, a dollar over 6.2%. Dan isn't an employee.
function checkRows(year) {
  const rows = [];
  const day = (m) => `${year}-${String(m).padStart(2, '0')}-15`;
  for (let m = 1; m <= 12; ++m) {
    rows.push(['Ann', 'Able', '111-22-3301', day(m), String(1000 + m), '1600.00', '150.00', '99.20',
      '23.20', '1327.60']);
    rows.push(['Ben', 'Baker', '111-22-3302', day(m), String(2000 + m), '1900.00', '180.00',
      m === 6 ? '118.80' : '117.80', '27.55', m === 6 ? '1573.65' : '1574.65']);
  }
  for (const m of [11, 12])
    rows.push(['Dan', 'Drake', '111-22-3304', day(m), String(3000 + m), '1000.00', '90.00', '62.00',
      '14.50', '833.50']);
  return rows;
}

function csvOf(rows) {
  return [CSV_HEADER, ...rows].map((r) => r.join(',')).join('\n') + '\n';
}

// Cara: six monthly checks of 2,400.00 (240.00, 148.80, 34.80) from January to June.
function caraRows(year) {
  const rows = [['Employee First', 'Employee Last', 'Pay Date', 'Gross Wages', 'Federal Income Tax',
    'Social Security Tax', 'Medicare Tax']];
  for (let m = 1; m <= 6; ++m)
    rows.push(['Cara', 'Cole', `${year}-${String(m).padStart(2, '0')}-28`, '2400.00', '240.00',
      '148.80', '34.80']);
  return rows;
}

async function toDashboard(page) {
  await submit(page, 'nav.mainnav a:has-text("Dashboard")');
  assert.equal(new URL(page.url()).pathname, '/');
}

// "Yes" to the question about pay before Tallyworth, which leads to the upload. In the first
// half of January the Dashboard doesn't ask it: the answer is then given in Company Setup
// > 4. Taxes, and the Dashboard's steps lead to the upload.
async function answerYes(page) {
  if (priorQuestionAsked(todayIso())) {
    await submit(page, '#dash-prior-ask button:has-text("Yes")');
    return;
  }
  assert.equal(await page.locator('#dash-prior-ask button').count(), 0);
  await submit(page, 'nav.mainnav a:has-text("Company Setup")');
  await openFolds(page);
  await page.selectOption('#f_paid_before_app', 'yes');
  await submit(page, 'button:has-text("Save company settings")');
  await toDashboard(page);
  await submit(page, '#dash-prior-steps a:has-text("Upload earlier pay from a file")');
}

// From the Dashboard's list of earlier pay still to enter to the employee's page of `year`.
async function payBeforePage(page, name, year) {
  await toDashboard(page);
  await submit(page, `#dash-prior-missing a:has-text("${name}")`);
  assert.match(await page.textContent('h1'), new RegExp(`Pay before Tallyworth for ${name}`));
  await page.selectOption('#prior-year', String(year));
  await submit(page, 'button:has-text("Show")');
  assert.match(await page.textContent('h1'), new RegExp(`Pay before Tallyworth for ${name}, ${year}`));
}

// The gross wages box of one period on an employee's Pay before Tallyworth page.
async function gross(page, period) {
  return page.locator(`input[aria-label="Gross wages paid, ${period}"]`).inputValue();
}

test('a year of paychecks uploaded from a CSV and from Excel', { timeout: 300000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-prior-year-', password: PASSWORD, env: ENV, args: ['--no-payrolls'], viewport: { width: 1400, height: 900 },
  });
  const { page } = walk;
  const last = clockNow().getFullYear() - 1;
  try {
    if (new URL(page.url()).pathname !== '/') await toDashboard(page);

    // "Yes, we paid people before Tallyworth" leads to the upload.
    await answerYes(page);
    assert.match(await page.textContent('h1'), /Upload earlier pay/);
    await snap(page, 'prior-year-01-choose');
    await page.checkAccessibility();

    await page.setInputFiles('#pbi_file',
      { name: 'checks.csv', mimeType: 'text/csv', buffer: Buffer.from(csvOf(checkRows(last))) });
    await submit(page, 'button:has-text("Read the file")');
    assert.match(await page.textContent('h1'), /Match the columns of checks\.csv/);
    assert.match(await page.textContent('body'), /The file has 26 rows of pay\./);
    assert.ok(!(await page.content()).includes('111-22-3301'), 'SSNs masked');
    const guessed = ['first_name', 'last_name', 'ssn', 'pay_date', 'check_no', 'gross', 'fit', 'ss',
      'medicare', 'net'];
    for (let i = 0; i < guessed.length; ++i)
      assert.equal(await page.inputValue(`#pcol_${i}`), guessed[i], `column ${i}`);
    assert.ok(await page.isChecked('#pbi_layout_paycheck'));
    await page.check('#pbi_as_totals');
    await snap(page, 'prior-year-02-columns');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Check the figures")');

    // The plan: Ann's and Ben's four quarters, Ben's June to check, Dan not found.
    assert.match(await page.textContent('h1'), /Check the earlier pay in checks\.csv/);
    let body = await page.textContent('body');
    assert.match(body, /2 employees found in Tallyworth, 2 with quarters that can be saved\./);
    assert.match(body, /1 point to check\./);
    assert.match(body, new RegExp(`Social security tax on the paycheck of 06/15/${last} is \\$118\\.80, ` +
      'not 6\\.2% of \\$1,900\\.00 \\(\\$117\\.80\\)\\.'));
    const ann = page.locator('[role=region][aria-label="Ann Able by quarter"]');
    for (let q = 1; q <= 4; ++q)
      assert.match(await ann.locator('tr', { hasText: `${last} Q${q}` }).textContent(), /\$4,800\.00/);
    const ben = page.locator('[role=region][aria-label="Ben Baker by quarter"]');
    assert.match(await ben.locator('tr', { hasText: `${last} Q2` }).textContent(), /\$5,700\.00.*\$354\.40/s);
    assert.match(body, /Not found in Tallyworth \(1\)/);
    assert.match(body, /Dan Drake · SSN XXX-XX-3304 · 2 rows/);
    assert.ok(!(await page.content()).includes('111-22-33'), 'no whole SSN on the check page');
    await snap(page, 'prior-year-03-check');
    await page.checkAccessibility();

    // Without the tick nothing is saved; with it the quarters are.
    await submit(page, 'button:has-text("Save")');
    assert.match(await flashText(page), /Nothing is saved yet: read the points marked “check” below/);
    assert.match(await page.textContent('h1'), /Check the earlier pay in checks\.csv/);
    await snap(page, 'prior-year-04-confirm');
    await page.check('#pbi_confirm');
    await submit(page, 'button:has-text("Save")');
    assert.match(await flashText(page), /Pay before Tallyworth saved for 2 employees from checks\.csv\./);
    assert.match(await page.textContent('h1'), /Earlier pay from checks\.csv/);
    const done = await page.textContent('[role=region][aria-label="What was saved"]');
    assert.match(done, new RegExp(`Ann Able${last} Q1, ${last} Q2, ${last} Q3, ${last} Q4`));
    await snap(page, 'prior-year-05-saved');
    await page.checkAccessibility();

    // Ann's page of last year holds the months the checks add up to, and the quarters of them.
    await payBeforePage(page, 'Ann Able', last);
    assert.match(await page.textContent('body'), /This year was entered by month\./);
    for (const month of ['January', 'June', 'December'])
      assert.match(await gross(page, month), /^1,?600(\.00)?$/, month);
    await snap(page, 'prior-year-06-ann-months');
    await page.checkAccessibility();
    await submit(page, 'a:has-text("Enter by quarter")');
    for (let q = 1; q <= 4; ++q)
      assert.match(await gross(page, `Quarter ${q}`), /^4,?800(\.00)?$/, `Q${q}`);
    await snap(page, 'prior-year-07-ann-quarters');

    // Cara's checks from an Excel workbook, reached from the Dashboard's steps.
    await toDashboard(page);
    await submit(page, '#dash-prior-steps a:has-text("Upload earlier pay from a file")');
    await page.setInputFiles('#pbi_file', {
      name: 'cara.xlsx',
      mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
      buffer: workbook(caraRows(last)),
    });
    await submit(page, 'button:has-text("Read the file")');
    assert.match(await page.textContent('h1'), /Match the columns of cara\.xlsx/);
    assert.equal(await page.inputValue('#pcol_2'), 'pay_date');
    assert.equal(await page.inputValue('#pcol_3'), 'gross');
    await page.check('#pbi_as_totals');
    await snap(page, 'prior-year-08-xlsx-columns');
    await submit(page, 'button:has-text("Check the figures")');
    body = await page.textContent('body');
    assert.match(body, /1 employee found in Tallyworth, 1 with quarters that can be saved\./);
    const cara = page.locator('[role=region][aria-label="Cara Cole by quarter"]');
    for (const q of [1, 2])
      assert.match(await cara.locator('tr', { hasText: `${last} Q${q}` }).textContent(),
        /\$7,200\.00.*\$720\.00.*\$446\.40.*\$104\.40/s);
    assert.doesNotMatch(body, /Not found in Tallyworth/);
    await snap(page, 'prior-year-09-xlsx-check');
    await page.checkAccessibility();
    if (await page.locator('#pbi_confirm').count()) await page.check('#pbi_confirm');
    await submit(page, 'button:has-text("Save")');
    assert.match(await flashText(page), /Pay before Tallyworth saved for 1 employee from cara\.xlsx\./);

    await payBeforePage(page, 'Cara Cole', last);
    await submit(page, 'a:has-text("Enter by quarter")');
    for (const q of [1, 2])
      assert.match(await gross(page, `Quarter ${q}`), /^7,?200(\.00)?$/, `Q${q}`);
    for (const q of [3, 4]) assert.equal(await gross(page, `Quarter ${q}`), '', `Q${q}`);
    await snap(page, 'prior-year-10-cara');
  } finally {
    await walk.close();
  }
});
