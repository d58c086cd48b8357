// The Time-off requests page in a real browser, for the seeded company of the who's-off walk:
// Eli Eaton's waiting vacation is reached from the Dashboard's who's-off line and approved; a
// request for Dot Dale is typed, with the balance answer shown while it is typed, and saved; the
// call-in calendar is opened for Dot. Every page passes the accessibility check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn, waitFor } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Harbor-Thistle-Maple-Comet-71';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

function isoPlus(days, weekday = false) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  while (weekday && (d.getDay() === 0 || d.getDay() === 6)) d.setDate(d.getDate() + 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

test('time-off requests: approve from who is off, type a request, open the call-in calendar', { timeout: 240000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-timeoff-', PASSWORD, ENV, ['--whos-off']);
  const [dot] = seeded.employees;
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // The Dashboard's line of the waiting request leads to it on the Time-off requests page.
    assert.equal((await page.goto(`${prog.base}/`)).status(), 200);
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

    // Approve it.
    await row.locator('input[name="decision_note"]').fill('Enjoy');
    await submit(page, `${at.hash} button[value="approve"]`);
    assert.match(await flashText(page), /Approved\./);
    const approved = page.locator(at.hash);
    assert.match(await approved.innerText(), /Approved/);
    assert.match(await approved.innerText(), /Decision: Enjoy/);
    await snap(page, 'timeoff-02-approved');
    await page.checkAccessibility();

    // Type a request for Dot: the balance answer comes while it is typed.
    const day = isoPlus(10, true);
    await page.selectOption('#f_tor_employee', String(dot));
    await page.selectOption('#f_tor_kind', 'unpaid');
    await page.fill('#f_tor_start', day);
    await page.locator('#f_tor_start').dispatchEvent('change');
    await waitFor(async () => /come to 8 hours/.test(await page.locator('#avail').innerText()));
    await page.fill('#f_tor_note', 'School play');
    await snap(page, 'timeoff-03-typing');
    await submit(page, '#request-form button[type="submit"]');
    assert.match(await flashText(page), /Request saved; it is waiting for approval\./);
    const saved = new URL(page.url());
    assert.match(saved.hash, /^#req-\d+$/);
    assert.match(await page.locator(saved.hash).innerText(), /Dot Dale[\s\S]*Unpaid absence[\s\S]*Waiting/);
    await snap(page, 'timeoff-04-saved');
    await page.checkAccessibility();

    // A refused request keeps what was typed.
    await page.selectOption('#f_tor_employee', String(dot));
    await page.selectOption('#f_tor_kind', 'unpaid');
    await page.fill('#f_tor_start', day);
    await page.fill('#f_tor_end', isoPlus(5));
    await page.fill('#f_tor_note', 'Kept');
    await submit(page, '#request-form button[type="submit"]');
    assert.match(await flashText(page), /The last day is before the first day\./);
    assert.equal(await page.inputValue('#f_tor_note'), 'Kept');
    assert.equal(await page.inputValue('#f_tor_start'), day);
    await snap(page, 'timeoff-05-refused');
    await page.checkAccessibility();

    // The call-in calendar of Dot.
    await page.goto(`${prog.base}/timeoff/callin?emp=${dot}`);
    assert.equal(await page.locator('#months table').count(), 3);
    await page.locator(`#months button[data-day="${isoPlus(0)}"]`).click();
    assert.equal(await page.locator('#picked input').count(), 1);
    await snap(page, 'timeoff-06-callin');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
