// The earlier-pay upload in a real browser, every page reached by clicking from the Dashboard: a
// file of quarters uploaded with its SSNs masked, its columns matched (refused without a name or
// the gross wages), the person it names who isn't an employee yet added through the employee
// import and back, the points to check confirmed and the quarters saved once; then a file of one
// row per paycheck saved as past payrolls, one of them removed again from the Payrolls list; the
// first file again, its saved column choices
// applied, keeps every quarter that already holds pay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, openFolds } from './lib/program.mjs';
import { clockNow, priorQuestionAsked, todayIso } from './lib/dates.mjs';

const PASSWORD = 'Harbor-Lantern-Maple-Quartz-73';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Last year's first quarter: Ben's social security is missing (a point to check), and Dan is not
// an employee yet.
function quartersCsv(year) {
  return 'First Name,Last Name,SSN,Hourly Rate,Year,Quarter,Gross Wages,Federal Income Tax,' +
    'Social Security Tax,Medicare Tax\n' +
    `Ann,Able,111-22-3301,18.50,${year},1,4800.00,420.00,297.60,69.60\n` +
    `Ben,Baker,111-22-3302,22.00,${year},1,5720.00,510.00,,82.94\n` +
    `Dan,Drake,111-22-3304,19.00,${year},1,3000.00,250.00,186.00,43.50\n`;
}

// Cara's two checks of last July, one row each.
function paychecksCsv(year) {
  return 'First Name,Last Name,Check Date,Check Number,Gross Pay,Federal Withholding,' +
    'Social Security,Medicare,Net Pay\n' +
    `Cara,Cole,${year}-07-10,1001,2400.00,240.00,148.80,34.80,1976.40\n` +
    `Cara,Cole,${year}-07-24,1002,2400.00,240.00,148.80,34.80,1976.40\n`;
}

// The Dashboard, by its link in the menu.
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

// The upload page, from the Dashboard's steps of pay before Tallyworth.
async function toUpload(page) {
  await toDashboard(page);
  await submit(page, '#dash-prior-steps a:has-text("Upload earlier pay from a file")');
  assert.match(await page.textContent('h1'), /Upload earlier pay/);
}

async function uploadFile(page, name, content) {
  await toUpload(page);
  await page.setInputFiles('#pbi_file', { name, mimeType: 'text/csv', buffer: Buffer.from(content) });
  await submit(page, 'button:has-text("Read the file")');
}

