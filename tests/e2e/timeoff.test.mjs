// The Time-off requests page in a real browser, for the seeded company of the who's-off walk:
// Eli Eaton's waiting vacation is reached from the Dashboard's who's-off line, refused approval
// (Eli keeps no vacation) and denied; a request for Dot Dale is typed, with the balance answer
// shown while it is typed, saved and half approved; on Dot's call-in calendar days are picked by
// click, by dragging or swiping across them and from the keyboard, recorded, then changed and deleted in
// the list. The page, opened from the Dashboard's menu, lists every waiting request whatever its
// year (one for next January too), counted at the top. Every page passes the accessibility check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, waitFor, fromMenu } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { clockNow, onDay } from './lib/dates.mjs';

const PASSWORD = 'Harbor-Thistle-Maple-Comet-71';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// A Monday late in December: the seeded birthday and Plant Day fall either side of New Year's
// Day, and a request ten days out would be next year's.
onDay('2026-12-28T10:00:00');

function isoPlus(days, weekday = false) {
  const d = clockNow();
  d.setDate(d.getDate() + days);
  while (weekday && (d.getDay() === 0 || d.getDay() === 6)) d.setDate(d.getDate() + 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// Dot's call-in calendar: Time off from the menu, Record a call-in, her calendar shown.
async function openCallin(page, emp) {
  await fromMenu(page, 'Time off');
  await submit(page, 'main a:text-is("Record a call-in")');
  await page.selectOption('#f_emp', String(emp));
  await submit(page, 'form[aria-label="Whose calendar"] button:has-text("Show the calendar")');
}

test('time-off requests: approve from who is off, type a request, open the call-in calendar', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-timeoff-', password: PASSWORD, env: ENV, args: ['--whos-off'],
  });
  const { page, prog, browser, seeded } = walk;
  const [dot] = seeded.employees;
  try {

    // From the Dashboard's menu the page opens on every waiting request, whatever its year,
    // counted at the top: Eli's vacation from tomorrow is among them even at a year's end.
    assert.equal((await page.goto(`${prog.base}/`)).status(), 200);
    await submit(page, 'nav.mainnav a:has-text("Time off")');
    assert.equal(new URL(page.url()).pathname, '/timeoff/');
    const waitingAtFirst = Number((await page.locator('#waiting-count').innerText()).match(/^(\d+) requests? waits? for a decision\.$/)[1]);
    assert.ok(waitingAtFirst >= 1);
    assert.equal(await page.locator('#waiting tbody tr').count(), waitingAtFirst);
    assert.match(await page.locator('#waiting').innerText(), /Eli Eaton[\s\S]*Vacation[\s\S]*Waiting/);
    await snap(page, 'timeoff-00-waiting');
    await page.checkAccessibility();

    // The Dashboard's line of the waiting request leads to it on the Time-off requests page.
    assert.equal((await fromMenu(page, 'Dashboard')).status(), 200);
    await Promise.all([page.waitForLoadState('load'), page.locator('#dash-whos-off a:has-text("Eli Eaton")').click()]);
    await page.waitForLoadState('load');
    const at = new URL(page.url());
    assert.equal(at.pathname, '/timeoff/');
    assert.match(at.hash, /^#req-\d+$/);
    const row = page.locator(at.hash);
    assert.equal(await row.count(), 1);
    assert.match(await row.innerText(), /Eli Eaton[\s\S]*Vacation[\s\S]*Waiting/);
    await snap(page, 'timeoff-01-list');
    await page.checkAccessibility();

    // Eli keeps no vacation and the company allows no negative balance, so approving is refused
    // with the reason and the request stays waiting; it is denied with a note instead.
    await submit(page, `${at.hash} button[value="approve"]`);
    assert.match(await flashText(page), /Eli's vacation isn't tracked/);
    assert.equal(new URL(page.url()).hash, at.hash);
    assert.match(await page.locator(at.hash).innerText(), /Waiting/);
    await snap(page, 'timeoff-02-refused-approval');
    await page.locator(`${at.hash} input[name="decision_note"]`).fill('Busy week');
    await submit(page, `${at.hash} button[value="deny"]`);
    assert.match(await flashText(page), /Denied\./);
    const denied = await page.locator(at.hash).innerText();
    assert.match(denied, /Denied/);
    assert.match(denied, /Decision: Busy week/);
    await snap(page, 'timeoff-03-denied');
    await page.checkAccessibility();

    // Type a request for Dot: the balance answer comes while it is typed.
    // A plain 8-hour workday of this year (the list after a save shows this year): ten days
    // ahead, past the seeded holiday and birthday, or late in December a week back.
    let ahead = 10;
    while ([seeded.plant_day, seeded.birthday].includes(isoPlus(ahead, true))) ahead += 1;
    let day = isoPlus(ahead, true);
    if (day.slice(0, 4) !== isoPlus(0).slice(0, 4)) {
      let back = -7;
      while ([0, 6].includes(new Date(`${isoPlus(back)}T12:00:00`).getDay())) back -= 1;
      day = isoPlus(back);
    }
    const dayBefore = (() => { const d = new Date(`${day}T12:00:00`); d.setDate(d.getDate() - 1); return d.toISOString().slice(0, 10); })();
    await page.selectOption('#f_tor_employee', String(dot));
    await page.selectOption('#f_tor_kind', 'unpaid');
    await page.fill('#f_tor_start', day);
    await page.locator('#f_tor_start').dispatchEvent('change');
    await waitFor(async () => /come to 8 hours/.test(await page.locator('#avail').innerText()));
    await page.fill('#f_tor_note', 'School play');
    await snap(page, 'timeoff-04-typing');
    await submit(page, '#request-form button[type="submit"]');
    assert.match(await flashText(page), /Request saved; it is waiting for approval\./);
    const saved = new URL(page.url());
    assert.match(saved.hash, /^#req-\d+$/);
    assert.match(await page.locator(saved.hash).innerText(), /Dot Dale[\s\S]*Unpaid absence[\s\S]*Waiting/);
    await snap(page, 'timeoff-05-saved');
    await page.checkAccessibility();

    // The owner approves half of it.
    await page.locator(`${saved.hash} input[name="decision_note"]`).fill('Enjoy');
    await page.locator(`${saved.hash} input[name="approve_amount"]`).fill('4');
    await submit(page, `${saved.hash} button[value="approve"]`);
    assert.match(await flashText(page), /Partly approved: 4 hours of the .*8 hrs.* asked for\./);
    assert.equal(new URL(page.url()).hash, saved.hash);
    const approved = await page.locator(saved.hash).innerText();
    assert.match(approved, /Approved/);
    assert.match(approved, /of .*8 hrs.* asked for/);
    assert.match(approved, /Decision: Enjoy/);
    await snap(page, 'timeoff-06-approved');
    await page.checkAccessibility();

    // A refused request keeps what was typed.
    await page.selectOption('#f_tor_employee', String(dot));
    await page.selectOption('#f_tor_kind', 'unpaid');
    await page.fill('#f_tor_start', day);
    await page.fill('#f_tor_end', dayBefore);
    await page.fill('#f_tor_note', 'Kept');
    await submit(page, '#request-form button[type="submit"]');
    assert.match(await flashText(page), /The last day is before the first day\./);
    assert.equal(await page.inputValue('#f_tor_note'), 'Kept');
    assert.equal(await page.inputValue('#f_tor_start'), day);
    await snap(page, 'timeoff-07-refused');
    await page.checkAccessibility();

    // A request for next January waits with the others on the page as it opens, counted, not
    // hidden behind this year's list; the year chosen lists that year's alone.
    const nextYear = Number(isoPlus(0).slice(0, 4)) + 1;
    // A workday of its own: on the seeded birthday or Plant Day Dot has no hours to take.
    const january = new Date(nextYear, 0, 8, 12);
    const janIso = () => `${nextYear}-01-${String(january.getDate()).padStart(2, '0')}`;
    while ([0, 6].includes(january.getDay()) || [seeded.plant_day, seeded.birthday].includes(janIso()))
      january.setDate(january.getDate() + 1);
    const janDay = janIso();
    await fromMenu(page, 'Time off');
    await page.selectOption('#f_tor_employee', String(dot));
    await page.selectOption('#f_tor_kind', 'unpaid');
    await page.fill('#f_tor_start', janDay);
    await page.fill('#f_tor_end', '');
    await page.fill('#f_tor_note', 'Next year');
    await submit(page, '#request-form button[type="submit"]');
    assert.match(await flashText(page), /Request saved; it is waiting for approval\./);
    const janHash = new URL(page.url()).hash;
    assert.equal(await page.locator(`#waiting ${janHash}`).count(), 1);
    assert.match(await page.locator(janHash).innerText(), /Dot Dale[\s\S]*Unpaid absence[\s\S]*Waiting/);
    const waitingNow = await page.locator('#waiting-count').innerText();
    assert.match(waitingNow, /^\d+ requests? waits? for a decision\.$/);
    assert.equal(await page.locator('#waiting tbody tr').count(), Number(waitingNow.match(/^\d+/)[0]));
    await page.locator(janHash).scrollIntoViewIfNeeded();
    await snap(page, 'timeoff-07b-next-january');
    await page.checkAccessibility();
    await page.fill('#f_year', String(nextYear - 1));
    await submit(page, 'form[aria-label="Which requests to list"] button[type="submit"]');
    assert.equal(await page.locator(janHash).count(), 0);
    assert.equal(await page.locator('#waiting').count(), 0);
    assert.match(await page.locator('#waiting-count').innerText(), /List every waiting request/);
    await snap(page, 'timeoff-07c-year-chosen');

    // The call-in calendar of Dot: a click picks one day and a second click takes it off.
    await openCallin(page, dot);
    assert.equal(await page.locator('#months table').count(), 3);
    const todayButton = page.locator(`#months button[data-day="${isoPlus(0)}"]`);
    await todayButton.click();
    assert.equal(await page.locator('#picked input').count(), 1);
    assert.equal(await todayButton.getAttribute('aria-pressed'), 'true');
    await snap(page, 'timeoff-08-callin');
    await page.checkAccessibility();
    await todayButton.click();
    assert.equal(await page.locator('#picked input').count(), 0);
    assert.ok(await page.locator('#picked-none').isVisible());

    // Dragging from a Monday to the Friday picks the five days between; the weekend after is
    // left out of a run picked from the keyboard (Shift+Enter) up to the next Monday.
    const cal = JSON.parse(await page.locator('#months').getAttribute('data-cal'));
    const iso = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const mon = clockNow();
    mon.setDate(mon.getDate() - 21);
    while (mon.getDay() !== 1) mon.setDate(mon.getDate() - 1);
    const dayAfter = (n) => { const d = new Date(mon); d.setDate(d.getDate() + n); return iso(d); };
    // (Paid holidays are left out of a run too; step back to a week whose ends are workdays.)
    while (cal.holidays[dayAfter(0)] || cal.holidays[dayAfter(4)] || cal.holidays[dayAfter(7)]) mon.setDate(mon.getDate() - 7);
    const week = [0, 1, 2, 3, 4].map(dayAfter).filter((d, i) => i === 0 || i === 4 || !cal.holidays[d]);
    const centre = async (day) => {
      const b = await page.locator(`#months button[data-day="${day}"]`).boundingBox();
      return [b.x + b.width / 2, b.y + b.height / 2];
    };
    const names = (p) => p.locator('#picked input').evaluateAll((els) => els.map((e) => e.name));

    // A finger swiping across the days picks them as well (a touch screen, in a page of its own).
    const touch = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 }, hasTouch: true });
    await touch.context().addCookies(await page.context().cookies());
    await touch.goto(`${prog.base}/`);
    await openCallin(touch, dot);
    const spot = async (day) => {
      const b = await touch.locator(`#months button[data-day="${day}"]`).boundingBox();
      return [b.x + b.width / 2, b.y + b.height / 2];
    };
    const [t0, u0] = await spot(dayAfter(0));
    const [t1, u1] = await spot(dayAfter(4));
    const cdp = await touch.context().newCDPSession(touch);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: t0, y: u0 }] });
    for (let i = 1; i <= 10; i++)
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: t0 + ((t1 - t0) * i) / 10, y: u0 + ((u1 - u0) * i) / 10 }] });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await waitFor(async () => (await touch.locator('#picked input').count()) === week.length);
    assert.deepEqual(await names(touch), week.map((d) => `day_${d}`));
    await touch.context().close();

    const [x0, y0] = await centre(dayAfter(0));
    const [x1, y1] = await centre(dayAfter(4));
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    await page.mouse.move(x1, y1, { steps: 12 });
    assert.equal(await page.locator('#months button.run').count(), week.length);
    await snap(page, 'timeoff-09-dragging');
    await page.mouse.up();
    assert.deepEqual(await page.locator('#picked input').evaluateAll((els) => els.map((e) => e.name)),
      week.map((d) => `day_${d}`));
    assert.deepEqual(await page.locator('#picked input').evaluateAll((els) => els.map((e) => e.value)),
      week.map(() => '8'));
    assert.equal(await page.locator('#months button.run').count(), 0);

    // The keyboard: the run's last day has the focus stop; three steps right reach the Monday.
    const friday = page.locator(`#months button[data-day="${dayAfter(4)}"]`);
    assert.equal(await friday.getAttribute('tabindex'), '0');
    await friday.focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-day')), dayAfter(7));
    await page.keyboard.press('Shift+Enter');
    const picked = [...week, dayAfter(7)];
    assert.deepEqual(await page.locator('#picked input').evaluateAll((els) => els.map((e) => e.name)),
      picked.map((d) => `day_${d}`));
    await page.fill('#f_ci_note', 'Flu');
    await snap(page, 'timeoff-10-picked');
    await page.checkAccessibility();

    // Recorded: one line a day in the year's call-ins, each with its change and delete.
    await submit(page, '#callin-form button[type="submit"]');
    const said = await flashText(page);
    assert.match(said, new RegExp(`Called in sick recorded for Dot: ${picked.length} days, ${picked.length * 8} hours\\.`));
    const year = dayAfter(0).slice(0, 4);
    await fromMenu(page, 'Time off');
    await page.fill('#f_year', year);
    await submit(page, 'form[aria-label="Which requests to list"] button[type="submit"]');
    const lines = page.locator('#callins tbody tr');
    assert.equal(await lines.count(), picked.filter((d) => d.startsWith(year)).length);
    await page.locator('#callins').scrollIntoViewIfNeeded();
    await snap(page, 'timeoff-11-callins');
    await page.checkAccessibility();
    const first = lines.first();
    const firstId = await first.getAttribute('id');
    await first.locator('input[name="hours"]').fill('4');
    await submit(page, `#${firstId} button:has-text("Change")`);
    assert.match(await flashText(page), /Changed to 4 hours\./);
    assert.match(await page.locator(`#${firstId}`).innerText(), /\b4\b/);
    await submit(page, `#${firstId} button:has-text("Delete")`);
    assert.match(await flashText(page), /Deleted\./);
    assert.equal(await page.locator(`#${firstId}`).count(), 0);
    await snap(page, 'timeoff-12-callin-changed');
  } finally {
    await walk.close();
  }
});
