// The Timesheet in a real browser, from a seeded weekly company (workweek from Monday, paid
// Friday): Ann Able (hourly, North, $18.50), Ben Baker (hourly, South, an approved vacation day on
// Monday 2026-06-29) and Cara Cole (salaried exempt, never on the Timesheet), Independence Day
// paid (observed Friday 2026-07-03), with a calculated draft payroll for 2026-06-29 to 2026-07-05.
// The owner types Ann's week box by box (each box saved on its own, refusals shown beside it),
// fills in her usual hours around the holiday, clears her week from the
// payroll and uploads an hours sheet; the payroll's preview follows every change. Once the
// payroll is finalized the week is locked. The supervisor limited to North lands on the
// Timesheet, sees North only and can't change South's time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, waitFor, ARTIFACTS, finalizePayroll, fromMenu, openPayroll, openEmployee } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { todayIso } from './lib/dates.mjs';

const PASSWORD = 'Harbor-Lantern-Maple-Quartz-63';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const WEEK = '2026-06-30';

// Types into a day box and leaves it, as a person does; answers the row's status line once the
// save has answered.
async function typeBox(page, name, value) {
  const box = page.locator(`input[name="${name}"]`);
  const status = box.locator('xpath=ancestor::tbody[1]').locator('.ts-status');
  await page.evaluate(() => { for (const s of document.querySelectorAll('.ts-status')) s.textContent = ''; });
  await box.fill(value);
  await box.press('Tab');
  await waitFor(async () => {
    const t = (await status.textContent()).trim();
    return t && t !== 'Saving...';
  });
  return (await status.textContent()).trim();
}

// The gross pay of one employee in the payroll's preview.
async function previewGross(page, name) {
  const row = page.locator('#preview-card tbody tr', { hasText: name });
  return (await row.locator('td').nth(2).textContent()).trim();
}

// Posts as the page's own script does (with the form token in the header) and answers the JSON.
async function postBoxes(page, fields) {
  return page.evaluate(async (fields) => {
    const token = document.querySelector('input[name=csrf_token]').value;
    const r = await fetch('/timesheet/save', {
      method: 'POST', body: new URLSearchParams(fields), credentials: 'same-origin',
      headers: { Accept: 'application/json', 'X-CSRF-Token': token },
    });
    return { status: r.status, body: await r.json() };
  }, fields);
}

