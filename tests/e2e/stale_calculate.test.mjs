// Two browser windows on the seeded company (paid every two weeks; Ann Able hourly at $18.50) and
// its draft payroll whose period ends today. The first window types Ann's hours on the payroll page
// and calculates; the second sends a time clock file with her hours to the same payroll. The first
// window, still showing its page from before the send, clicks Calculate: nothing it shows is saved,
// it is told why, and the page it is shown holds the clock's hours and pay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn, openPayroll, openTimeClock } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { dayAfter, todayIso } from './lib/dates.mjs';

const PASSWORD = 'Harbor-Maple-Tulip-Canvas-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const HOURS_CHANGED = 'These hours changed since you opened the page (a time clock file was sent, '
  + 'the Timesheet changed or another window saved), so nothing you typed was saved. The payroll '
  + 'is shown below as it is now: type your changes again, then click Calculate.';

async function previewGross(page, name) {
  const row = page.locator('#preview-card tbody tr', { hasText: name });
  return (await row.locator('td').nth(2).textContent()).trim();
}

async function hoursBox(page, name, id) {
  return Number(await page.inputValue(`input[name=${name}_${id}]`));
}

test('a payroll page opened before a clock file was sent never puts its hours back', { timeout: 280000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-stale-', PASSWORD, ENV);
  const [ann] = seeded.employees;
  const runId = seeded.run_id;
  const pe = todayIso();
  const ps = dayAfter(pe, -13);
  const files = mkdtempSync(join(tmpdir(), 'tw-e2e-stale-files-'));
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const first = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    const second = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(first, prog, PASSWORD);
    await signIn(second, prog, PASSWORD);

    // 1. The first window types 12 hours for Ann and calculates: 12 h x $18.50 = $222.00.
    assert.equal((await openPayroll(first, runId)).status(), 200);
    await first.fill(`input[name=hours_wk1_${ann}]`, '12');
    await first.fill(`input[name=hours_wk2_${ann}]`, '0');
    await submit(first, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(first), /^Calculated\./);
    assert.equal(await previewGross(first, 'Ann Able'), '$222.00');
    await snap(first, 'stale-01-typed');

    // 2. The second window sends the clock's file: Ann 8 + 8 hours in week 1.
    const csv = join(files, 'clock.csv');
    writeFileSync(csv, ['Name,Date,In,Out',
      `Ann Able,${dayAfter(ps, 1)},08:00,16:00`,
      `Ann Able,${dayAfter(ps, 2)},08:00,16:00`, ''].join('\n'));
    await openTimeClock(second, runId);
    await second.setInputFiles('#f_time_file', csv);
    await submit(second, 'button:has-text("Upload")');
    assert.match(new URL(second.url()).pathname, /^\/timeclock\/\d+\/columns$/);
    await second.fill('#f_map_source_name', 'Front desk');
    await submit(second, 'button:has-text("Save columns")');
    const boxes = second.locator('input[name=ex_key]');
    const n = await boxes.count();
    for (let i = 0; i < n; i += 1) await boxes.nth(i).check();
    if (n > 0) await submit(second, 'button:has-text("Approve ticked")');
    await submit(second, 'button:has-text("Send the hours")');
    assert.equal(new URL(second.url()).pathname, `/payroll/${runId}`);
    assert.match(await flashText(second), /^Hours for 1 employee \(16\.00 in all\) are in the payroll\./);
    // 16 h x $18.50 = $296.00.
    assert.equal(await previewGross(second, 'Ann Able'), '$296.00');

    // 3. The first window still shows 12 hours and $222.00; its Calculate is refused and the
    // page shown again holds the clock's 16 hours and $296.00.
    assert.equal(await hoursBox(first, 'hours_wk1', ann), 12);
    await submit(first, 'button:has-text("2. Calculate & preview")');
    assert.equal(new URL(first.url()).pathname, `/payroll/${runId}`);
    assert.equal(await flashText(first), HOURS_CHANGED);
    assert.equal(await hoursBox(first, 'hours_wk1', ann), 16);
    assert.equal(await hoursBox(first, 'hours_wk2', ann), 0);
    assert.equal(await previewGross(first, 'Ann Able'), '$296.00');
    await snap(first, 'stale-02-refused');
    await first.checkAccessibility();

    // 4. Calculated from the page it now shows, the clock's pay stands.
    await submit(first, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(first), /^Calculated\./);
    assert.equal(await previewGross(first, 'Ann Able'), '$296.00');
    await second.reload();
    assert.equal(await previewGross(second, 'Ann Able'), '$296.00');
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
