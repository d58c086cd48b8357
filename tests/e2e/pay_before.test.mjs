// Pay before Tallyworth in a real browser: one employee's quarter saved after its warning is
// confirmed and shown again by month, the company's earlier quarters refusing a bad amount and
// keeping what was typed, and the check of the year confirmed and downloaded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Meadow-Tinder-Copper-Atlas-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('pay before Tallyworth in a browser', { timeout: 240000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-pay-before-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  const year = new Date().getFullYear();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1400, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // One employee's first quarter: no social security tax draws a warning to confirm.
    const emp = seeded.employees[0];
    const res = await page.goto(`${prog.base}/employees/${emp}/prior?year=${year}`);
    assert.equal(res.status(), 200);
    await page.fill('input[name=gross_1]', '1000');
    await page.fill('input[name=through_date_1]', `${year}-01-20`);
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    assert.match(await page.textContent('body'), /I checked these figures/);
    assert.equal(await page.inputValue('input[name=gross_1]'), '1000');
    await snap(page, 'pay-before-01-warnings');
    await page.check('#confirm-warnings');
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    assert.match(await flashText(page),
      new RegExp(`Pay before Tallyworth saved for ${year}, with the figures you confirmed\\.`));

    // By month every box is filled from what is saved.
    await page.goto(`${prog.base}/employees/${emp}/prior?year=${year}&prior_mode=month`);
    assert.equal(await page.inputValue('input[name=gross_1]'), '1000.00');
    assert.equal(await page.inputValue('input[name=ss_wages_1]'), '1000.00');
    await snap(page, 'pay-before-02-months');
    await page.checkAccessibility();

    // Company quarters: a bad amount saves nothing and what was typed stays.
    await page.goto(`${prog.base}/employees/prior-company`);
    await page.fill(`input[name=liability_qtr_${year - 1}_3]`, 'abc');
    await page.fill(`input[name=deposits_qtr_${year - 1}_3]`, '250');
    await submit(page, 'button:has-text("Save company totals")');
    assert.match(await flashText(page),
      new RegExp(`Form 941 total tax ${year - 1} Q3 must be a dollar amount like 1234\\.56`));
    assert.equal(await page.inputValue(`input[name=deposits_qtr_${year - 1}_3]`), '250');
    await page.fill(`input[name=liability_qtr_${year - 1}_3]`, '$12,345.60');
    await submit(page, 'button:has-text("Save company totals")');
    assert.match(await flashText(page), /Company totals before Tallyworth saved\./);
    assert.equal(await page.inputValue(`input[name=liability_qtr_${year - 1}_3]`), '12345.60');
    await snap(page, 'pay-before-03-company');
    await page.checkAccessibility();

    // The check of the year: confirmed, and downloaded for Excel.
    await page.goto(`${prog.base}/employees/prior-check?year=${year}`);
    await submit(page, 'button:has-text("These figures match my old system")');
    assert.match(await flashText(page),
      new RegExp(`Thank you: the pay before Tallyworth for ${year} is marked as matching your old system\\.`));
    const xlsx = await page.request.get(`${prog.base}/employees/prior-check?year=${year}&format=xlsx`);
    assert.equal(xlsx.status(), 200);
    assert.match(xlsx.headers()['content-disposition'], new RegExp(`earlier_pay_check_${year}\\.xlsx`));
    await snap(page, 'pay-before-04-check');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
