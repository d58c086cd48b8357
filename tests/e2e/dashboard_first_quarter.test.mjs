// The Dashboard of a company whose first payroll was in October, walked on a day of November: its
// worksheet links open the fourth quarter, which holds its pay, never the third, which holds none
// (as the Returns page lists no third-quarter return); the Form 941 link leads to that quarter.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit } from './lib/program.mjs';
import { clockNow, onDay } from './lib/dates.mjs';

// The seeding pays three payrolls 39, 25 and 11 days back: 10/02, 10/16 and 10/30.
onDay('2026-11-10T10:00:00');

const PASSWORD = 'Quarry-Lantern-Maple-Beacon-27';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('the Dashboard\'s worksheets never open a quarter before the first payroll', { timeout: 300000 }, async () => {
  const year = clockNow().getFullYear();
  const walk = await startSignedIn({ prefix: 'tw-e2e-dash-first-quarter-', password: PASSWORD, env: ENV, viewport: { width: 1400, height: 900 } });
  const { page } = walk;
  try {
    const links = page.locator('#dash-figures p.worksheets');
    await links.waitFor();
    const text = await links.innerText();
    assert.match(text, new RegExp(`Form 941, Q4 ${year}`));
    assert.match(text, new RegExp(`UIA 1028 wage report, Q4 ${year}`));
    assert.doesNotMatch(text, /Q3/);
    await snap(page, 'dash-first-quarter-01-links');
    await submit(page, '#dash-figures p.worksheets a:has-text("Form 941")');
    assert.match(await page.locator('main').innerText(), new RegExp(`Quarter 4, ${year}`));
  } finally {
    await walk.close();
  }
});
