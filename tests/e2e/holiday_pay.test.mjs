// Holiday pay in a real browser, over Thanksgiving (Thu 11/26/2026), for a seeded weekly company
// with a 90-day wait for new hires. The owner ticks the usual six holidays with Thanksgiving at
// 1.5x for hours worked, moves Christmas 2026 to Thu 12/24 for that year and sets the weekend
// rule. The draft payroll for 2026-11-23..29 holds Ann Able and Ben Baker (hourly, $20, Monday to
// Friday 8 hours, so 32 hours fitted around the holiday), Cara Cole (salaried exempt) and Dan Dale
// (hourly, hired 2026-10-05, still waiting). The owner looks over its Holidays card, types Ben's
// 6 hours worked on Thanksgiving, calculates and checks the gross pay by hand, pays Dan's
// waiting-period row anyway and undoes it, and works the holidays out again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, openPayroll, openHolidays } from './lib/program.mjs';

const PASSWORD = 'Juniper-Harvest-Copper-Fable-81';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const THANKSGIVING = 'Thu 11/26/2026';

// The whole page, and the Holidays card alone at its own size, so its rows can be read.
async function snapWithCard(page, name) {
  await snap(page, name);
  await page.locator('#run-holidays').screenshot({ path: join(ARTIFACTS, `${name}-card.png`) });
}

// The Holidays card's rows as text, one object a row.
async function holidayRows(page) {
  return page.locator('#run-holidays table.hol-rows tbody tr').evaluateAll((rows) => rows.map((r) => {
    const c = [...r.cells].map((td) => td.innerText.replace(/\s+/g, ' ').trim());
    return { name: c[0], holiday: c[1], date: c[2], kind: c[3], hours: c[4], applied: c[5], why: c[6], action: c[7] || '' };
  }));
}

// The employee's Thanksgiving day-off row (hours worked on the day have rows of their own).
function rowOf(rows, name) {
  const found = rows.filter((r) => r.name === name && r.holiday === 'Thanksgiving Day' && !/^Worked/.test(r.kind));
  assert.equal(found.length, 1, `${name}: ${JSON.stringify(rows)}`);
  return found[0];
}

// The gross pay of one employee in the payroll's preview.
async function previewGross(page, name) {
  const row = page.locator('#preview-card tbody tr', { hasText: name });
  return (await row.locator('td').nth(2).textContent()).trim();
}

