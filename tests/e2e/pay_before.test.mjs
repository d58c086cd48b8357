// Pay before Tallyworth in a real browser: one employee's quarter, its cash and charged tips in
// boxes of their own, saved after its warning is confirmed and shown again by month, the company's earlier quarters refusing a bad amount and
// keeping what was typed, and the check of the year confirmed and downloaded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, fromMenu, openFolds } from './lib/program.mjs';
import { clockNow } from './lib/dates.mjs';

const PASSWORD = 'Meadow-Tinder-Copper-Atlas-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('pay before Tallyworth in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-pay-before-', password: PASSWORD, env: ENV, args: ['--no-payrolls'], viewport: { width: 1400, height: 900 },
  });
  const { page, prog, seeded } = walk;
  const year = clockNow().getFullYear();
  try {

    // Company Setup: yes, employees were paid this year before Tallyworth; the Dashboard's steps
    // for that pay then lead to each page.
    await fromMenu(page, 'Company Setup');
    await openFolds(page);
    await page.selectOption('#f_paid_before_app', 'yes');
    await submit(page, 'button:has-text("Save company settings")');
    const openStep = async (label) => {
      await fromMenu(page, 'Dashboard');
      return submit(page, `#dash-prior-steps a:has-text("${label}")`);
    };

    // One employee's first quarter: no social security tax draws a warning to confirm.
    const emp = seeded.employees[0];
    const res = await openStep('Type it for ');
    assert.equal(res.status(), 200);
    assert.equal(new URL(page.url()).pathname, `/employees/${emp}/prior`);
    await page.fill('input[name=gross_1]', '1000');
    await page.fill('input[name=through_date_1]', `${year}-01-20`);
    // Cash tips kept and charged tips paid in the checks have a box each: three decimals in the
    // charged box are refused beside it, and both stay as typed.
    await page.fill('input[name=tips_cash_1]', '300');
    await page.fill('input[name=tips_charged_1]', '2.675');
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    assert.match(await page.textContent('#e_tips_charged_1'), /^Charged tips paid in the checks/);
    assert.equal(await page.inputValue('input[name=tips_charged_1]'), '2.675');
    assert.equal(await page.inputValue('input[name=tips_cash_1]'), '300');
    await snap(page, 'pay-before-00-tips-refused');
    await page.fill('input[name=tips_charged_1]', '500');
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    assert.match(await page.textContent('body'), /I checked these figures/);
    assert.equal(await page.inputValue('input[name=gross_1]'), '1000');
    await snap(page, 'pay-before-01-warnings');
    await page.check('#confirm-warnings');
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    assert.match(await flashText(page),
      new RegExp(`Pay before Tallyworth saved for ${year}, with the figures you confirmed\\.`));

    // By month every box is filled from what is saved.
    await submit(page, 'main a:has-text("Enter by month")');
    assert.equal(await page.inputValue('input[name=gross_1]'), '1000.00');
    assert.equal(await page.inputValue('input[name=ss_wages_1]'), '1000.00');
    assert.equal(await page.inputValue('input[name=tips_cash_1]'), '300.00');
    assert.equal(await page.inputValue('input[name=tips_charged_1]'), '500.00');
    await snap(page, 'pay-before-02-months');
    await page.checkAccessibility();

    // Company quarters: a bad amount saves nothing and what was typed stays.
    await openStep('Company totals and deposits');
    await page.fill(`input[name=liability_qtr_${year - 1}_3]`, 'abc');
    await page.fill(`input[name=deposits_qtr_${year - 1}_3]`, '250');
    await submit(page, 'button:has-text("Save company totals")');
    assert.match(await flashText(page),
      new RegExp(`Form 941 total tax ${year - 1} Q3 must be an amount in dollars and cents, like 1,234\\.50\\.`));
    assert.equal(await page.inputValue(`input[name=deposits_qtr_${year - 1}_3]`), '250');
    await page.fill(`input[name=liability_qtr_${year - 1}_3]`, '$12,345.60');
    await submit(page, 'button:has-text("Save company totals")');
    assert.match(await flashText(page), /Company totals before Tallyworth saved\./);
    assert.equal(await page.inputValue(`input[name=liability_qtr_${year - 1}_3]`), '12345.60');
    await snap(page, 'pay-before-03-company');
    await page.checkAccessibility();

    // The check of the year: confirmed, and downloaded for Excel.
    await openStep('Check earlier pay');
    assert.equal(new URL(page.url()).searchParams.get('year'), String(year));
    await submit(page, 'button:has-text("These figures match my old system")');
    assert.match(await flashText(page),
      new RegExp(`Thank you: the pay before Tallyworth for ${year} is marked as matching your old system\\.`));
    const xlsx = await page.request.get(new URL(await page.getAttribute('main a:has-text("Download for Excel")', 'href'), prog.base).href);
    assert.equal(xlsx.status(), 200);
    assert.match(xlsx.headers()['content-disposition'], new RegExp(`earlier_pay_check_${year}\\.xlsx`));
    await snap(page, 'pay-before-04-check');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
