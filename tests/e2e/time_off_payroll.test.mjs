// Approved time off reaching a new payroll in a real browser, for a seeded weekly company whose
// last payroll (2026-08-31..09-06) is finished. Approved for the next week: Ben Baker's personal
// day on Wed 09/09 and Ann Able's 8 hours of vacation on Tue 09/08 (both hourly, $20, Monday to
// Friday 8 hours). The owner creates the payroll the New payroll page offers, reads what went on
// it, then ticks the usual holidays, Labor Day (Mon 09/07) among them: Ben's line keeps his
// personal day beside the holiday, and the preview pays both.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, openNewPayroll, openHolidays, openPayroll } from './lib/program.mjs';

const PASSWORD = 'Lagoon-Pepper-Violet-Anchor-36';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// The whole page, and the employees' boxes at their own size, so the figures can be read.
async function snapWithLines(page, name) {
  await snap(page, name);
  await page.locator('input[name^=vacation_hours_]').first().locator('xpath=ancestor::table[1]')
    .screenshot({ path: join(ARTIFACTS, `${name}-lines.png`) });
}

// The gross pay of one employee in the payroll's preview.
async function previewGross(page, name) {
  const row = page.locator('#preview-card tbody tr', { hasText: name });
  return (await row.locator('td').nth(2).textContent()).trim();
}

async function boxes(page, id) {
  const out = {};
  for (const name of ['hours_wk1', 'sick_hours', 'vacation_hours', 'holiday_hours'])
    out[name] = await page.inputValue(`input[name=${name}_${id}]`);
  return out;
}

test('approved time off goes onto the new payroll and is paid beside a holiday', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-time-off-', password: PASSWORD, env: ENV, args: ['--time-off'],
  });
  const { page, seeded } = walk;
  const [ann, ben] = seeded.employees;
  try {

    // 1. The New payroll page offers the week after the finished one.
    assert.equal((await openNewPayroll(page)).status(), 200);
    assert.equal(await page.inputValue('input[name=period_start]'), '2026-09-07');
    assert.equal(await page.inputValue('input[name=period_end]'), '2026-09-13');
    assert.equal(await page.inputValue('input[name=pay_date]'), '2026-09-18');
    await snap(page, 'time-off-01-new-payroll');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Create")');
    const runPath = new URL(page.url()).pathname;
    assert.match(runPath, /^\/payroll\/\d+$/);
    assert.equal(await flashText(page),
      'Approved time off added: Ben Baker 1 day personal day; Ann Able 8 hours vacation.');
    await snapWithLines(page, 'time-off-02-created');
    // The week's scheduled 40 hours less the day each takes off; Ann's vacation and Ben's
    // personal day (as holiday hours) on their lines.
    assert.deepEqual(await boxes(page, ann),
      { hours_wk1: '32', sick_hours: '0', vacation_hours: '8', holiday_hours: '0' });
    assert.deepEqual(await boxes(page, ben),
      { hours_wk1: '32', sick_hours: '0', vacation_hours: '0', holiday_hours: '8' });
    const inRun = await page.locator('section[aria-labelledby=tor-head] tbody tr').evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.trim())));
    assert.deepEqual(inRun.map((r) => [r[0], r[1], r[3], r[4], r[5]]), [
      ['Ann Able', 'Vacation', '8 hours', 'Approved', '8 hours'],
      ['Ben Baker', 'Personal day', '1 day', 'Approved', '1 day']]);
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    // Each: 32 h worked x $20 = $640.00 + 8 h of time off x $20 = $160.00 = $800.00.
    assert.equal(await previewGross(page, 'Ann Able'), '$800.00');
    assert.equal(await previewGross(page, 'Ben Baker'), '$800.00');
    await snapWithLines(page, 'time-off-03-figured');
    await page.checkAccessibility();

    // 2. The usual six holidays ticked afterwards: Labor Day, Mon 09/07, comes onto the draft.
    // Ben's personal day went on before the draft ever had a holiday, and stays beside it.
    await openHolidays(page, 2026);
    assert.equal((await submit(page, '.hint a:text-is("holiday list")')).status(), 200);
    assert.match(page.url(), /\/holidays\/library\?year=2026$/);
    await submit(page, 'button[name=preset][value=usual]');
    assert.equal(await flashText(page), 'Holidays saved. The usual six are ticked.');
    assert.equal((await openPayroll(page, Number(runPath.split('/').pop()))).status(), 200);
    assert.deepEqual(await boxes(page, ann),
      { hours_wk1: '24', sick_hours: '0', vacation_hours: '8', holiday_hours: '8' });
    assert.deepEqual(await boxes(page, ben),
      { hours_wk1: '24', sick_hours: '0', vacation_hours: '0', holiday_hours: '16' });
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    // Ann: 24 h worked x $20 = $480.00 + 8 vacation h = $160.00 + 8 Labor Day h = $160.00.
    assert.equal(await previewGross(page, 'Ann Able'), '$800.00');
    // Ben: 24 h worked x $20 = $480.00 + 16 holiday h (Labor Day and his personal day) = $320.00.
    assert.equal(await previewGross(page, 'Ben Baker'), '$800.00');
    await snapWithLines(page, 'time-off-04-holiday');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
