// The holiday list and the Holidays page in a real browser, from the seeded biweekly company with
// a draft payroll: the owner ticks the usual six, pays Independence Day at time and a half if
// worked, has a rate outside the list refused, keeps Christmas on its weekend day, adds a day of
// the company's own and sets Thanksgiving's date for one year; the Holidays page then shows each
// holiday's own date and day off under the anchor the who's-off list links to. Last, Christmas Eve
// paid as well gives way to Christmas in 2027, and the owner moves it to the next workday.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, openHolidays, snapPart } from './lib/program.mjs';
import { onDay } from './lib/dates.mjs';

const PASSWORD = 'Juniper-Harbor-Candle-Ridge-41';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Early in 2027, when its Christmas collision is within the page's reach.
onDay('2027-01-04T09:00:00');

// The form fields of one library holiday, by its name in the list.
function libraryRow(page, key) {
  return page.locator(`#lib-${key}`);
}

test('choosing holidays and one year of them in a browser', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-holidays-', password: PASSWORD, env: ENV });
  const { page } = walk;
  try {
    // The holiday list of 2026, from the Holidays page of the year.
    const openList = async () => {
      await openHolidays(page, 2026);
      const res = await submit(page, '.hint a:text-is("holiday list")');
      assert.match(page.url(), /\/holidays\/library\?year=2026$/);
      return res;
    };

    // 1. The holiday list: nothing chosen yet; the usual six ticked with one button.
    assert.equal((await openList()).status(), 200);
    assert.equal(await page.locator('#library input[type=checkbox]:checked').count(), 0);
    await snap(page, 'holidays-01-list');
    await page.checkAccessibility();
    await submit(page, 'button[name=preset][value=usual]');
    assert.equal(await flashText(page), 'Holidays saved. The usual six are ticked.');
    assert.equal(new URL(page.url()).search, '?year=2026');
    for (const key of ['new_year', 'memorial', 'independence', 'labor', 'thanksgiving', 'christmas'])
      assert.equal(await libraryRow(page, key).locator('input[type=checkbox]').isChecked(), true, key);
    assert.equal(await page.locator('#library input[type=checkbox]:checked').count(), 6);
    assert.match(await libraryRow(page, 'independence').locator('.dates').textContent(), /Sat 07\/04\/2026/);

    // 2. Independence Day at time and a half if worked; Christmas keeps its weekend day.
    await libraryRow(page, 'independence').locator('select[name^=hol_premium_]').selectOption('1.5');
    await libraryRow(page, 'christmas').locator('select[name^=hol_rule_]').selectOption('none_none');
    await submit(page, 'button:has-text("Save holidays")');
    assert.equal(await flashText(page), 'Holidays saved.');
    assert.equal(await libraryRow(page, 'independence').locator('select[name^=hol_premium_]').inputValue(), '1.5');
    assert.equal(await libraryRow(page, 'christmas').locator('select[name^=hol_rule_]').inputValue(), 'none_none');
    await snapPart(page, '#group-federal', 'holidays-02-list-federal');

    // 3. A rate the list doesn't offer is refused, and nothing changes.
    await libraryRow(page, 'labor').locator('select[name^=hol_premium_] option').first()
      .evaluate((o) => { o.value = '1.25'; });
    await libraryRow(page, 'independence').locator('input[type=checkbox]').uncheck();
    await submit(page, 'button:has-text("Save holidays")');
    assert.equal(await flashText(page), 'The premium must be one of 1.0, 1.5, 2.0, 2.5 or 3.0.');
    assert.equal(await libraryRow(page, 'independence').locator('input[type=checkbox]').isChecked(), true);
    assert.equal(await page.locator('#library input[type=checkbox]:checked').count(), 6);

    // 4. A day of the company's own, saved back at its table.
    const first = page.locator('#custom-days fieldset.hl-day').first();
    await first.locator('input[name^=cust_name_]').fill('Founders Day');
    await first.locator('select[name^=cust_month_]').selectOption('6');
    await first.locator('input[name^=cust_day_]').fill('1');
    await submit(page, 'button:has-text("Save your own days")');
    assert.equal(await flashText(page), 'Custom days saved: 1 added, 0 changed, 0 deleted.');
    assert.equal(new URL(page.url()).hash, '#custom-days');
    assert.equal(await first.locator('input[name^=cust_name_]').inputValue(), 'Founders Day');
    assert.match(await first.locator('.rule-text').textContent(), /June 1 every year/);
    await snapPart(page, '#custom-days', 'holidays-03-own-days');
    await page.checkAccessibility();

    // 5. The Holidays page of 2026: Independence Day on its own date, off the Friday before,
    // under the anchor the who's-off list links to.
    assert.equal((await openHolidays(page, 2026)).status(), 200);
    const july4 = page.locator('#hol-independence-2026-07-04');
    assert.equal(await july4.count(), 1);
    const cells = await july4.locator('td').allTextContents();
    assert.equal(cells[0].trim(), 'Sat 07/04/2026');
    assert.equal(cells[1].trim(), 'Fri 07/03/2026');
    assert.match(cells[2], /Paid day off/);
    assert.match(cells[2], /1\.5x if worked/);
    assert.match(await july4.locator('.hol-notes').textContent(), /Saturday: observed Friday\./);
    const ownId = await page.locator('tr[id^="hol-custom-"]').getAttribute('id');
    assert.match(ownId, /^hol-custom-\d+-2026-06-01$/);
    assert.equal(await page.locator('tbody tr[id^="hol-"]').count(), 7);
    await snap(page, 'holidays-04-year-2026');
    await page.checkAccessibility();

    // 6. Thanksgiving's date set for 2027 only, with a note; Christmas 2027 stays on Saturday.
    await openHolidays(page, 2027);
    const christmas = page.locator('#hol-christmas-2027-12-25 td');
    assert.equal((await christmas.nth(1).textContent()).trim(), 'Sat 12/25/2027');
    await page.selectOption('#ov-key', 'thanksgiving');
    await page.fill('#ov-year', '2027');
    await page.fill('#ov-date', '2027-11-26');
    await page.fill('#ov-note', 'Moved to the Friday this year');
    await submit(page, 'button:has-text("Save the date")');
    assert.equal(await flashText(page), 'Date saved for 2027.');
    assert.equal(new URL(page.url()).search, '?year=2027');
    const moved = page.locator('#hol-thanksgiving-2027-11-26');
    assert.equal(await moved.count(), 1);
    assert.match(await moved.locator('.hol-notes').textContent(), /Date set for 2027: Moved to the Friday this year\./);
    const change = page.locator('#date-changes tbody tr');
    assert.equal(await change.count(), 1);
    assert.match(await change.textContent(), /Thanksgiving Day/);
    assert.match(await change.textContent(), /Fri 11\/26\/2027/);
    await snap(page, 'holidays-05-year-2027');
    await page.checkAccessibility();

    // 7. A date written neither YYYY-MM-DD nor MM/DD/YYYY is refused with its sentence, which
    // names both forms.
    await page.locator('#ov-date').evaluate((el) => { el.type = 'text'; });
    await page.fill('#ov-date', '2027-3-10');
    await submit(page, 'button:has-text("Save the date")');
    assert.equal(await flashText(page),
      'Real date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.');
    assert.equal(await page.locator('#date-changes tbody tr').count(), 1);

    // 8. Back to the usual date: the change is gone.
    await submit(page, '#date-changes button:has-text("Use the usual date")');
    assert.equal(await flashText(page), 'Date saved for 2027.');
    assert.equal(await page.locator('#date-changes tbody tr').count(), 0);
    assert.equal(await page.locator('#hol-thanksgiving-2027-11-25').count(), 1);

    // 9. Christmas back on the company rule and Christmas Eve paid too: in 2027 Christmas is off
    // Friday 12/24, Christmas Eve's own date, so Christmas Eve has to give way. The page lists
    // the collision while it is within 18 months (549 days) of today, so the walk runs on a fixed
    // day of early 2027.
    await openList();
    await libraryRow(page, 'christmas_eve').locator('input[type=checkbox]').check();
    await libraryRow(page, 'christmas').locator('select[name^=hol_rule_]').selectOption('company');
    await submit(page, 'button:has-text("Save holidays")');
    assert.equal(await flashText(page), 'Holidays saved.');
    await openHolidays(page, 2027);
    const eve = page.locator('#hol-christmas_eve-2027-12-24');
    assert.match(await eve.textContent(), /Needs a decision/);
    const row = page.locator('#collisions tbody tr', { hasText: 'Christmas Eve' });
    assert.match(await row.textContent(), /Fri 12\/24\/2027, the same day as Christmas Day/);
    await row.locator('select[name=decision]').selectOption('next');
    await submit(page, '#collisions button:has-text("Save")');
    assert.equal(await flashText(page), 'Saved. Draft payrolls with that date were updated.');
    assert.equal(new URL(page.url()).hash, '#collisions');
    assert.equal((await eve.locator('td').nth(1).textContent()).trim(), 'Mon 12/27/2027');
    assert.match(await eve.locator('.hol-notes').textContent(), /Lands on Fri 12\/24\/2027 \(Christmas Day\): moved to Mon 12\/27\/2027\./);
    await snap(page, 'holidays-06-collision-decided');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
