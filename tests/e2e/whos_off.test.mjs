// Who's off on the Dashboard in a real browser, for a seeded company whose days off are dated
// from today: Dot Dale's automatic birthday day off, Plant Day (a paid day of the company's own)
// and Eli Eaton's two days of vacation from tomorrow, waiting for a decision. The birthday leads
// to Dot's birth date on her page and Plant Day to its row on the Holidays page of its year;
// the request to its line on the Time-off requests page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, ARTIFACTS, fromMenu } from './lib/program.mjs';

const PASSWORD = 'Harbor-Thistle-Maple-Comet-71';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const DAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

// "Tue 11/3" for a date written YYYY-MM-DD.
function dayText(iso) {
  const [y, m, d] = iso.split('-').map(Number);
  return `${DAYS[new Date(Date.UTC(y, m - 1, d)).getUTCDay()]} ${m}/${d}`;
}

test('who is off on the Dashboard, each row leading to its page', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-whos-off-', password: PASSWORD, env: ENV, args: ['--whos-off'],
  });
  const { page, prog, seeded } = walk;
  const [dot] = seeded.employees;
  try {

    assert.equal((await page.goto(`${prog.base}/`)).status(), 200);
    const card = page.locator('#dash-whos-off');
    await card.scrollIntoViewIfNeeded();
    const lines = (await card.locator('li').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
    assert.deepEqual(lines.filter((l) => !/Eli Eaton/.test(l)), [
      `${dayText(seeded.birthday)} Dot Dale - Birthday holiday`,
      `${dayText(seeded.plant_day)} Everyone - Paid holiday: Plant Day`,
    ]);
    assert.match(lines.find((l) => /Eli Eaton/.test(l)),
      /^\w{3} \d+\/\d+ to \w{3} \d+\/\d+ Eli Eaton - Vacation · 2 days \(16 hrs\) · waiting for approval$/);
    const reqHref = await card.locator('li:has-text("Eli Eaton") a').getAttribute('href');
    assert.match(reqHref, /^\/timeoff\/\?year=\d{4}#req-\d+$/);
    await card.screenshot({ path: join(ARTIFACTS, 'whos-off-01-card.png') });
    await snap(page, 'whos-off-02-dashboard');
    await page.checkAccessibility();

    // The birthday leads to Dot's birth date.
    await card.locator('a:has-text("Dot Dale")').click();
    await page.waitForLoadState('load');
    const at = new URL(page.url());
    assert.equal(at.pathname, `/employees/${dot}`);
    assert.equal(at.hash, '#birth_date');
    assert.equal(await page.locator('#birth_date').count(), 1);

    // Plant Day leads to its row on the Holidays page of its year.
    await fromMenu(page, 'Dashboard');
    await page.locator('#dash-whos-off a:has-text("Plant Day")').click();
    await page.waitForLoadState('load');
    const hol = new URL(page.url());
    assert.equal(hol.pathname, '/holidays/');
    assert.equal(hol.searchParams.get('year'), seeded.plant_day.slice(0, 4));
    assert.equal(hol.hash, `#hol-custom-${seeded.holiday}-${seeded.plant_day}`);
    assert.equal(await page.locator(hol.hash).count(), 1);
    await snap(page, 'whos-off-03-holiday-row');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
