// The employee import in a real browser: the template downloads, an uploaded list shows its
// samples masked, a file without a name column is sent back to the columns, the checked rows are
// added with their bank account, and posting the run again adds nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Meadow-Ledger-Copper-Quill-42';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

const CSV = 'First name,Last name,SSN,Hourly rate,Routing number,Account number\n' +
  'Dana,Drake,222-33-4489,18.50,011000015,12345678\n' +
  'Eli,Ford,,20,,\n';

test('importing employees in a browser', { timeout: 240000 }, async () => {
  const { dataDir } = seededData('tw-e2e-empimport-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    const template = await page.request.get(`${prog.base}/employees/import/template.csv`);
    assert.equal(template.status(), 200);
    assert.match(template.headers()['content-disposition'], /filename=Tallyworth-employee-import\.csv/);

    const upload = await page.goto(`${prog.base}/employees/import`);
    assert.equal(upload.status(), 200);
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
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
