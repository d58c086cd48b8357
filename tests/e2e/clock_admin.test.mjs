// The built-in clock from the office, in a real browser, for the seeded company (paid every two
// weeks, a draft payroll for the fourteen days that end today): the clock turned on, two PINs
// made, this browser registered as a clock device; the program locked while Ann clocks in and
// out on /clock/; signed in again, her punches are there, Ben's missed ones are added by hand,
// "Check these hours" leads to the review and the hours are sent to the draft; a second check is
// put on the Timesheet instead.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, signIn, fromMenu } from './lib/program.mjs';
import { dayAfter, us, todayIso } from './lib/dates.mjs';

const PASSWORD = 'Copper-Willow-Signal-Harbor-28';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Approves every open exception of the review page, when there is one.
async function approveAll(page) {
  const boxes = page.locator('input[name=ex_key]');
  const n = await boxes.count();
  if (n === 0) return;
  for (let i = 0; i < n; i += 1) await boxes.nth(i).check();
  await page.fill('#f_ex_note', 'checked with the crew');
  await submit(page, 'button:has-text("Approve ticked")');
  assert.equal(await flashText(page), `${n} approved.`);
}

async function addPunch(page, name, day, time, kind, note) {
  await page.selectOption('#f_add_emp', { label: name });
  await page.fill('#f_add_day', day);
  await page.fill('#f_add_time', time);
  await page.selectOption('#f_add_kind', kind);
  await page.fill('#f_add_note', note);
  await submit(page, 'button:has-text("Add the punch")');
  assert.equal(await flashText(page), 'Punch added.');
}