test('a week typed, filled, cleared and uploaded on the Timesheet, and its payroll', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-timesheet-', password: PASSWORD, env: ENV, args: ['--timesheet'], pageOptions: { acceptDownloads: true },
  });
  const { page, prog, browser, seeded } = walk;
  const [ann, ben, cara] = seeded.employees;
  const runId = seeded.run_id;
  const box = (field, emp, day) => `ts_${field}_${emp}_${day}`;
  try {
    // The Timesheet's week, picked on the page opened from the menu.
    const openWeek = async (p, week) => {
      const res = await fromMenu(p, 'Timesheet');
      await p.fill('#ts-week', week);
      return (await submit(p, 'form.ts-pick button:has-text("Show")')) || res;
    };

    // 1. The week: Ann and Ben, not Cara; Ben's vacation day; the draft and its pay date.
    assert.equal((await openWeek(page, WEEK)).status(), 200);
    assert.equal(await page.locator(`#ts-emp-${ann}`).count(), 1);
    assert.equal(await page.locator(`#ts-emp-${ben}`).count(), 1);
    assert.equal(await page.locator(`#ts-emp-${cara}`).count(), 0);
    const benMonday = page.locator(`#ts-emp-${ben} tr.ts-notes td`).first();
    assert.match(await benMonday.textContent(), /Approved: Vacation/);
    for (const id of [ann, ben]) {
      const friday = page.locator(`#ts-emp-${id} tr.ts-notes td`).nth(4);
      assert.match(await friday.textContent(), /Holiday: Independence Day \(paid on the payroll\)/);
    }
    const pay = await page.textContent('.ts-pay');
    assert.match(pay, /This week is paid on Fri 07\/10\/2026\./);
    assert.match(pay, new RegExp(`Payroll #${runId}, 06/29/2026 to 07/05/2026, pay date 07/10/2026`));
    assert.equal(await page.locator('#ts-save-week').isHidden(), true, 'boxes save themselves');
    await snap(page, 'timesheet-01-week');
    await page.checkAccessibility();

    // 2. One box saved by itself; the payroll's preview follows: 7.5 h x $18.50 = $138.75, and
    //    Independence Day (Fri 07/03) pays Ann 8 holiday hours x $18.50 = $148.00: $286.75.
    assert.equal(await typeBox(page, box('worked', ann, '2026-06-29'), '7.5'), 'Saved.');
    assert.equal(await page.textContent(`#ts-emp-${ann} [data-total=worked]`), '7.50');
    await snap(page, 'timesheet-02-saved');
    await openPayroll(page, runId);
    assert.equal(await previewGross(page, 'Ann Able'), '$286.75');
    await openWeek(page, WEEK);
    assert.equal(await page.inputValue(`input[name="${box('worked', ann, '2026-06-29')}"]`), '7.5');

    // 3. Refusals beside the box; nothing of a refused day is saved.
    const tue = box('worked', ann, '2026-06-30');
    const HOURS = 'Type a number of hours from 0 to 24, with at most two places after the point.';
    assert.equal(await typeBox(page, tue, '25'), HOURS);
    assert.equal(await page.getAttribute(`input[name="${tue}"]`, 'aria-invalid'), 'true');
    assert.equal(await page.textContent(`#ts-emp-${ann} [data-total=worked]`), '7.50',
      'the week total counts what is stored, not the refused 25');
    await snap(page, 'timesheet-03-refused');
    assert.equal(await typeBox(page, tue, '1,5'),
      `${HOURS} A comma may only separate thousands: type a decimal point, like 1,234.50.`);
    assert.equal(await typeBox(page, box('sick', ann, '2026-06-29'), '17'),
      'More than 24 hours in one day (Mon 06/29/2026).');
    assert.equal(await typeBox(page, box('sick', ann, '2026-06-29'), ''), 'Saved.');
    assert.equal(await typeBox(page, tue, ''), 'Saved.');

    // 4. Ann's usual hours on the other workdays but the holiday: 7.5 + 3 x 8 = 31.5 h x $18.50
    //    = $582.75, with the holiday's $148.00: $730.75.
    await submit(page, `#ts-emp-${ann} button:has-text("Fill in usual hours")`);
    assert.equal(new URL(page.url()).hash, `#ts-emp-${ann}`);
    assert.match(await flashText(page),
      /Filled in Ann Able's usual hours on Tue, Wed, Thu\. Change any day that was different\. Left empty: Fri \(Independence Day\)\./);
    assert.equal(await page.textContent(`#ts-emp-${ann} [data-total=worked]`), '31.50');
    assert.equal(await page.inputValue(`input[name="${box('worked', ann, '2026-07-03')}"]`), '');
    await snap(page, 'timesheet-04-filled');
    await submit(page, `#ts-emp-${ann} button:has-text("Fill in usual hours")`);
    assert.match(await flashText(page), /Nothing to fill in for Ann Able: their workdays this week already have hours/);
    await openPayroll(page, runId);
    assert.equal(await previewGross(page, 'Ann Able'), '$730.75');

    // 5. Cleared from the payroll: back on its hours, typed there again with the last figures.
    await openWeek(page, WEEK);
    await Promise.all([page.waitForNavigation(), page.evaluate(({ ann, runId }) => {
      const f = document.createElement('form');
      f.method = 'post';
      f.action = `/timesheet/${ann}/clear?start=2026-06-29&end=2026-07-05&back_run=${runId}`;
      const t = document.createElement('input');
      t.type = 'hidden'; t.name = 'csrf_token'; t.value = document.querySelector('input[name=csrf_token]').value;
      f.appendChild(t);
      document.body.appendChild(f);
      f.submit();
    }, { ann, runId })]);
    assert.equal(new URL(page.url()).pathname + new URL(page.url()).hash, `/payroll/${runId}#hours`);
    assert.match(await flashText(page), /Cleared 4 timesheet days for Ann Able\. Type their hours on the payroll\./);
    assert.equal(await page.inputValue(`input[name=hours_wk1_${ann}]`), '31.5');
    assert.equal(await page.locator(`input[name=hours_wk1_${ann}]`).isEditable(), true);
    await snap(page, 'timesheet-05-cleared');

    // 6. North's hours sheet, downloaded and uploaded back filled in:
    //    8 + 8 + 6 = 22 h x $18.50 = $407.00, with the holiday's $148.00: $555.00 on the
    //    payroll's preview.
    await openWeek(page, WEEK);
    await page.selectOption('#ts-sheet-location', 'North');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.click('button:has-text("Download the hours sheet")'),
    ]);
    assert.equal(download.suggestedFilename(), 'Hours 2026-06-29 - North.xlsx');
    const sheet = join(ARTIFACTS, 'timesheet-north.csv');
    writeFileSync(sheet, 'Employee number,Employee,Location,2026-06-29 Worked,2026-06-30 Worked,2026-07-01 Worked\n'
      + ',Ann Able,North,8,8,6\n,Zed Nobody,North,8,,\n');
    await page.setInputFiles('#ts-hours-file', sheet);
    await snap(page, 'timesheet-06-sheet-chosen');
    await submit(page, 'button:has-text("Upload the hours sheet")');
    const uploaded = await flashText(page);
    assert.match(uploaded, /Hours sheet imported: 3 days put on the Timesheet\./);
    assert.match(uploaded, /Zed Nobody: not found in this company \(skipped\)\./);
    assert.equal(await page.locator('.flash-warning', { hasText: 'Zed Nobody' }).count(), 1);
    assert.equal(await page.inputValue(`input[name="${box('worked', ann, '2026-07-01')}"]`), '6');
    await snap(page, 'timesheet-06-uploaded');
    await openPayroll(page, runId);
    assert.equal(await previewGross(page, 'Ann Able'), '$555.00');

    // 7. Finalized: the week's paid days are locked. Ben's 44 hours are typed on the payroll,
    //    not on the Timesheet: the week shows them as paid on it, beside his empty days.
    await page.fill(`input[name=hours_wk1_${ben}]`, '44');
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.equal(await page.inputValue(`input[name=hours_wk1_${ben}]`), '44');
    for (const ack of await page.locator('input[name^=review_ack_]').all()) await ack.check();
    await finalizePayroll(page);
    assert.match(await flashText(page), /Payroll finalized and locked\./);
    await openWeek(page, WEEK);
    assert.equal(await page.locator(`#ts-emp-${ann} input.ts-box:not([disabled])`).count(), 0);
    assert.match(await page.textContent(`#ts-emp-${ann} tr.ts-notes`), new RegExp(`Paid #${runId}`));
    assert.equal(await page.locator(`#ts-emp-${ann} .ts-badge.paid`).count(), 1);
    assert.match(await page.textContent('.ts-pay'), new RegExp(`This week was paid by payroll #${runId} \\(pay date 07/10/2026\\)\\.`));
    const paidRow = (id) => page.locator(`#ts-emp-${id} tr.ts-paid`);
    for (const [id, hours] of [[ann, '22.00'], [ben, '44.00']]) {
      assert.equal(await paidRow(id).count(), 1);
      assert.match(await paidRow(id).textContent(), new RegExp(`Hours worked paid on payroll #${runId}: 06/29/2026 to 07/05/2026`));
      assert.equal((await paidRow(id).locator('[data-paid]').textContent()).trim(), hours);
    }
    assert.equal(await page.textContent(`#ts-emp-${ben} [data-total=worked]`), '0.00', 'nothing of Ben\'s week is on the Timesheet');
    await snap(page, 'timesheet-07-locked');
    await page.checkAccessibility();
    const locked = await postBoxes(page, { [box('worked', ann, '2026-07-02')]: '8' });
    assert.equal(locked.status, 400);
    assert.deepEqual(locked.body.errors, [`Ann Able was already paid for Thu 07/02/2026 in payroll #${runId}, so that day can't be changed here. Use the Corrections page to fix a paycheck.`]);

    // Ben's sick time earned from the finished payroll: 44 hours worked (overtime included)
    // / 30 = 1.4667; a balance is stated as it can be used, cut down: 1.46, and the parts that
    // make it are stated so they add up to it (0.00 + 1.46 = 1.46). The card shows this year:
    // in the payroll's own year the hours are earned in it; in any later year they are carried
    // in (nothing used, under any cap).
    await openEmployee(page, ben);
    const cardYear = Math.max(Number(todayIso().slice(0, 4)), 2026);
    assert.equal((await page.textContent('#balances-title')).trim(), `Sick and vacation time in ${cardYear}`);
    const sick = page.locator('#balances tr', { hasText: 'Sick hours' });
    const sickCells = (await sick.locator('td').allTextContents()).map((t) => t.trim());
    // Carried in, Adjusted, Earned, Used, Balance.
    assert.deepEqual(sickCells, cardYear === 2026
      ? ['0.00', '0.00', '1.46', '0.00', '1.46']
      : ['1.46', '0.00', '0.00', '0.00', '1.46']);
    assert.match(await page.textContent('#balances'), /Sick time is earned from finished payrolls: 1 hour for every 30 hours worked, overtime hours included\./);
    await page.locator('#balances').screenshot({ path: join(ARTIFACTS, 'timesheet-07-sick-earned.png') });
    await openWeek(page, WEEK);

    // 8. A post without the form token is refused.
    const bare = await page.request.post(`${prog.base}/timesheet/save`, {
      form: { [box('worked', ben, '2026-07-06')]: '8' }, maxRedirects: 0,
    });
    assert.equal(bare.status(), 302);
    // The refusal is said on the next page opened.
    await fromMenu(page, 'Timesheet');
    assert.match(await flashText(page), /That form had expired/);
    await openWeek(page, '2026-07-07');
    assert.equal(await page.inputValue(`input[name="${box('worked', ben, '2026-07-06')}"]`), '');

    // 9. The supervisor of North: lands on the Timesheet, sees North only, changes only North.
    const sup = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await sup.goto(`${prog.base}/login`);
    await sup.fill('#username', seeded.supervisor);
    await sup.fill('#password', seeded.supervisor_password);
    await submit(sup, 'button:has-text("Sign in")');
    assert.equal(new URL(sup.url()).pathname, '/timesheet/');
    await openWeek(sup, WEEK);
    assert.equal(await sup.locator(`#ts-emp-${ann}`).count(), 1);
    assert.equal(await sup.locator(`#ts-emp-${ben}`).count(), 0);
    assert.deepEqual(await sup.locator('#ts-location option').allTextContents(), ['North']);
    // Another location, which the page doesn't offer, asked for as an address: still North.
    const south = await (await sup.request.get(`${prog.base}/timesheet/?week=${WEEK}&location=South`)).text();
    assert.ok(south.includes(`id="ts-emp-${ann}"`), 'North is shown');
    assert.ok(!south.includes(`id="ts-emp-${ben}"`), 'South is not');
    await snap(sup, 'timesheet-08-supervisor');
    await sup.checkAccessibility();
    const other = await postBoxes(sup, { [box('worked', ben, '2026-07-06')]: '8' });
    assert.equal(other.status, 400);
    assert.deepEqual(other.body.errors, ["That employee isn't at your location, so you can't change their time."]);
    // The hours sheet of every location, asked for as an address: refused, back on the week.
    const everyLocation = await sup.request.get(`${prog.base}/timesheet/sheet?week=${WEEK}`, { maxRedirects: 0 });
    assert.equal(everyLocation.status(), 302);
    assert.equal(new URL(everyLocation.headers().location, prog.base).search, '?week=2026-06-29');
    await fromMenu(sup, 'Timesheet');
    assert.match(await flashText(sup), /Choose one of your locations\./);
  } finally {
    await walk.close();
  }
});
