// A time clock file into a payroll in a real browser, for the seeded company (paid every two
// weeks; Ann Able and Ben Baker hourly, Cara Cole salaried) and its draft payroll whose period
// ends today. The owner uploads the clock's CSV, names its columns, puts a missed punch right,
// approves what is left, sends the hours to the draft and reads them on the payroll page; then
// uploads a corrected copy through the saved columns and answers the question about the first
// file; then an Excel workbook of the same clock, which is read the same way and deleted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, openTimeClock, fromMenu } from './lib/program.mjs';
import { workbook } from './lib/xlsx.mjs';
import { dayAfter, todayIso } from './lib/dates.mjs';

const PASSWORD = 'Harbor-Maple-Tulip-Canvas-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// The gross pay of one employee in the payroll's preview.
async function previewGross(page, name) {
  const row = page.locator('#preview-card tbody tr', { hasText: name });
  return (await row.locator('td').nth(2).textContent()).trim();
}

async function hoursBox(page, name, id) {
  return Number(await page.inputValue(`input[name=${name}_${id}]`));
}

test('a time clock file is checked, fixed, approved and sent to the draft payroll', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-timeclock-', password: PASSWORD, env: ENV });
  const { page, seeded } = walk;
  const [ann, ben] = seeded.employees;
  const runId = seeded.run_id;
  // The seeded draft: the fourteen days that end today.
  const pe = todayIso();
  const ps = dayAfter(pe, -13);
  const d1 = dayAfter(ps, 1);
  const d2 = dayAfter(ps, 2);
  const d9 = dayAfter(ps, 9);
  const files = mkdtempSync(join(tmpdir(), 'tw-e2e-clock-files-'));
  try {

    // 1. The import page, with the draft payroll picked.
    assert.equal((await openTimeClock(page, runId)).status(), 200);
    assert.equal(await page.inputValue('#f_time_run'), String(runId));
    await snap(page, 'timeclock-01-import');
    await page.checkAccessibility();
    // Ben's first day has no punch out.
    const csv = join(files, 'clock.csv');
    writeFileSync(csv, ['Name,Date,In,Out',
      `Ann Able,${d1},08:00,16:00`,
      `Ann Able,${d2},08:00,16:00`,
      `Ben Baker,${d1},09:00,`,
      `Ben Baker,${d9},09:00,17:00`, ''].join('\n'));
    await page.setInputFiles('#f_time_file', csv);
    await submit(page, 'button:has-text("Upload")');

    // 2. The columns page guesses them from the headings; the clock is named and saved.
    assert.match(new URL(page.url()).pathname, /^\/timeclock\/\d+\/columns$/);
    const iid = new URL(page.url()).pathname.split('/')[2];
    assert.equal(await page.inputValue('#f_col_name'), '0');
    assert.equal(await page.inputValue('#f_col_date'), '1');
    assert.equal(await page.inputValue('#f_col_in'), '2');
    assert.equal(await page.inputValue('#f_col_out'), '3');
    await page.fill('#f_map_source_name', 'Front desk');
    await snap(page, 'timeclock-02-columns');
    await submit(page, 'button:has-text("Save columns")');
    assert.equal(new URL(page.url()).pathname, `/timeclock/${iid}`);
    assert.equal(await flashText(page), 'Columns saved for Front desk; 5 rows read.');
    await snap(page, 'timeclock-03-review');
    await page.checkAccessibility();

    // 3. Ben's missed punch: the row's form opens at the row, the punch out is typed.
    const missed = page.locator('tbody tr', { hasText: 'Missed punch' });
    await submit(page, `tbody tr:has-text("Missed punch") a:has-text("Fix")`);
    assert.equal(await page.inputValue('#f_fix_in'), '09:00');
    await snap(page, 'timeclock-04-fix-form');
    await page.checkAccessibility();
    // A time that isn't one is refused beside its box, the typed text kept.
    await page.fill('#f_fix_out', '5 oclock');
    await submit(page, 'button:has-text("Save the row")');
    assert.equal(await page.locator('#e_fix_out').innerText(), 'Type a time like 8:00 or 4:30 PM.');
    assert.equal(await page.inputValue('#f_fix_out'), '5 oclock');
    await snap(page, 'timeclock-05-fix-refused');
    await page.checkAccessibility();
    await page.fill('#f_fix_out', '17:00');
    await submit(page, 'button:has-text("Save the row")');
    assert.match(await flashText(page), /^Row \d+ fixed\.$/);
    assert.equal(await missed.count(), 0);

    // 4. What is left can be approved: tick them all.
    const boxes = page.locator('input[name=ex_key]');
    const n = await boxes.count();
    assert.ok(n >= 1, 'something to approve');
    for (let i = 0; i < n; i += 1) await boxes.nth(i).check();
    await page.fill('#f_ex_note', 'checked with the crew');
    await snap(page, 'timeclock-06-approve');
    await submit(page, 'button:has-text("Approve ticked")');
    assert.equal(await flashText(page), `${n} approved.`);
    assert.match(await page.locator('#tr-exs').innerText(), /\(0 open\)/);
    await snap(page, 'timeclock-07-approved');
    await page.checkAccessibility();

    // 5. Sent to the draft: the payroll page opens with the hours in its boxes.
    assert.equal(await page.inputValue('#f_apply_run'), String(runId));
    await submit(page, 'button:has-text("Send the hours")');
    assert.equal(new URL(page.url()).pathname, `/payroll/${runId}`);
    // Ann 8 + 8, Ben 8 + 8: 32 hours.
    assert.match(await flashText(page),
      /^Hours for 2 employees \(32\.00 in all\) are in the payroll\. Check them, then Calculate and Finalize\./);
    assert.equal(await hoursBox(page, 'hours_wk1', ann), 16);
    assert.equal(await hoursBox(page, 'hours_wk2', ann), 0);
    assert.equal(await hoursBox(page, 'hours_wk1', ben), 8);
    assert.equal(await hoursBox(page, 'hours_wk2', ben), 8);
    // Figured at once: Ann 16 h x $18.50 = $296.00, Ben 16 h x $22.00 = $352.00.
    assert.equal(await previewGross(page, 'Ann Able'), '$296.00');
    assert.equal(await previewGross(page, 'Ben Baker'), '$352.00');
    await snap(page, 'timeclock-08-payroll');
    await page.checkAccessibility();

    // The applied import can't be deleted while its payroll stands.
    await fromMenu(page, 'Time clock');
    await submit(page, `main a[href="/timeclock/${iid}"]`);
    await submit(page, 'button:has-text("Delete the import")');
    assert.match(await flashText(page), new RegExp(`^These hours are in payroll #${runId}, so this import can't be deleted`));

    // 6. A corrected copy through the saved columns: Ann stayed an hour longer on her first day,
    // Ben isn't in it. The owner is asked, and replaces the first file.
    await openTimeClock(page, runId);
    await page.selectOption('#f_time_source', { label: 'Front desk' });
    writeFileSync(csv, ['Name,Date,In,Out',
      `Ann Able,${d1},08:00,17:00`,
      `Ann Able,${d2},08:00,16:00`, ''].join('\n'));
    await page.setInputFiles('#f_time_file', csv);
    await submit(page, 'button:has-text("Upload")');
    const second = new URL(page.url()).pathname.split('/')[2];
    assert.equal(new URL(page.url()).pathname, `/timeclock/${second}`);
    assert.equal(await flashText(page), 'Read 3 rows with the saved columns for Front desk.');
    const more = page.locator('input[name=ex_key]');
    const m = await more.count();
    for (let i = 0; i < m; i += 1) await more.nth(i).check();
    if (m > 0) await submit(page, 'button:has-text("Approve ticked")');
    await submit(page, 'button:has-text("Send the hours")');
    assert.equal(new URL(page.url()).pathname, `/timeclock/${second}`);
    assert.match(await flashText(page), /^This payroll already has hours from clock\.csv \(Front desk\) for the same employees/);
    await snap(page, 'timeclock-09-earlier-file');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Replace the earlier file")');
    assert.equal(new URL(page.url()).pathname, `/payroll/${runId}`);
    const said = await flashText(page);
    assert.match(said, /^Hours for 1 employee \(17\.00 in all\) are in the payroll\./);
    assert.match(said, /Replaced the earlier file/);
    assert.match(said, /Kept the hours of Ben Baker from the replaced file; check them\./);
    assert.equal(await hoursBox(page, 'hours_wk1', ann), 17);
    assert.equal(await hoursBox(page, 'hours_wk1', ben), 8);
    // Ann 17 h x $18.50 = $314.50; Ben keeps 16 h x $22.00 = $352.00.
    assert.equal(await previewGross(page, 'Ann Able'), '$314.50');
    assert.equal(await previewGross(page, 'Ben Baker'), '$352.00');
    await snap(page, 'timeclock-10-replaced');
    await page.checkAccessibility();

    // 7. The same clock's export as an Excel workbook reads the same way; this one is deleted.
    const book = join(files, 'clock.xlsx');
    writeFileSync(book, workbook([['Name', 'Date', 'In', 'Out'], ['Ann Able', d1, '08:00', '12:00']]));
    await openTimeClock(page, runId);
    await page.setInputFiles('#f_time_file', book);
    await submit(page, 'button:has-text("Upload")');
    assert.match(new URL(page.url()).pathname, /^\/timeclock\/\d+\/columns$/);
    assert.match(await page.locator('#tm-preview').locator('xpath=..').innerText(), /Ann Able/);
    await page.fill('#f_map_source_name', 'Front desk');
    await submit(page, 'button:has-text("Save columns")');
    assert.equal(await flashText(page), 'Columns saved for Front desk; 2 rows read.');
    await snap(page, 'timeclock-11-workbook');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Delete the import")');
    assert.equal(new URL(page.url()).pathname, '/timeclock/');
    assert.equal(await flashText(page), 'Import deleted (hours already in a payroll stay there).');
    await snap(page, 'timeclock-12-deleted');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
