// Correcting a finished paycheck in a real browser, reached from the Dashboard: the corrections
// list, Ann's newest finished check, two regular hours too many figured as an overpayment and
// saved in four steps, then on its record page the printed notice, the notice recorded as
// signed, a consent, a repayment outside payroll, a dispute decided for the employee and the
// decision letter printed and kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS } from './lib/program.mjs';
import { newCheckedPage, withAxe } from './lib/axe.mjs';
import { onDay, todayIso } from './lib/dates.mjs';

// A day in June: her three checks are this year's (one of an earlier year can't be corrected as
// an overpayment: its W-2 went out).
onDay('2026-06-17T10:00:00');

const PASSWORD = 'Cobalt-Harvest-Lantern-Ridge-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

function tidy(t) {
  return t.replace(/\s+/g, ' ').trim();
}

// A PDF link opened as the browser would: answers its headers.
async function openPdf(page, selector) {
  const href = await page.getAttribute(selector, 'href');
  // Opened from the program's own page, as a click sends it.
  const answer = await page.request.get(new URL(href, page.url()).href, { headers: { Referer: page.url() } });
  assert.equal(answer.status(), 200, href);
  assert.equal(answer.headers()['content-type'], 'application/pdf', href);
  assert.ok((await answer.body()).subarray(0, 5).toString() === '%PDF-', href);
  return answer.headers()['content-disposition'];
}