test('uploading earlier pay in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-prior-upload-', password: PASSWORD, env: ENV, args: ['--no-payrolls'], viewport: { width: 1400, height: 900 },
  });
  const { page, prog } = walk;
  const last = clockNow().getFullYear() - 1;
  try {

    // The Dashboard's answer "Yes" to the question about pay before Tallyworth leads here.
    if (new URL(page.url()).pathname !== '/') await toDashboard(page);
    await answerYes(page);
    assert.match(await page.textContent('h1'), /Upload earlier pay/);
    await snap(page, 'prior-upload-01-choose');
    await page.checkAccessibility();

    // The columns page: guessed choices, SSNs shown by their last two digits only.
    await uploadFile(page, 'quarters.csv', quartersCsv(last));
    assert.match(await page.textContent('h1'), /Match the columns of quarters\.csv/);
    const columns = await page.content();
    for (const ssn of ['111-22-3301', '111-22-3302', '111-22-3304'])
      assert.ok(!columns.includes(ssn), `${ssn} masked`);
    assert.match(columns, /\u2022\u2022\u202201/);
    assert.equal(await page.inputValue('#pcol_0'), 'first_name');
    assert.equal(await page.inputValue('#pcol_1'), 'last_name');
    assert.equal(await page.inputValue('#pcol_6'), 'gross');
    assert.ok(await page.isChecked('#pbi_layout_period'));
    await snap(page, 'prior-upload-02-columns');
    await page.checkAccessibility();

    // Without a name or number column the columns come back with the reason.
    await page.selectOption('#pcol_0', '');
    await page.selectOption('#pcol_2', '');
    await submit(page, 'button:has-text("Check the figures")');
    assert.match(await flashText(page),
      /Match a column to Employee number, SSN, or the employee's name, so Tallyworth knows whose pay each row is\./);
    assert.equal(await page.inputValue('#pcol_0'), '');
    await page.selectOption('#pcol_0', 'first_name');
    // Nor without the gross wages.
    await page.selectOption('#pcol_6', '');
    await submit(page, 'button:has-text("Check the figures")');
    assert.match(await flashText(page), /Match the Gross wages paid column \(and the taxes withheld\)\./);
    assert.equal(await page.inputValue('#pcol_0'), 'first_name');
    assert.equal(await page.inputValue('#pcol_6'), '');
    await snap(page, 'prior-upload-02b-no-gross');
    await page.selectOption('#pcol_6', 'gross');
    await page.fill('#pbi_save_name', 'Old program quarters');
    await submit(page, 'button:has-text("Check the figures")');
    assert.match(await flashText(page), /Column choices saved as “Old program quarters” for your next file\./);
    assert.match(await page.textContent('h1'), /Check the earlier pay in quarters\.csv/);
    let body = await page.textContent('body');
    assert.match(body, /Ann Able/);
    assert.match(body, /\$4,800\.00/);
    assert.match(body, /Not found in Tallyworth \(1\)/);
    assert.match(body, /Dan Drake/);
    await snap(page, 'prior-upload-03-check');
    await page.checkAccessibility();

    // Dan goes through the employee import and the walk comes back to the check page.
    await submit(page, 'button:has-text("Add the missing employees")');
    assert.match(await flashText(page), /Add the 1 employee not found in Tallyworth from quarters\.csv/);
    assert.match(await page.textContent('h1'), /Match the columns/);
    assert.ok(!(await page.content()).includes('111-22-3304'), 'SSN masked on the import page');
    await snap(page, 'prior-upload-04-add-employees');
    await submit(page, 'button:has-text("Check the rows")');
    await submit(page, 'button:has-text("ready employee")');
    assert.match(await flashText(page), /Imported 1 employee\./);
    assert.match(await page.textContent('h1'), /Check the earlier pay in quarters\.csv/);
    body = await page.textContent('body');
    assert.doesNotMatch(body, /Not found in Tallyworth/);
    assert.match(body, /Dan Drake/);

    // Ben's missing social security is a point to check: nothing is saved until it is ticked.
    assert.match(body, /check/);
    await submit(page, 'button:has-text("Save")');
    assert.match(await flashText(page), /Nothing is saved yet: read the points marked “check” below/);
    await snap(page, 'prior-upload-05-confirm');
    await page.check('#pbi_confirm');
    const saveForm = 'form[action$="/prior-import/run"]';
    const again = {
      token: await page.inputValue(`${saveForm} input[name=token]`),
      csrf_token: await page.inputValue(`${saveForm} input[name=csrf_token]`),
      pbi_mode: 'replace',
      pbi_confirm: '1',
    };
    await submit(page, 'button:has-text("Save")');
    assert.match(await flashText(page), /Pay before Tallyworth saved for 3 employees from quarters\.csv\./);
    assert.match(await page.textContent('h1'), /Earlier pay from quarters\.csv/);
    assert.match(await page.textContent('body'), new RegExp(`${last} Q1`));
    await snap(page, 'prior-upload-06-done');
    await page.checkAccessibility();

    // The same form posted again is told the file was saved already, and saves nothing twice.
    const twice = await page.request.post(`${prog.base}/employees/prior-import/run`,
      { form: again, maxRedirects: 0 });
    assert.equal(twice.status(), 302);
    assert.match(twice.headers().location, /\/employees\/prior-check$/);
    // (the message waits for the next page shown, here the Dashboard)
    await toDashboard(page);
    assert.match(await flashText(page), /quarters\.csv was saved already, so nothing was saved a second time/);

    // One row per paycheck, kept as past payrolls.
    await uploadFile(page, 'paychecks.csv', paychecksCsv(last));
    assert.match(await page.textContent('h1'), /Match the columns of paychecks\.csv/);
    assert.equal(await page.inputValue('#pcol_2'), 'pay_date');
    assert.ok(await page.isChecked('#pbi_layout_paycheck'));
    assert.ok(await page.isChecked('#pbi_as_runs'));
    await snap(page, 'prior-upload-07-paycheck-columns');
    await submit(page, 'button:has-text("Check the figures")');
    body = await page.textContent('body');
    assert.match(body, /Cara Cole/);
    assert.match(body, /2 checks would be kept as past payrolls/);
    await snap(page, 'prior-upload-08-paycheck-check');
    if (await page.locator('#pbi_confirm').count()) await page.check('#pbi_confirm');
    await submit(page, 'button:has-text("Save")');
    assert.match(await flashText(page), /2 checks from paychecks\.csv saved as past payrolls for 1 employee\./);
    await snap(page, 'prior-upload-09-paycheck-done');
    await page.checkAccessibility();

    // The two checks stand as old-program payrolls on the Payrolls list; one is removed again.
    await submit(page, 'nav.mainnav a:has-text("Payrolls")');
    const oldRuns = page.locator('tbody tr', { hasText: 'Old program' });
    assert.equal(await oldRuns.count(), 2);
    await Promise.all([page.waitForNavigation(), oldRuns.first().locator('a').first().click()]);
    await snap(page, 'prior-upload-09b-old-payroll');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Remove this old-program payroll")');
    assert.match(await flashText(page), /Old-program payroll #\d+ removed with its checks\. Upload the file again to put them back\./);
    assert.equal(await page.locator('tbody tr', { hasText: 'Old program' }).count(), 1);
    await snap(page, 'prior-upload-09c-removed');

    // The same file again: the saved choices fit it at once, each quarter shows what it already
    // holds, and filling only empty quarters changes nothing, so nothing is said to be saved.
    await uploadFile(page, 'quarters.csv', quartersCsv(last));
    assert.equal(await page.inputValue('#pbi_saved'), await page.locator('#pbi_saved option', { hasText: 'Old program quarters' }).getAttribute('value'));
    assert.equal(await page.inputValue('#pcol_2'), '');
    await submit(page, 'button:has-text("Check the figures")');
    assert.match(await page.textContent('body'), /already entered/);
    await page.check('#pbi_mode_fill');
    await page.check('#pbi_confirm');
    await snap(page, 'prior-upload-10-again-fill');
    await submit(page, 'button:has-text("Save")');
    assert.match(await page.textContent('h1'), /Earlier pay from quarters\.csv/);
    assert.doesNotMatch(await flashText(page), /saved for/);
    assert.match(await page.textContent('body'), /Nothing was written/);
    assert.match(await page.textContent('body'), new RegExp(`${last} Q1`));
    await snap(page, 'prior-upload-11-again-kept');

    // The saved column choices are listed on the first page and can be deleted.
    await toUpload(page);
    assert.match(await page.textContent('body'), /Old program quarters/);
    await submit(page, 'button:has-text("Delete")');
    assert.match(await flashText(page), /Saved column choices deleted\./);
  } finally {
    await walk.close();
  }
});
