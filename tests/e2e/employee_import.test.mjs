// The employee import in a real browser: the template downloads, an uploaded list shows its
// samples masked, a file without a name column is sent back to the columns, the checked rows are
// added with their bank account, and posting the run again adds nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, fromMenu } from './lib/program.mjs';

const PASSWORD = 'Meadow-Ledger-Copper-Quill-42';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

const CSV = 'First name,Last name,SSN,Hourly rate,Routing number,Account number\n' +
  'Dana,Drake,222-33-4489,18.50,011000015,12345678\n' +
  'Eli,Ford,,20,,\n';

test('importing employees in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-empimport-', password: PASSWORD, env: ENV });
  const { page, prog } = walk;
  try {

    await fromMenu(page, 'Employees');
    const upload = await submit(page, 'main a:has-text("Import from a spreadsheet")');
    assert.equal(upload.status(), 200);
    // The template, by its link on the page.
    const [template] = await Promise.all([page.waitForEvent('download'),
      page.click('main a:has-text("Download the template")')]);
    assert.equal(template.suggestedFilename(), 'Tallyworth-employee-import.csv');
    await page.checkAccessibility();
    await page.setInputFiles('#import_file', {
      name: 'people.csv', mimeType: 'text/csv', buffer: Buffer.from(CSV),
    });
    await submit(page, 'button:has-text("Read the file")');
    const columns = await page.content();
    assert.ok(!columns.includes('222-33-4489') && !columns.includes('12345678'), 'samples masked');
    assert.match(columns, /\u2022\u2022\u202289/);
    await page.checkAccessibility();
    await snap(page, 'import-01-columns');

    // Without a name column the columns come back with the message.
    await page.selectOption('#col_0', '');
    await page.selectOption('#col_1', '');
    await submit(page, 'button:has-text("Check the rows")');
    assert.match(await flashText(page),
      /Match a column to First name and Last name \(or one column to Full name\)\./);
    await page.selectOption('#col_0', 'first_name');
    await page.selectOption('#col_1', 'last_name');
    await submit(page, 'button:has-text("Check the rows")');
    assert.match(await page.textContent('h1'), /Check the rows of people\.csv/);
    assert.ok(!(await page.content()).includes('222-33-4489'), 'the SSN masked on the check page');
    await page.checkAccessibility();
    await snap(page, 'import-02-check');

    const token = await page.inputValue('form[action$="/import/run"] input[name=token]');
    const csrf = await page.inputValue('form[action$="/import/run"] input[name=csrf_token]');
    await submit(page, 'button:has-text("Add the")');
    assert.match(await flashText(page),
      /Imported 2 employees and 1 bank account\. Open each one to check the details, deductions and vacation policy\./);

    // The same form posted again adds nobody.
    const again = await page.request.post(`${prog.base}/employees/import/run`, {
      form: { token, csrf_token: csrf },
    });
    assert.match(await again.text(), /That spreadsheet is no longer waiting\. Choose it again\./);
  } finally {
    await walk.close();
  }
});