test('a finished paycheck corrected and its overpayment handled', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-corrections-', password: PASSWORD, env: ENV });
  const { page, prog } = walk;
  try {
    await page.goto(`${prog.base}/`);

    // The list, from the main navigation.
    await submit(page, 'nav.mainnav a:has-text("Corrections")');
    assert.equal(tidy(await page.textContent('h1')), 'Corrections');
    assert.match(await page.textContent('#list-notice'), /No overpayment is waiting/);
    await page.selectOption('#f_corr_employee', { label: 'Able, Ann' });
    await submit(page, 'button:has-text("Show their finished checks")');
    const checks = page.locator('#corr-checks tbody tr');
    assert.equal(await checks.count(), 3, 'her three finished checks');
    await snap(page, 'corrections-01-checks');
    await page.checkAccessibility();
    const newest = tidy(await checks.first().locator('td').first().innerText());
    assert.equal(newest.slice(-4), todayIso().slice(0, 4), `her newest check (${newest}) is this year's`);

    // Step 2: what the newest check paid.
    await submit(page, '#corr-checks tbody tr:first-child a:has-text("Correct this check")');
    const regular = page.locator('#corr-paid tbody tr', { hasText: 'Regular' });
    const paid = Number(tidy(await regular.locator('td').nth(0).innerText()));
    assert.ok(paid > 2, `regular hours paid: ${paid}`);
    assert.equal(tidy(await regular.locator('td').nth(1).innerText()), '18.50');
    await snap(page, 'corrections-02-paid');
    await page.checkAccessibility();

    // Step 3: two hours too many, figured.
    await page.fill('#f_corr_reg', String(paid - 2));
    // hours taken back count on their day, as hours added do: the period's first
    await page.fill('#f_corr_worked_on', await page.getAttribute('#f_corr_worked_on', 'min'));
    await page.fill('#f_corr_reason', 'Two hours counted twice');
    await submit(page, 'button:has-text("Figure the difference")');
    assert.equal(tidy(await page.textContent('#corr-total')), '-$37.00');
    assert.match(await page.textContent('#corr-kind'), /Overpayment/);
    await snap(page, 'corrections-03-figured');
    await page.checkAccessibility();

    // Step 4: saved as a clerical error.
    await page.check('input[name=corr_clerical][value=yes]');
    await submit(page, 'button:has-text("Save the correction")');
    const saved = await flashText(page);
    assert.match(saved, /Correction saved: Correction for /);
    assert.match(saved, /Overpayment of \$37\.00 recorded\./);
    assert.match(saved, /It (is on the open draft payroll now|waits for the next payroll of Ann Able)\./);
    assert.match(page.url(), /\/corrections\/\d+$/);
    assert.match(await page.textContent('#op-balance'), /\$37\.00/);
    await snap(page, 'corrections-04-record');
    // The notice's section alone, as large as it is drawn.
    await page.locator('#notice').screenshot({ path: join(ARTIFACTS, 'corrections-04-notice-form.png') });
    await page.checkAccessibility();

    // The notice: printed to hand over, then recorded with the signed copy back today.
    assert.match(await openPdf(page, '#notice a:has-text("To hand over")'),
      /^inline; filename=overpayment_notice_\d+_hand\.pdf$/);
    await page.check('#f_how_hand');
    await page.fill('#f_notice_signed_date', todayIso());
    await submit(page, 'button:has-text("Record the notice")');
    assert.match(await flashText(page), /Tick Signed copy received/, 'the tick is asked for');
    await page.check('#f_how_hand');
    await page.check('#f_notice_signed');
    await page.fill('#f_notice_signed_date', todayIso());
    await submit(page, 'button:has-text("Record the notice")');
    assert.match(await flashText(page), /Notice recorded \(hand it to them\)\. It counts as received/);
    assert.match(await page.textContent('#notice-given'), /Given \(Hand it to them\)/);
    await snap(page, 'corrections-05-notice');

    // A consent, then a repayment outside payroll.
    await page.fill('#f_consent_date', todayIso());
    await page.fill('#f_consent_amount', '10.00');
    await submit(page, 'button:has-text("Record the consent")');
    assert.match(await flashText(page), /Signed consent recorded: deductions continue\./);
    await page.fill('#f_cash_amount', '5.00');
    await page.selectOption('#f_cash_method', 'check');
    await page.fill('#f_cash_note', 'Check 1001');
    await submit(page, 'button:has-text("Record the repayment")');
    assert.match(await flashText(page), /Repayment recorded\./);
    assert.match(await page.textContent('#cash-note'), /Repaid outside payroll/);
    assert.match(await page.textContent('#op-balance'), /\$32\.00/);
    await snap(page, 'corrections-06-cash');
    await page.checkAccessibility();

    // Disputed, then decided for the employee: the letter printed and kept.
    await submit(page, 'button:has-text("Mark disputed")');
    assert.match(await flashText(page), /Marked disputed: deductions are paused\./);
    await page.check('input[name=decision][value=cancel]');
    await page.fill('#f_decision_reason', 'The time clock shows she was right');
    await submit(page, 'button:has-text("Save the decision")');
    assert.match(await flashText(page), /Cancelled: anything already deducted is paid back/);
    assert.match(await openPdf(page, '#dispute a:has-text("Print to hand over")'),
      /^inline; filename=overpayment_letter_\d+\.pdf$/);
    await page.reload();
    const kept = await page.locator('#letters-kept tbody tr').allInnerTexts();
    assert.equal(kept.length, 2, kept.join('\n'));
    assert.match(kept[1], /Letter: notice cancelled/);
    assert.match(kept[1], /Printed/);
    await snap(page, 'corrections-07-decided');
    await page.checkAccessibility();

    // The kept letter opens again from the record's list of letters.
    assert.match(await openPdf(page, '#letters-kept tbody tr:nth-child(2) a'),
      /^inline; filename=letter_\d+\.pdf$/);

    // The printable copy opens in a tab of its own from the record page.
    const [opened] = await Promise.all([
      page.waitForEvent('popup'),
      page.click('a:has-text("Printable copy")'),
    ]);
    const print = withAxe(opened);
    await print.waitForLoadState('load');
    assert.match(await print.textContent('h1'), /Correction #\d+: Ann Able/);
    await snap(print, 'corrections-08-print');
    await print.checkAccessibility();
    await print.close();

    // Then the list, with the correction among every one made, and back to its record.
    await submit(page, 'a:has-text("Back to the corrections")');
    const all = await page.locator('#corr-all tbody tr').allInnerTexts();
    assert.equal(all.length, 1, all.join('\n'));
    assert.match(all[0], /Ann Able/);
    assert.match(all[0], /Overpayment/);
    await snap(page, 'corrections-09-list');
    await page.checkAccessibility();
    await submit(page, '#corr-all tbody tr:first-child a');
    assert.match(await page.textContent('h1'), /Correction #\d+: Ann Able/);
  } finally {
    await walk.close();
  }
});
