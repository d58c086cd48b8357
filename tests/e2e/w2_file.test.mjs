// The W-2 file page in a real browser, reached by clicking: from the Dashboard's year-end card
// from December through February, and from the Reports menu's "Year end: W-2s" all year. The
// EFW2 form of the seeded company asks for the submitter details before its button, a wrong
// signature PIN is refused with its message, the choices are kept after a refusal from the
// writer, and no full SSN or PIN is on the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, fromMenu } from './lib/program.mjs';
import { clockNow } from './lib/dates.mjs';

const PASSWORD = 'Maple-Harbor-Signal-Tundra-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('the W-2 file page in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-w2file-', password: PASSWORD, env: ENV });
  const { page, prog } = walk;
  try {

    // The Dashboard's card, in the weeks W-2s are made (the seeded pay is of 2026).
    assert.equal((await page.goto(`${prog.base}/`)).status(), 200);
    const now = clockNow();
    const month = now.getMonth() + 1;
    const inSeason = month === 12 || month <= 2;
    const seasonYear = month <= 2 ? now.getFullYear() - 1 : now.getFullYear();
    const card = page.locator('section#dash-w2-year-end');
    if (inSeason && seasonYear === 2026) {
      assert.match(await card.locator('h2').innerText(), /Year end: 2026 W-2s/);
      await snap(page, 'w2file-00-dashboard-card');
      await submit(page, 'section#dash-w2-year-end a:has-text("W-2 file for SSA and copies")');
      assert.match(page.url(), /\/reports\/w2-file\?year=2026$/);
      assert.match(await page.textContent('h1'), /W-2 file for 2026/);
      await fromMenu(page, 'Dashboard');
    } else if (!inSeason) {
      assert.equal(await card.count(), 0, 'no year-end card outside December to February');
    }

    // The Reports menu's year-end entry, with its year chosen.
    await submit(page, 'nav.mainnav a:has-text("Reports")');
    const yearEnd = page.locator('#year-end-w2');
    assert.match(await yearEnd.locator('h2').innerText(), /Year end: W-2s/);
    await page.selectOption('#year-end-w2-year', '2026');
    await snap(page, 'w2file-00-reports-entry');
    await submit(page, '#year-end-w2 button:has-text("W-2 file for SSA and copies")');
    assert.match(page.url(), /\/reports\/w2-file\?year=2026$/);
    assert.match(await page.textContent('h1'), /W-2 file for 2026/);
    assert.equal(await page.inputValue('#w2-year'), '2026', "the page's own year choice");
    // The submitter details SSA needs are asked before the button is pressed.
    assert.match(await page.textContent('#bso_user_id_need'), /8-character User ID/);
    assert.match(await page.textContent('#efw2_contact_phone_need'), /phone number SSA may call/);
    await snap(page, 'w2file-01-page');
    await page.checkAccessibility();

    await page.fill('#bso_user_id', 'AB12CD34');
    await page.fill('#efw2_contact_name', 'Mary Baker');
    await page.fill('#efw2_contact_phone', '517-555-0142');
    await page.fill('#efw2_contact_email', 'mary@example.com');
    await page.fill('#efw2_signature_pin', 'S-123456-7');
    await submit(page, 'button:has-text("Make the EFW2 file")');
    assert.match(await flashText(page), /the SSA Employer Signature PIN must be exactly S-XXXXXX-Y/);
    assert.equal(await page.inputValue('#bso_user_id'), '', 'a refused PIN stores nothing');
    await snap(page, 'w2file-02-pin-refused');

    // Details left out are asked for by the browser before anything is sent.
    await page.fill('#bso_user_id', 'AB12CD34');
    await page.fill('#efw2_contact_name', 'Mary Baker');
    const before = page.url();
    await page.click('button:has-text("Make the EFW2 file")');
    assert.equal(page.url(), before, 'nothing is sent with a detail missing');
    assert.equal(await page.$eval('#efw2_contact_phone', (e) => e.validity.valueMissing), true);
    // A phone without its area code is refused when the button is pressed: nothing is saved,
    // what was typed is kept and the page names what the phone lacks beside it.
    await page.fill('#efw2_contact_phone', '555-0142');
    await page.fill('#efw2_contact_email', 'mary@example.com');
    await submit(page, 'button:has-text("Make the EFW2 file")');
    assert.match(await flashText(page), /EFW2 file not made: /);
    assert.equal(await page.inputValue('#bso_user_id'), 'AB12CD34', 'the choices are kept');
    assert.match(await page.textContent('#efw2_contact_phone_need'), /10 digits with the area code \(it has 7\)/);
    const html = await page.content();
    assert.ok(!html.includes('123-45-6789') && !html.includes('123456789'), 'no full SSN');
    assert.ok(!html.includes('S-123456'), 'no PIN');
    await snap(page, 'w2file-03-kept');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