test('a payroll over Thanksgiving with one employee working it', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-holiday-pay-', password: PASSWORD, env: ENV, args: ['--holidays'],
  });
  const { page, seeded } = walk;
  const [ann, ben, , dan] = seeded.employees;
  try {
    const openRun = () => openPayroll(page, seeded.run_id);

    // 1. The usual six with Thanksgiving at 1.5x for hours worked, the weekend rule and
    // Christmas 2026 moved to Thursday 12/24 for that year; each save works the draft out again.
    await openHolidays(page, 2026);
    assert.equal((await submit(page, '.hint a:text-is("holiday list")')).status(), 200);
    assert.match(page.url(), /\/holidays\/library\?year=2026$/);
    await submit(page, 'button[name=preset][value=usual]');
    assert.equal(await flashText(page), 'Holidays saved. The usual six are ticked.');
    await page.locator('#lib-thanksgiving select[name^=hol_premium_]').selectOption('1.5');
    await submit(page, 'button:has-text("Save holidays")');
    assert.equal(await flashText(page), 'Holidays saved.');
    await snap(page, 'holiday-pay-01-list');

    await openHolidays(page, 2026);
    await page.selectOption('#ov-key', 'christmas');
    await page.fill('#ov-year', '2026');
    await page.fill('#ov-date', '2026-12-24');
    await page.fill('#ov-note', 'Closed on Christmas Eve this year');
    await submit(page, 'button:has-text("Save the date")');
    assert.equal(await flashText(page), 'Date saved for 2026.');
    assert.equal(await page.locator('#hol-christmas-2026-12-24').count(), 1);
    await snap(page, 'holiday-pay-01-year');

    assert.equal((await submit(page, '.hint a:text-is("holiday rules")')).status(), 200);
    await page.selectOption('select[name=hol_weekend]', 'fri_mon');
    await submit(page, 'button:has-text("Save holiday rules")');
    assert.equal(await flashText(page), 'Saved.');
    await snap(page, 'holiday-pay-01-rules');
    await page.checkAccessibility();

    // 2. The draft's Holidays card: Ann, Ben and Dan's Thanksgiving rows with their reasons.
    assert.equal((await openRun()).status(), 200);
    assert.equal(await page.locator('#run-holidays').count(), 1);
    let rows = await holidayRows(page);
    for (const name of ['Ann Able', 'Ben Baker']) {
      const r = rowOf(rows, name);
      assert.equal(r.date, THANKSGIVING);
      assert.equal(r.applied, '8');
      assert.match(r.why, /^Hours: .+\.$/, r.why);
      assert.equal(r.action, '');
    }
    const caraRow = rowOf(rows, 'Cara Cole');
    assert.equal(caraRow.applied, '0');
    assert.match(caraRow.why, /^Salaried exempt: included in the salary \(never reduced for a holiday\)\./, caraRow.why);
    assert.equal(caraRow.action, '');
    const danRow = rowOf(rows, 'Dan Dale');
    assert.equal(danRow.applied, '0');
    assert.match(danRow.why, /In the 90-day waiting period for new hires \(eligible from Sun 01\/03\/2027\)\./, danRow.why);
    assert.equal(danRow.action, 'Pay anyway');
    // Nothing records whether the hourly employees worked the premium holiday: each is asked.
    for (const name of ['Ann Able', 'Ben Baker', 'Dan Dale']) {
      const asked = rows.filter((r) => r.name === name && r.kind === 'Worked');
      assert.equal(asked.length, 1, `${name}: ${JSON.stringify(rows)}`);
      assert.equal(asked[0].hours, '0');
      assert.match(asked[0].why, /^Check this: No hours recorded for this day: if they worked on the holiday, type the hours below \(1\.5x\)\.$/);
    }
    assert.equal(rows.filter((r) => r.name === 'Cara Cole' && /^Worked/.test(r.kind)).length, 0);
    // The pre-filled week leaves a paid holiday out (four 8-hour days); Dan's unpaid one stays in.
    for (const id of [ann, ben])
      assert.equal(await page.inputValue(`input[name=hours_wk1_${id}]`), '32');
    assert.equal(await page.inputValue(`input[name=hours_wk1_${dan}]`), '40');
    // One box for each hourly employee's Thanksgiving, none for the exempt salary.
    const benBox = page.getByLabel(`Hours Ben Baker worked on Thanksgiving Day, ${THANKSGIVING}`);
    assert.equal(await benBox.count(), 1);
    // The boxes' help sits by the heading, not beside whichever box comes first.
    assert.equal(await page.locator('#run-holidays .hol-worked h3 button.tip').count(), 1);
    assert.equal(await page.locator('#run-holidays .hol-worked table button.tip').count(), 0);
    assert.equal(await page.getByLabel(`Hours Cara Cole worked on Thanksgiving Day, ${THANKSGIVING}`).count(), 0);
    await snapWithCard(page, 'holiday-pay-02-card');
    await page.checkAccessibility();

    // 3. Ben worked 6 hours on Thanksgiving: the premium box, and his hours on the line.
    await benBox.fill('6');
    await submit(page, '#run-holidays button:has-text("Save hours worked")');
    assert.match(await flashText(page), /Holiday hours worked saved\./);
    assert.equal(new URL(page.url()).hash, '#run-holidays');
    assert.equal(await page.getByLabel(`Hours Ben Baker worked on Thanksgiving Day, ${THANKSGIVING}`).inputValue(), '6');
    rows = await holidayRows(page);
    const worked = rows.filter((r) => r.name === 'Ben Baker' && /worked/i.test(r.kind));
    assert.equal(worked.length, 1, JSON.stringify(rows));
    assert.equal(worked[0].hours, '6');
    assert.equal(worked[0].applied, '', 'hours worked are not holiday hours, and not "0" paid either');
    await snapWithCard(page, 'holiday-pay-03-worked-saved');

    await page.fill(`input[name=hours_wk1_${ben}]`, '38');
    await page.fill(`input[name=hours_wk1_${dan}]`, '32');
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    // Ben: 38 h worked x $20 = $760.00; 8 holiday h x $20 = $160.00; premium (1.5 - 1) x 6 h x
    // $20 = $60.00; 38 h worked is under 40, so no overtime: $980.00.
    assert.equal(await previewGross(page, 'Ben Baker'), '$980.00');
    // Ann: 32 h x $20 = $640.00 + 8 holiday h x $20 = $160.00 = $800.00.
    assert.equal(await previewGross(page, 'Ann Able'), '$800.00');
    // Dan, still waiting and off on the holiday: 32 h x $20 = $640.00, no holiday pay.
    assert.equal(await previewGross(page, 'Dan Dale'), '$640.00');
    // Cara: her salary, never reduced by the holiday.
    assert.equal(await previewGross(page, 'Cara Cole'), '$1,500.00');
    await snapWithCard(page, 'holiday-pay-04-calculated');
    await page.checkAccessibility();

    // 4. Dan's waiting-period row paid anyway, then undone.
    await openRun();
    await submit(page, '#run-holidays tr:has-text("Dan Dale") button:has-text("Pay anyway")');
    assert.match(await flashText(page), /^Saved\./);
    rows = await holidayRows(page);
    let dan2 = rowOf(rows, 'Dan Dale');
    assert.equal(dan2.applied, '8');
    assert.match(dan2.kind, /paid anyway/);
    assert.equal(dan2.action, 'Undo pay anyway');
    // The widest row (a paid-anyway row and its button) fits the card without scrolling sideways.
    const fits = await page.locator('#run-holidays .scroll').first().evaluate((el) => el.scrollWidth <= el.clientWidth);
    assert.ok(fits, 'the holiday rows are cut off at the right');
    // 32 h x $20 = $640.00 + 8 holiday h x $20 = $160.00 = $800.00.
    assert.equal(await previewGross(page, 'Dan Dale'), '$800.00');
    await snapWithCard(page, 'holiday-pay-05-paid-anyway');
    await submit(page, '#run-holidays tr:has-text("Dan Dale") button:has-text("Undo pay anyway")');
    assert.match(await flashText(page), /^Saved\./);
    rows = await holidayRows(page);
    dan2 = rowOf(rows, 'Dan Dale');
    assert.equal(dan2.applied, '0');
    assert.doesNotMatch(dan2.kind, /paid anyway/);
    assert.equal(dan2.action, 'Pay anyway');
    assert.equal(await previewGross(page, 'Dan Dale'), '$640.00');
    await snapWithCard(page, 'holiday-pay-06-undone');

    // 5. Worked out again: the four day-off rows and the two questions (Ann, Dan) made afresh;
    // Ben's typed hours stay as they were.
    await submit(page, '#run-holidays button:has-text("Work holidays out again")');
    assert.match(await flashText(page), /Holidays worked out again: 6 rows\./);
    rows = await holidayRows(page);
    assert.deepEqual(rows.map((r) => `${r.name}: ${r.kind}`), ['Ann Able: Paid day off',
      'Ann Able: Worked', 'Ben Baker: Paid day off', 'Ben Baker: Worked (typed)',
      'Cara Cole: Paid day off', 'Dan Dale: Paid day off', 'Dan Dale: Worked']);
    assert.equal(await page.getByLabel(`Hours Ben Baker worked on Thanksgiving Day, ${THANKSGIVING}`).inputValue(), '6');
    assert.equal(await previewGross(page, 'Ben Baker'), '$980.00');
    await snapWithCard(page, 'holiday-pay-07-worked-out-again');
    await page.checkAccessibility();

    // Hours worked that can't be right are refused with their sentence beside the box, which
    // keeps what was typed, and Ben keeps his 6.
    const said = 'Hours worked on a holiday: type a number of hours from 0 to 24, with at most two places after the point.';
    for (const typed of ['abc', '25']) {
      const ben6 = page.getByLabel(`Hours Ben Baker worked on Thanksgiving Day, ${THANKSGIVING}`);
      await ben6.fill(typed);
      await submit(page, '#run-holidays button:has-text("Save hours worked")');
      assert.equal(await flashText(page), said, typed);
      assert.equal(await ben6.inputValue(), typed, typed);
      assert.equal(await ben6.getAttribute('aria-invalid'), 'true', typed);
      assert.equal(await previewGross(page, 'Ben Baker'), '$980.00', typed);
    }
    // Opened afresh (the address ends at the holidays' card, which going to it again wouldn't
    // load), the box holds what was saved.
    await page.reload();
    assert.equal(await page.getByLabel(`Hours Ben Baker worked on Thanksgiving Day, ${THANKSGIVING}`).inputValue(), '6');
    await snapWithCard(page, 'holiday-pay-08-refused');
  } finally {
    await walk.close();
  }
});
