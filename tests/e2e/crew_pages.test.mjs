// The Timesheet and the built-in clock's page of a company of 500 people, in a real browser, timed
// from the click that opens them to the page drawn after its load: the seeded weekly company
// (typed hours on the week's first days, Independence Day paid, a calculated draft payroll, every
// employee with a clock PIN and a hundred clocked in). Each page is opened from the Dashboard five
// times and the fastest counts: a busy machine slows a load, never speeds one. The bound is loose
// enough for a machine kept busy, and still far under what a page drawn box by box took.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, submit, fromMenu, flashText, waitFor, ARTIFACTS } from './lib/program.mjs';
import { onDay } from './lib/dates.mjs';

const PASSWORD = 'Lantern-Harbor-Quartz-Meadow-36';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const LOADS = 5;
const BOUND_MS = 1500;

// A Wednesday: the week from Monday 2026-06-29 holds Independence Day, observed Friday.
onDay('2026-07-01T10:00:00');

// Every document notes when it was first drawn after its load: the frame after the load event,
// past its layout and paint. Its times count from the click that asked for it.
function noteShown() {
  window.addEventListener('load', () => {
    requestAnimationFrame(() => setTimeout(() => { window.__twShown = performance.now(); }, 0));
  });
}

// Opens a page from the Dashboard by `open` and answers its times in ms: until the server's first
// byte, the last byte, the document parsed and the page shown after its load.
async function timedOpen(page, open) {
  await fromMenu(page, 'Dashboard');
  await open();
  const shown = await waitFor(() => page.evaluate(() => window.__twShown), { timeoutMs: 60000 });
  const nav = await page.evaluate(() => {
    const n = performance.getEntriesByType('navigation')[0];
    return { first: n.responseStart, last: n.responseEnd, parsed: n.domInteractive, bytes: n.transferSize };
  });
  return { ...nav, shown };
}

async function fastest(page, open) {
  const loads = [];
  for (let i = 0; i < LOADS; i += 1) loads.push(await timedOpen(page, open));
  const best = loads.reduce((a, b) => (b.shown < a.shown ? b : a));
  return { best, loads };
}

function said(what, { best, loads }) {
  const ms = (v) => `${Math.round(v)} ms`;
  console.log(`${what}: shown in ${ms(best.shown)} (loads ${loads.map((l) => ms(l.shown)).join(', ')}); `
    + `first byte ${ms(best.first)}, last byte ${ms(best.last)}, parsed ${ms(best.parsed)}, ${best.bytes} bytes`);
}

test('the Timesheet and the built-in clock of 500 people are shown within the bound', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-crew-', password: PASSWORD, env: ENV, args: ['--crew'] });
  const { page: checked, browser, seeded } = walk;
  const ids = seeded.employees;
  try {
    // The timed page runs without the walks' accessibility check before every step, which takes
    // minutes on a page of 500 rows; the Timesheet walk checks the same page of two.
    const page = await checked.context().newPage();
    await page.addInitScript(noteShown);
    await page.goto(checked.url());

    // 1. The Timesheet from the menu: the week of today, every one of the 500 rows.
    const sheet = await fastest(page, () => fromMenu(page, 'Timesheet'));
    said('Timesheet of 500', sheet);
    assert.equal(new URL(page.url()).pathname, '/timesheet/');
    assert.equal(await page.locator('tbody.ts-emp').count(), ids.length);
    await page.screenshot({ path: join(ARTIFACTS, 'crew-01-timesheet.png') });
    // The last row is there to type in: its Thursday box takes the keys and saves.
    const last = ids[ids.length - 1];
    const thu = page.locator(`input[name="ts_worked_${last}_2026-07-02"]`);
    await thu.scrollIntoViewIfNeeded();
    await thu.focus();
    assert.equal(await thu.evaluate((el) => el === document.activeElement), true);
    await thu.fill('6');
    await thu.press('Tab');
    const status = page.locator(`#ts-status-${last}`);
    await waitFor(async () => (await status.textContent()).trim() === 'Saved.');
    // Zoe Tolliver, the last of them: Monday's 8, Tuesday's 8.25 and Thursday's 6.
    assert.equal(await page.textContent(`#ts-emp-${last} [data-total=worked]`), '22.25');
    await page.screenshot({ path: join(ARTIFACTS, 'crew-02-timesheet-last-row.png') });
    // Her row's Clear week, sent by the page's script, and Fill in usual hours from a browser
    // without scripts, through the row's own form: back on her row each time.
    await submit(page, `#ts-emp-${last} button:has-text("Clear week")`);
    assert.equal(await flashText(page), 'Cleared 3 timesheet days for Zoe Tolliver.');
    assert.equal(new URL(page.url()).hash, `#ts-emp-${last}`);
    assert.equal(await page.textContent(`#ts-emp-${last} [data-total=worked]`), '0.00');
    const plain = await browser.newContext({ javaScriptEnabled: false, storageState: await checked.context().storageState() });
    const bare = await plain.newPage();
    // Without scripts each row's buttons are tied to forms of their own, which the browser takes
    // its time over (seconds on a busy machine); the timed page is the one with scripts.
    bare.setDefaultTimeout(120000);
    await bare.goto(checked.url());
    await fromMenu(bare, 'Timesheet');
    // Pressed from the keyboard: no point of the page to aim at while the rows around it are drawn.
    await Promise.all([bare.waitForNavigation(), bare.press(`#ts-emp-${last} button:has-text("Fill in usual hours")`, 'Enter')]);
    assert.match(await flashText(bare), /^Filled in Zoe Tolliver's usual hours on Mon, Tue, Wed, Thu\./);
    assert.equal(new URL(bare.url()).hash, `#ts-emp-${last}`);
    assert.equal(await bare.textContent(`#ts-emp-${last} [data-total=worked]`), '32.00');
    await plain.close();
    assert.ok(sheet.best.shown < BOUND_MS, `the Timesheet of 500 took ${Math.round(sheet.best.shown)} ms to show`);

    // 2. The built-in clock's page, from Time clock in the menu.
    const clock = await fastest(page, async () => {
      await fromMenu(page, 'Time clock');
      await submit(page, 'a:has-text("Built-in time clock")');
    });
    said('Built-in time clock of 500', clock);
    assert.equal(new URL(page.url()).pathname, '/timeclock/builtin');
    assert.equal(await page.locator('#clock-pins tbody tr').count(), ids.length);
    assert.equal(await page.locator('#clock-inside li').count(), 100);
    await page.screenshot({ path: join(ARTIFACTS, 'crew-03-builtin-clock.png') });
    assert.ok(clock.best.shown < BOUND_MS, `the built-in clock's page took ${Math.round(clock.best.shown)} ms to show`);
  } finally {
    await walk.close();
  }
});
