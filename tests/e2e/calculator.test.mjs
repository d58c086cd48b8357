// The Paycheck calculator in a real browser: an hourly employee's next paycheck tried with other
// hours and a raise (both paychecks side by side), then the bonus that leaves a take-home amount,
// and a blank take-home refused on the page itself. Nothing is saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, fromMenu } from './lib/program.mjs';

const PASSWORD = 'Cedar-Window-Pebble-Tonic-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

async function rows(page, table) {
  return page.locator(`${table} tbody tr`).evaluateAll(
    (trs) => trs.map((r) => [...r.cells].map((c) => c.innerText.trim()).join(' ')));
}

test('the paycheck calculator in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-calc-', password: PASSWORD, env: ENV });
  const { page, seeded } = walk;
  const [, ben] = seeded.employees;
  try {

    const first = await fromMenu(page, 'Calculator');
    assert.equal(first.status(), 200, 'the calculator answers');
    // The first employee by last name is chosen; two boxes of the biweekly period, prefilled.
    assert.equal(await page.inputValue('select[name=emp]'), String(seeded.employees[0]));
    assert.equal(await page.locator('input[name^=wk_]').count(), 2);
    assert.equal(await page.inputValue('input[name=wk_0]'), '40');
    assert.ok(!(await page.content()).includes('123-45-6789'), 'no full SSN on the page');

    // Ben (22.00 an hour): 40 and 38 hours, tried at 24.00.
    await page.selectOption('select[name=emp]', String(ben));
    await submit(page, 'button:has-text("Choose")');
    await page.fill('input[name=wk_0]', '40');
    await page.fill('input[name=wk_1]', '38');
    await page.fill('input[name=new_rate]', '24');
    await submit(page, 'button:has-text("Figure the paycheck")');
    const tables = page.locator('#calc-result table');
    assert.equal(await tables.count(), 2, 'now and with the raise, side by side');
    const now = await rows(page, '#calc-result table:nth-of-type(1)');
    const raised = await rows(page, '#calc-result table:nth-of-type(2)');
    // 78 hours at 22.00 and at 24.00.
    assert.equal(now[0], 'Gross pay $1,716.00');
    assert.equal(raised[0], 'Gross pay $1,872.00');
    assert.match(now.at(-1), /^Take-home pay \$[\d,]+\.\d\d$/);
    assert.match(await page.locator('#calc-result').innerText(), /Hourly rate \$24\.00/);
    assert.equal(await page.inputValue('input[name=wk_1]'), '38', 'typed hours stay');
    await snap(page, 'calculator-01-what-if');

    // The bonus calculator: 500.00 take-home.
    await page.click('a:has-text("Bonus for a take-home amount")');
    await page.waitForSelector('input[name=take_home]');
    await page.fill('input[name=take_home]', '500');
    await submit(page, 'button:has-text("Find the bonus")');
    const bonus = await rows(page, '#calc-bonus table');
    assert.match(bonus[0], /^Gross pay \$[\d,]+\.\d\d$/);
    assert.match(bonus.at(-1), /^Take-home pay \$500\.0\d$/);
    assert.match(await page.textContent('#calc-bonus h2'), /^Bonus of \$[\d,]+\.\d\d$/);
    await snap(page, 'calculator-02-bonus');

    // A blank take-home is refused on the page, not as a message for the next page.
    await page.fill('input[name=take_home]', '');
    await submit(page, 'button:has-text("Find the bonus")');
    assert.match(await page.textContent('[role=alert]'),
      /Type the take-home amount you want the employee to get \(more than \$0\)\./);
    assert.equal(await page.locator('#calc-bonus').count(), 0);
    await snap(page, 'calculator-03-refused');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
