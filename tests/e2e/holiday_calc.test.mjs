// The holiday pay calculator in a real browser: the default weeks with the three choices side by
// side, a longer week and a time-and-a-half holiday tried, and a rate that is no number answered
// with its message and the default rate. Nothing is saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, fromMenu } from './lib/program.mjs';

const PASSWORD = 'Lantern-Orchard-Velvet-Quarry-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// The error messages the page shows, one an entry.
async function errors(page) {
  return (await page.locator('.flash-error').allTextContents()).map((t) => t.trim());
}

async function totals(page) {
  const out = {};
  for (const code of ['hours', 'dollars', 'none'])
    out[code] = (await page.locator(`#hc-${code} tr.total td.money`).innerText()).trim();
  return out;
}

test('the holiday pay calculator in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-holcalc-', password: PASSWORD, env: ENV });
  const { page } = walk;
  try {

    await fromMenu(page, 'Holidays');
    const first = await submit(page, '.hint a:text-is("holiday pay calculator")');
    assert.equal(first.status(), 200, 'the calculator answers');
    // $10 an hour, 8 hours on a double-time holiday in a 48-hour week, 8 hours of day-off pay
    assert.deepEqual(await totals(page), { hours: '$640.00', dollars: '$640.00', none: '$680.00' });
    assert.equal((await page.locator('#hc-under tr.total td.money').innerText()).trim(), '$560.00');
    assert.deepEqual(await errors(page), []);
    assert.equal(await page.locator('.hc-choice.mine').count(), 1, "the company's choice marked");
    await snap(page, 'holiday-calc-01-defaults');
    await page.checkAccessibility();

    // 52 hours and a 1.5x holiday: 44 hours on other days, 4 of them at overtime
    await page.fill('input[name=hc_week_hours]', '52');
    await page.selectOption('select[name=hc_hol_mult]', '1.5');
    await submit(page, 'button:has-text("Figure the two weeks")');
    // hours: 40 x 10 + 4 x 15 + 8 x 15 + 80; dollars: 52 x 10 + 60 overtime extra + 40 holiday
    // extra - 40 credited + 80; none: 40 x 10 + 4 x 15 + 8 x 20 + 80
    assert.deepEqual(await totals(page), { hours: '$660.00', dollars: '$660.00', none: '$700.00' });
    assert.equal(await page.inputValue('input[name=hc_week_hours]'), '52', 'the values stay');
    assert.match(await page.locator('#hc-over p.setup').first().innerText(), /that alone is over 40/);
    await snap(page, 'holiday-calc-02-long-week');

    // A rate that is no number: its message beside the box, which keeps what was typed, and the
    // default rate figured meanwhile
    await page.fill('input[name=hc_rate]', 'abc');
    await submit(page, 'button:has-text("Figure the two weeks")');
    assert.deepEqual(await errors(page), ['Hourly rate must be a rate in dollars an hour, like 18.50.']);
    assert.equal(await page.inputValue('input[name=hc_rate]'), 'abc');
    assert.equal(await page.getAttribute('input[name=hc_rate]', 'aria-invalid'), 'true');
    assert.equal(await page.textContent('#hc_rate-error'), 'Hourly rate must be a rate in dollars an hour, like 18.50.');
    await snap(page, 'holiday-calc-03-bad-rate');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