test('the office runs the built-in clock: PINs, a device, punches, a check, the payroll and the Timesheet', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-clock-admin-', password: PASSWORD, env: ENV });
  const { page, prog, browser, seeded } = walk;
  const runId = seeded.run_id;
  const pe = todayIso();
  const ps = dayAfter(pe, -13);
  const d1 = dayAfter(ps, 1);
  try {
    // The built-in clock's page, from Time clock in the menu.
    const openBuiltin = async () => {
      await fromMenu(page, 'Time clock');
      await submit(page, 'a:has-text("Built-in time clock")');
    };

    // 1. Reached from the import page.
    await openBuiltin();
    assert.equal(new URL(page.url()).pathname, '/timeclock/builtin');
    await snap(page, 'clock-admin-01-page');
    await page.checkAccessibility();

    // 2. The clock on.
    await page.check('#f_clock_on');
    await submit(page, 'button:has-text("Save the clock settings")');
    assert.equal(await flashText(page), 'Built-in time clock on: employees clock in and out at /clock/.');
    assert.ok(await page.isChecked('#f_clock_on'));

    // 3. A new PIN each for Ann and Ben, shown once in the message and masked on the page.
    const pins = {};
    for (const name of ['Ann Able', 'Ben Baker']) {
      await submit(page, `#clock-pins tr:has-text("${name}") button[value=pin_new]`);
      const said = await flashText(page);
      const m = said.match(/^PIN saved: (\d{5})\.$/);
      assert.ok(m, said);
      pins[name] = m[1];
      assert.equal(new URL(page.url()).hash, '#clock-pins');
    }
    const shown = await page.locator('#clock-pins').innerText();
    for (const pin of Object.values(pins)) assert.ok(!shown.includes(pin), 'the PIN is masked');
    await snap(page, 'clock-admin-02-pins');

    // 4. This browser becomes a clock device.
    await page.fill('#f_device_name', '  Front   door ');
    await submit(page, 'button:has-text("Make this browser a time clock")');
    assert.equal(await flashText(page), 'This device is now a time clock (Front door). Sign out, then open /clock/ on it.');
    assert.match(await page.locator('#clock-devices').innerText(), /Front door \(this browser\)/);
    const cookie = (await page.context().cookies()).find((c) => c.name === 'tw_clock_device');
    assert.ok(cookie && cookie.httpOnly && cookie.sameSite === 'Strict' && cookie.path === '/');
    assert.equal(cookie.value.length, 43);
    assert.ok(!(await page.content()).includes(cookie.value), 'the token is never on the page');
    await snap(page, 'clock-admin-03-device');
    await page.checkAccessibility();

    // 5. The program locked, Ann clocks in and out on this device, at the address the clock's
    // page gives for it.
    const clockAddress = await page.getAttribute('#clock-state a', 'href');
    assert.equal(new URL(clockAddress, prog.base).pathname, '/clock/');
    await submit(page, 'header a:text-is("Quit")');
    await page.click('form[action="/logout"] button');
    assert.match(page.url(), /\/login$/);
    await page.goto(new URL(clockAddress, prog.base).href);
    await page.fill('#pin', pins['Ann Able']);
    await submit(page, 'button:has-text("Clock in")');
    assert.match(await flashText(page), /^Ann A\. clocked in at /);
    await snap(page, 'clock-admin-04-clock-in');
    await page.fill('#pin', pins['Ann Able']);
    await submit(page, 'button:has-text("Clock out")');
    assert.match(await flashText(page), /^Ann A\. clocked out at /);

    // 6. Signed in again: her punches are on the page; Ben's missed ones are added by hand.
    await signIn(page, prog, PASSWORD);
    await openBuiltin();
    const punches = page.locator('#clock-punches tbody tr', { hasText: 'Ann Able' });
    assert.equal(await punches.count(), 2);
    await addPunch(page, 'Ben Baker', d1, '08:00', 'in', 'Forgot to clock in');
    await addPunch(page, 'Ben Baker', d1, '12:30', 'out', 'Forgot to clock out');
    assert.equal(await page.locator('#clock-punches tbody tr', { hasText: 'Ben Baker' }).count(), 2);
    await snap(page, 'clock-admin-05-punches');
    await page.checkAccessibility();
    // A punch without a reason comes back as typed, the sentence beside the Why box.
    await page.selectOption('#f_add_emp', { label: 'Ben Baker' });
    await page.fill('#f_add_day', d1);
    await page.fill('#f_add_time', '13:00');
    await page.selectOption('#f_add_kind', 'in');
    await submit(page, 'button:has-text("Add the punch")');
    assert.match(await page.locator('#e_add_note').innerText(), /^Say why the punch is added/);
    assert.equal(await page.inputValue('#f_add_time'), '13:00');
    assert.equal(await page.inputValue('#f_add_day'), d1);
    assert.equal(await page.locator('#f_add_emp option:checked').innerText(), 'Ben Baker');
    assert.equal(await page.locator('#clock-punches tbody tr', { hasText: 'Ben Baker' }).count(), 2);
    await snap(page, 'clock-admin-05b-refused');
    await page.checkAccessibility();

    // 7. Check these hours for the draft payroll: the review, then the payroll.
    await page.selectOption('#f_check_run', String(runId));
    await submit(page, 'button:has-text("Check these hours")');
    assert.match(new URL(page.url()).pathname, /^\/timeclock\/\d+$/);
    assert.match(await flashText(page), new RegExp(`The punches from ${us(ps)} to ${us(pe)} are paired into shifts below\\.`));
    await snap(page, 'clock-admin-06-review');
    await page.checkAccessibility();
    await approveAll(page);
    assert.ok(await page.locator('#timeclock-timesheet').isVisible());
    await page.selectOption('#f_apply_run', String(runId));
    await submit(page, 'button:has-text("Send the hours")');
    assert.equal(new URL(page.url()).pathname, `/payroll/${runId}`);
    assert.match(await flashText(page), /are in the payroll\./);
    await snap(page, 'clock-admin-07-payroll');

    // 8. Ben's morning checked again for one day and put on the Timesheet.
    await openBuiltin();
    await page.selectOption('#f_check_run', '');
    await page.fill('#f_check_ps', d1);
    await page.fill('#f_check_pe', d1);
    await submit(page, 'button:has-text("Check these hours")');
    assert.match(new URL(page.url()).pathname, /^\/timeclock\/\d+$/);
    await approveAll(page);
    await snap(page, 'clock-admin-08-review-timesheet');
    await submit(page, 'button:has-text("Put these hours on the Timesheet")');
    assert.equal(new URL(page.url()).pathname, '/timesheet/');
    assert.match(await flashText(page), /^1 day of hours worked are on the Timesheet\./);
    // Ben's shift, 08:00 to 12:30, is 4.5 hours worked on its day.
    const worked = await page.$$eval('input', (boxes) => boxes.filter((b) => b.value === '4.5').length);
    assert.equal(worked, 1);
    await snap(page, 'clock-admin-09-timesheet');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
