// The owners' estimated tax pages in a real browser, reached by clicking from the Dashboard's
// menu: an owner added for 2026 (whose tax table ships with the program), the profile filled in
// with a typed yearly profit so the figures don't depend on today's date, an entry's bad date
// and amount refused beside their boxes and then entries and two IRS payments added, the
// estimate checked to the cent against the worked owner, and the payment instructions of IRS
// payment 2. Upper-case agencies and payment number 5 are not found.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { startSignedIn, snap, snapPart, submit, fromMenu, flashText, ARTIFACTS } from './lib/program.mjs';
import { todayIso } from './lib/dates.mjs';

const PASSWORD = 'Cedar-Lantern-Harbor-Quill-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

async function text(page, selector) {
  return (await page.textContent(selector)) || '';
}

test('owners: an owner, entries and payments, the estimate and how to pay', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-owners-', password: PASSWORD, env: ENV });
  try {
    const { page } = walk;
    mkdirSync(ARTIFACTS, { recursive: true });

    // From the Dashboard's menu to the list, empty at first.
    await fromMenu(page, "Owners' tax");
    assert.match(page.url(), /\/owners\/$/);
    assert.match(await text(page, 'h1'), /Owners' estimated tax/);
    assert.match(await text(page, '#no-owners'), /No owners yet/);
    await snap(page, 'owners-00-list-empty');
    await page.checkAccessibility();

    // A name left empty is refused beside its box, then the owner is added.
    await page.fill('#f_tax_year', '2026');
    await submit(page, '#add-owner-button');
    assert.match(await flashText(page), /Enter the owner's name\./);
    assert.match(await text(page, '#e_owner_name'), /Enter the owner's name\./);
    assert.equal(await page.inputValue('#f_tax_year'), '2026', 'what was typed is kept');
    await page.fill('#f_owner_name', 'Robin Hale');
    await page.selectOption('#f_filing_status', 'single');
    await submit(page, '#add-owner-button');
    assert.match(await flashText(page), /Owner added\. Fill in the details below\./);
    assert.match(page.url(), /\/owners\/\d+$/);
    assert.match(await text(page, 'h1'), /Robin Hale: estimated tax for 2026/);
    await page.checkAccessibility();

    // The profile: a yearly profit typed, other income, the QBI deduction, last year's tax and
    // AGI, a Grand Rapids resident on the city's own dates.
    await page.selectOption('#f_projection', 'manual');
    await page.fill('#f_expected_profit', '90,000');
    await page.fill('#f_other_income', '2400');
    await page.check('#f_use_qbi');
    await page.fill('#f_prior_year_tax', '15000');
    await page.fill('#f_prior_year_agi', '120000');
    await page.selectOption('#f_city_name', 'Grand Rapids');
    assert.equal(await page.isChecked('#f_city_resident'), true);
    await page.fill('#f_city_due_dates', '04-30,06-30,09-30,01-31');
    await submit(page, '#save-owner-button');
    assert.match(await flashText(page), /Owner details saved\./);
    assert.equal(await page.inputValue('#f_expected_profit'), '90000');
    assert.equal(await page.isChecked('#f_use_qbi'), true);

    // Entries: a bad date and an amount that is no amount are refused together, each beside its
    // box with what was typed kept, nothing added.
    await page.selectOption('#f_entry_kind', 'income');
    await page.fill('#f_entry_date', '2026-02-30');
    await page.fill('#f_entry_amount', 'ten thousand');
    await submit(page, '#add-entry-button');
    const amountRefused = /Amount must be an amount in dollars and cents, like 1,234\.50\./;
    const dateRefused = /Date is not a day on the calendar; check the month and day\./;
    assert.match(await flashText(page), dateRefused);
    assert.match(await flashText(page), amountRefused);
    assert.match(await text(page, '#e_entry_date'), dateRefused);
    assert.match(await text(page, '#e_entry_amount'), amountRefused);
    assert.equal(await page.getAttribute('#f_entry_date', 'aria-invalid'), 'true');
    assert.equal(await page.getAttribute('#f_entry_amount', 'aria-describedby'), 'e_entry_amount');
    assert.equal(await page.inputValue('#f_entry_date'), '2026-02-30');
    assert.equal(await page.inputValue('#f_entry_amount'), 'ten thousand');
    assert.equal(await page.locator('#entries tbody tr').count(), 0);
    await snap(page, 'owners-01-entry-refused');
    await snapPart(page, '#entry-form', 'owners-01-entry-form-refused');
    await page.checkAccessibility();
    await page.fill('#f_entry_date', '2026-01-15');
    await page.fill('#f_entry_amount', '10,000');
    await submit(page, '#add-entry-button');
    assert.match(await flashText(page), /Entry added\./);
    assert.match(page.url(), /#entries$/);
    await page.selectOption('#f_entry_kind', 'expense');
    await page.fill('#f_entry_date', '2026-01-20');
    await page.fill('#f_entry_amount', '2500');
    await page.fill('#f_entry_note', 'Lumber');
    await submit(page, '#add-entry-button');
    assert.equal(await page.locator('#entries tbody tr').count(), 2);
    assert.match(await text(page, '#entries tbody'), /\$10,000\.00[\s\S]*\$2,500\.00/);

    // Two IRS payments: 3,750 as payment 1 and 2,000 as payment 2.
    for (const [quarter, amount, day] of [['1', '3,750', '2026-04-14'], ['2', '2000', '2026-06-12']]) {
      await page.selectOption('#f_pay_agency', 'irs');
      await page.selectOption('#f_pay_quarter', quarter);
      await page.fill('#f_pay_date', day);
      await page.fill('#f_pay_amount', amount);
      await page.selectOption('#f_pay_method', 'direct_pay');
      await page.fill('#f_pay_confirmation', `DP-${quarter}`);
      await submit(page, '#add-payment-button');
      assert.match(await flashText(page), /Payment recorded\./);
      assert.match(page.url(), /#payments$/);
    }
    assert.equal(await page.locator('#payments tbody tr').count(), 2);

    // The estimate of the worked owner, to the cent.
    const figures = {
      '#est-profit': '$90,000.00',
      '#est-other': '$2,400.00',
      '#est-se': '$12,716.60',
      '#est-agi': '$86,041.70',
      '#est-qbi': '$13,988.34',
      '#est-taxable': '$55,953.36',
      '#est-income-tax': '$7,021.74',
      '#est-fed-total': '$19,738.34',
      '#est-required': '$15,000.00',
      '#est-mi-tax': '$3,410.27',
      '#est-mi-required': '$3,069.24',
      '#est-city-tax': '$1,377.00',
    };
    for (const [selector, value] of Object.entries(figures))
      assert.ok((await text(page, selector)).includes(value), `${selector} shows ${value}: ${await text(page, selector)}`);
    const installments = {
      '#sched-irs-1': ['04/15/2026', '$3,750.00', 'Paid'],
      '#sched-irs-2': ['06/15/2026', '$3,750.00', '$2,000.00', '$1,750.00'],
      '#sched-irs-3': ['09/15/2026', '$3,750.00'],
      '#sched-irs-4': ['01/15/2027', '$3,750.00'],
      '#sched-mi-1': ['04/15/2026', '$767.31'],
      '#sched-city-1': ['04/30/2026', '$344.25'],
      '#sched-city-4': ['02/01/2027', '$344.25'],
    };
    for (const [selector, parts] of Object.entries(installments))
      for (const part of parts)
        assert.ok((await text(page, selector)).includes(part), `${selector} shows ${part}`);
    await page.locator('#estimate').scrollIntoViewIfNeeded();
    await snap(page, 'owners-02-estimate');
    await page.checkAccessibility();

    // How to pay IRS payment 2, from its link.
    await submit(page, 'a[aria-label="How to pay IRS (Form 1040-ES) payment 2"]');
    assert.match(page.url(), /\/owners\/\d+\/pay\/irs\/2$/);
    assert.match(await text(page, 'h1'), /Federal estimated tax \(Form 1040-ES\), 2026 payment 2/);
    assert.match(await text(page, '#pay-still-due'), /\$1,750\.00/);
    assert.match(await text(page, '#pay-applied'), /\$2,000\.00/);
    // After April 15 of 2027 the payment goes with the 2026 return instead of a voucher.
    if (todayIso() <= '2027-04-15') {
      assert.match(await text(page, '#pay-check'), /United States Treasury/);
      assert.match(await text(page, '#pay-check'), /1,750\.00/);
      assert.ok(await page.locator('#pay-online li').count() > 0, 'the ways to pay online');
    } else {
      assert.match(await text(page, '#pay-check'), /The 2026 estimated-tax payments are past\. Pay what is still due, \$1,750\.00/);
    }
    await snap(page, 'owners-03-how-to-pay');
    await page.checkAccessibility();

    // Payment 1 is paid in full: back to the owner, and its own link.
    const payUrl = page.url();
    await submit(page, '#back-to-owner');
    await submit(page, 'a[aria-label="How to pay IRS (Form 1040-ES) payment 1"]');
    assert.match(page.url(), /\/owners\/\d+\/pay\/irs\/1$/);
    assert.match(await text(page, '#paid-in-full'), /Nothing is due for this payment: it is paid in full\./);

    // The agency as typed in upper case, and a fifth payment, are not found (no page links to
    // them: asked for as addresses).
    for (const wrong of [payUrl.replace('/irs/', '/IRS/'), payUrl.replace(/\/2$/, '/5')]) {
      const r = await page.request.get(wrong);
      assert.equal(r.status(), 404, wrong);
    }

    // Back on the list from the Dashboard, the owner with what is still due.
    await fromMenu(page, 'Dashboard');
    await fromMenu(page, "Owners' tax");
    const row = await text(page, '#owner-list tbody tr');
    assert.match(row, /Robin Hale/);
    assert.match(row, /\$9,250\.00/);
    await snap(page, 'owners-04-list');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
