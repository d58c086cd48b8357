// The New payroll page and the Change the dates form in a real browser: the page offers the next
// period and lists the open draft; a draft's pay date is changed in place; a new period is handed
// from the payroll page to the New payroll page by the browser itself (the same form posted
// again, its token with it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, fromMenu, openPayroll, openNewPayroll } from './lib/program.mjs';
import { dayAfter, us } from './lib/dates.mjs';

const PASSWORD = 'Harbor-Lantern-Quill-Mosaic-42';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('starting a payroll and changing a draft\'s dates in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-new-payroll-', password: PASSWORD, env: ENV, viewport: { width: 1200, height: 860 },
  });
  const { page, prog, seeded } = walk;
  try {

    // The page offers dates and lists the open draft.
    const res = await openNewPayroll(page);
    assert.equal(res.status(), 200);
    for (const name of ['period_start', 'period_end', 'pay_date'])
      assert.match(await page.inputValue(`input[name=${name}]`), /^\d{4}-\d\d-\d\d$/);
    assert.equal(await page.locator(`a:has-text("Payroll #${seeded.run_id}")`).count(), 1);
    await snap(page, 'new-payroll-01-page');
    await page.checkAccessibility();

    // A pay date on a bank holiday is moved to the business day before, and the page says so
    // beside the dates. When the offered one is not moved, a period whose usual pay date is
    // New Year's Day 2027 is asked for.
    if (await page.locator('#pay-date-moved').count() === 0) {
      const gap = (Date.parse(await page.inputValue('input[name=pay_date]')) -
        Date.parse(await page.inputValue('input[name=period_end]'))) / 86400000;
      const end = dayAfter('2027-01-01', -gap);
      // No page links to a chosen period's New payroll: its address, as the page reads it.
      await page.goto(`${prog.base}/payroll/new?ps=${dayAfter(end, -6)}&pe=${end}`);
    }
    const moved = page.locator('#pay-date-moved');
    assert.equal(await moved.count(), 1);
    const words = await moved.textContent();
    const m = words.match(/^(\w+ \d+, \d{4}) is (a bank holiday \(.+\)|a Saturday|a Sunday), so the pay date is moved to the business day (before|after): (\w+ \d+, \d{4})\.$/);
    assert.ok(m, words);
    const shown = new Date(`${await page.inputValue('input[name=pay_date]')}T00:00:00Z`);
    assert.equal(shown.toLocaleDateString('en-US', { month: 'long', day: 'numeric', year: 'numeric', timeZone: 'UTC' }), m[4]);
    assert.equal(await page.getAttribute('input[name=pay_date]', 'aria-describedby'), 'pay-date-moved');
    await snap(page, 'new-payroll-01b-moved-pay-date');
    await page.checkAccessibility();
    // Another pay date typed: the sentence about the offered one goes away.
    await page.fill('input[name=pay_date]', dayAfter(await page.inputValue('input[name=pay_date]'), -1));
    assert.equal(await moved.isHidden(), true);

    // The open draft's own days are refused with the reason.
    const runUrl = `${prog.base}/payroll/${seeded.run_id}`;
    await openPayroll(page, seeded.run_id);
    const ps = await page.inputValue('#change-dates input[name=period_start]');
    const pe = await page.inputValue('#change-dates input[name=period_end]');
    const pd = await page.inputValue('#change-dates input[name=pay_date]');
    await openNewPayroll(page);
    await page.fill('input[name=period_start]', ps);
    await page.fill('input[name=period_end]', pe);
    await page.fill('input[name=pay_date]', pd);
    await submit(page, 'button:has-text("Create")');
    assert.equal(new URL(page.url()).pathname, '/payroll/new');
    assert.match(await flashText(page),
      /Answer "Did you pay employees this year before Tallyworth\?" first|There is already a draft payroll for/);

    // The pay date changed in place.
    await openPayroll(page, seeded.run_id);
    await page.click('#change-dates summary');
    const later = dayAfter(pd, 1);
    await page.fill('#change-dates input[name=pay_date]', later);
    await submit(page, '#change-dates button:has-text("Change the dates")');
    assert.equal(new URL(page.url()).pathname, `/payroll/${seeded.run_id}`);
    assert.match(await flashText(page), new RegExp(`Pay date changed from ${us(pd)} to ${us(later)}\\.`));
    await snap(page, 'new-payroll-02-pay-date');

    // A new period without the tick is refused; with it the browser posts the form on.
    await page.click('#change-dates summary');
    await page.fill('#change-dates input[name=period_start]', dayAfter(ps, 1));
    await page.fill('#change-dates input[name=period_end]', dayAfter(pe, 1));
    await submit(page, '#change-dates button:has-text("Change the dates")');
    assert.match(await flashText(page), /Tick "Start the hours again for the new days" to go ahead/);
    // The form comes back open as typed: only the tick is still to give.
    assert.equal(await page.getAttribute('#change-dates details', 'open'), '');
    assert.equal(await page.inputValue('#change-dates input[name=period_start]'), dayAfter(ps, 1));
    assert.equal(await page.inputValue('#change-dates input[name=period_end]'), dayAfter(pe, 1));
    await page.check('#change-dates input[name=start_over]');
    await submit(page, '#change-dates button:has-text("Change the dates")');
    const flashes = await flashText(page);
    if (/Answer "Did you pay employees/.test(flashes)) {
      // The question on earlier pay comes first while it is unanswered; the draft stays.
      assert.equal(new URL(page.url()).pathname, '/payroll/new');
      assert.equal((await openPayroll(page, seeded.run_id)).status(), 200);
    } else {
      assert.match(flashes, new RegExp(`The dates were changed\\. Draft payroll #${seeded.run_id} was replaced by payroll #\\d+`));
      assert.match(new URL(page.url()).pathname, /^\/payroll\/\d+$/);
      // Gone from Payrolls, and its address finds nothing.
      await fromMenu(page, 'Payrolls');
      assert.equal(await page.locator(`main table a:text-is("#${seeded.run_id}")`).count(), 0);
      assert.equal((await page.request.get(runUrl)).status(), 404);
    }
    await snap(page, 'new-payroll-03-period');
  } finally {
    await walk.close();
  }
});
