// The Holiday rules page in a real browser, from the seeded weekly company that pays Independence
// Day and has a draft payroll for 2026-06-29 to 2026-07-05: the owner changes a holiday rule and
// sees it saved and shown, unticks every workday and is told to tick one with nothing stored,
// types a quarter personal day and is refused, then saves personal days and sees the balances.
// On the payroll page the Holidays card offers to work the holidays out again, and doing so
// comes back to the card. The supervisor can't open the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn, fromMenu, openPayroll } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { clockNow } from './lib/dates.mjs';

const PASSWORD = 'Willow-Anchor-Ember-Glacier-27';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('Holiday rules in a browser', { timeout: 280000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-holiday-rules-', PASSWORD, ENV, ['--timesheet']);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 900 } });
    await signIn(page, prog, PASSWORD);

    await fromMenu(page, 'Holidays');
    const res = await submit(page, '.hint a:text-is("holiday rules")');
    assert.equal(res.status(), 200);
    assert.equal(await page.locator('h1').textContent(), 'Holiday rules');
    assert.equal(await page.locator('#floating h2').textContent(), 'Personal days');
    assert.equal(await page.locator('select[name=hol_weekend] option:checked').textContent(),
      'Saturday → Friday, Sunday → Monday (federal rule)');
    for (const name of ['Ann Able', 'Ben Baker', 'Cara Cole'])
      assert.equal(await page.locator('#balances td', { hasText: name }).count(), 1, name);
    await snap(page, 'holiday-rules-01-page');
    await page.checkAccessibility();

    // A rule changed and saved: the page comes back showing it.
    await page.selectOption('select[name=hol_weekend]', 'fri_fri');
    await page.check('input[name=hol_require_adjacent]');
    await submit(page, 'button:has-text("Save holiday rules")');
    assert.equal(await flashText(page), 'Saved.');
    assert.equal(new URL(page.url()).pathname, '/holidays/rules');
    assert.equal(await page.locator('select[name=hol_weekend] option:checked').textContent(),
      'Saturday or Sunday → the Friday before');
    assert.equal(await page.locator('input[name=hol_require_adjacent]').isChecked(), true);
    await snap(page, 'holiday-rules-02-saved');

    // No workday ticked: refused, nothing saved, and the form comes back as it was typed.
    for (let d = 0; d < 7; d++) await page.uncheck(`input[name=hol_day_${d}]`);
    await page.selectOption('select[name=hol_collision]', 'both');
    await submit(page, 'button:has-text("Save holiday rules")');
    assert.equal(await flashText(page), 'Tick at least one workday.');
    assert.equal(await page.locator('select[name=hol_collision] option:checked').textContent(),
      'Pay both on the same day (double holiday pay)');
    assert.equal(await page.locator('input[name=hol_day_0]').isChecked(), false);
    await page.reload();
    assert.equal(await page.locator('select[name=hol_collision] option:checked').textContent(),
      'Ask me each time (default)');
    assert.equal(await page.locator('input[name=hol_day_0]').isChecked(), true);
    await snap(page, 'holiday-rules-03-no-workday');
    await page.checkAccessibility();

    // Personal days: a quarter day refused, then whole days saved and shown in the balances.
    await page.fill('input[name=float_days]', '2.25');
    await submit(page, 'button:has-text("Save personal days")');
    assert.equal(await flashText(page), 'Personal days per year must be from 0 to 30 days, in half days.');
    assert.equal(new URL(page.url()).hash, '#floating');
    await page.fill('input[name=float_days]', '3');
    await submit(page, 'button:has-text("Save personal days")');
    assert.equal(await flashText(page), 'Saved.');
    assert.equal(await page.inputValue('input[name=float_days]'), '3');
    assert.equal(await page.inputValue('input[name=float_since]'), String(clockNow().getFullYear()));
    await snap(page, 'holiday-rules-04-personal-days');
    await page.checkAccessibility();

    // The payroll page's Holidays card and its button.
    await openPayroll(page, seeded.run_id);
    const card = page.locator('#run-holidays');
    assert.equal(await card.count(), 1);
    await submit(page, '#run-holidays button:has-text("Work holidays out again")');
    assert.match(await flashText(page), /^Holidays worked out again: \d+ rows?\.$/);
    assert.equal(new URL(page.url()).hash, '#run-holidays');
    await card.evaluate((el) => el.scrollIntoView({ block: 'start' }));
    await snap(page, 'holiday-rules-05-payroll-card');
    await page.checkAccessibility();

    // The supervisor is sent away from the page.
    const sup = await newCheckedPage(browser, { viewport: { width: 1200, height: 900 } });
    await sup.goto(`${prog.base}/login`);
    await sup.fill('#username', seeded.supervisor);
    await sup.fill('#password', seeded.supervisor_password);
    await submit(sup, 'button:has-text("Sign in")');
    // Holidays isn't in the supervisor's menu; the page's address, asked for as such, sends
    // her away, and the next page she opens says why.
    assert.equal(await sup.locator('nav.mainnav a:text-is("Holidays")').count(), 0);
    const away = await sup.request.get(`${prog.base}/holidays/rules`, { maxRedirects: 0 });
    assert.equal(away.status(), 302);
    assert.notEqual(new URL(away.headers().location, prog.base).pathname, '/holidays/rules');
    await fromMenu(sup, 'Timesheet');
    assert.match(await flashText(sup), /can't open that page\./);
  } finally {
    await browser.close();
    await prog.stop();
  }
});
