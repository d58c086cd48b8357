// The Time settings page in a real browser, for the seeded company: a clock's file is imported
// so its columns are saved; on the Time settings page an unpaid break of 15 minutes is refused
// with the sentence beside its box and the 15 kept, allowed values are saved, the saved columns
// are deleted, and the time-off settings are refused (a Who's off e-mail ticked without an
// address) and then saved, each time coming back to their form here. The old place of the
// time-off settings on the Time-off page leads here. Every page passes the accessibility check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, fromMenu } from './lib/program.mjs';

const PASSWORD = 'Lantern-Orchard-Velvet-Quarry-36';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const CLOCK_CSV = 'Name,Date,In,Out\nAnn Able,2026-03-02,08:00,16:00\nBen Baker,2026-03-02,09:00,17:30\n';

test('time settings: refuse a short unpaid break, save, delete saved columns, time-off settings', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-time-settings-', password: PASSWORD, env: ENV });
  const { page, prog } = walk;
  try {

    // A clock's file for a typed period; its columns are saved under the clock's name.
    assert.equal((await fromMenu(page, 'Time clock')).status(), 200);
    await page.selectOption('#f_time_run', '');
    await page.fill('#f_time_period_start', '2026-03-01');
    await page.fill('#f_time_period_end', '2026-03-14');
    await page.setInputFiles('#f_time_file', { name: 'front-door.csv', mimeType: 'text/csv', buffer: Buffer.from(CLOCK_CSV) });
    await submit(page, 'button:has-text("Upload")');
    assert.match(new URL(page.url()).pathname, /^\/timeclock\/\d+\/columns$/);
    await page.fill('#f_map_source_name', 'Front Door Clock');
    // Saved as the page's own form posts it, without opening the review page it leads to (that
    // page is another walk's).
    const saved = await page.evaluate(async () => {
      const form = document.querySelector('#f_map_source_name').form;
      const body = new FormData(form);
      body.set('action', 'save');
      const res = await fetch(form.getAttribute('action'), { method: 'POST', body: new URLSearchParams(body) });
      return new URL(res.url).pathname;
    });
    assert.match(saved, /^\/timeclock\/\d+$/);

    // The page shows the defaults and the saved columns.
    await fromMenu(page, 'Time clock');
    assert.equal((await submit(page, 'nav.tc-menu a:text-is("Time settings")')).status(), 200);
    assert.equal(await page.inputValue('#f_tc_break_minutes'), '0');
    assert.equal(await page.inputValue('#f_tc_round_minutes'), '0');
    assert.deepEqual(await page.locator('#f_tc_round_minutes option').allTextContents(),
      ['0 (no rounding)', '5 minutes', '6 minutes', '10 minutes', '15 minutes']);
    assert.match(await page.locator('#sources').innerText(), /Front Door Clock/);
    await snap(page, 'time-settings-01-page');
    await page.checkAccessibility();

    // An unpaid break of 15 minutes is refused: the sentence beside the box, the 15 kept, and
    // nothing saved.
    await page.fill('#f_tc_break_minutes', '15');
    await page.fill('#f_tc_high_day_hours', '10.5');
    await submit(page, 'button:has-text("Save the time clock settings")');
    assert.match(await page.locator('#e_tc_break_minutes').innerText(), /a break of 1 to 29 minutes can't be unpaid/);
    assert.equal(await page.inputValue('#f_tc_break_minutes'), '15');
    assert.equal(await page.inputValue('#f_tc_high_day_hours'), '10.5');
    assert.equal(await page.getAttribute('#f_tc_break_minutes', 'aria-invalid'), 'true');
    await snap(page, 'time-settings-02-break-refused');
    await page.checkAccessibility();
    await fromMenu(page, 'Time clock');
    assert.equal((await submit(page, 'nav.tc-menu a:text-is("Time settings")')).status(), 200);
    assert.equal(await page.inputValue('#f_tc_break_minutes'), '0');
    assert.equal(await page.inputValue('#f_tc_high_day_hours'), '12');

    // Allowed values are saved and shown again.
    await page.fill('#f_tc_break_minutes', '30');
    await page.selectOption('#f_tc_round_minutes', '15');
    await page.fill('#f_tc_high_day_hours', '10.5');
    await submit(page, 'button:has-text("Save the time clock settings")');
    assert.match(await flashText(page), /Time clock settings saved\./);
    assert.equal(await page.inputValue('#f_tc_break_minutes'), '30');
    assert.equal(await page.inputValue('#f_tc_round_minutes'), '15');
    assert.equal(await page.inputValue('#f_tc_high_day_hours'), '10.5');
    assert.equal(await page.locator('.field-error').count(), 0);
    await snap(page, 'time-settings-03-saved');
    await page.checkAccessibility();

    // The saved columns are deleted.
    await submit(page, '#sources button:has-text("Delete")');
    assert.match(await flashText(page), /Saved columns deleted\./);
    assert.doesNotMatch(await page.locator('#sources').innerText(), /Front Door Clock/);
    await snap(page, 'time-settings-04-columns-deleted');
    await page.checkAccessibility();

    // The time-off settings: a weekly Who's off e-mail without an address is refused, and the
    // page comes back to the form with the sentence beside the address and the ticks kept.
    await page.fill('#f_whosoff_email', '');
    await page.uncheck('#f_tor_day_4');
    await page.check('#f_whosoff_weekly');
    await submit(page, '#timeoff-settings button[type="submit"]');
    assert.equal(new URL(page.url()).pathname, '/timeclock/settings');
    assert.equal(new URL(page.url()).hash, '#timeoff-settings');
    assert.match(await page.locator('#e_whosoff_email').innerText(), /Type the email address for Who's off/);
    assert.equal(await page.isChecked('#f_whosoff_weekly'), true);
    assert.equal(await page.isChecked('#f_tor_day_4'), false);
    await snap(page, 'time-settings-05-timeoff-refused');
    await page.checkAccessibility();

    await page.fill('#f_whosoff_email', 'office@example.com');
    await submit(page, '#timeoff-settings button[type="submit"]');
    assert.match(await flashText(page), /Time-off settings saved\./);
    assert.equal(new URL(page.url()).hash, '#timeoff-settings');
    assert.equal(await page.inputValue('#f_whosoff_email'), 'office@example.com');
    assert.equal(await page.isChecked('#f_tor_day_4'), false);
    assert.equal(await page.locator('.field-error').count(), 0);
    await snap(page, 'time-settings-06-timeoff-saved');
    await page.checkAccessibility();

    // The settings' old place on the Time-off page, as an old bookmark keeps it, leads here.
    await page.goto(`${prog.base}/timeoff/#timeoff-settings`);
    await page.waitForURL(/\/timeclock\/settings#timeoff-settings$/);
    assert.equal(await page.inputValue('#f_whosoff_email'), 'office@example.com');
    await fromMenu(page, 'Time off');
    assert.match(await page.locator('#timeoff-settings').innerText(), /Time settings page/);
    await snap(page, 'time-settings-07-timeoff-page');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
