// The tax returns due and the agency details in a real browser: the Dashboard's tax cards say
// what is due and by when, a date filed of a mistyped year is refused beside its box with what
// was typed kept, a return is marked filed with no date typed (today's) and the mark taken
// back, and on the Agency details page a due day is changed, a bad routing number is refused
// with nothing saved, a changed receiving account number is warned about, and every detail is
// put back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText, ARTIFACTS, fromMenu, openSetup } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { clockNow, onDay } from './lib/dates.mjs';

const PASSWORD = 'Harbor-Filing-Ledger-Maple-37';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Mid-October, away from the year end's own list: the seeded payrolls, dated back from today,
// pay in the third quarter and this one, so the third's returns are due within the month.
onDay('2026-10-12T10:00:00');

function localIso(d) {
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// A date as the pages show it: MM/DD/YYYY unless the ISO form is chosen.
function shown(iso) {
  const [y, m, d] = iso.split('-');
  return new RegExp(`(${iso}|${m}/${d}/${y})`);
}

test('tax returns due and agency details in a browser', { timeout: 280000 }, async () => {
  const { dataDir } = seededData('tw-e2e-taxpay-returns-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);
    const now = clockNow();
    const today = localIso(now);
    const year = now.getFullYear();
    const quarter = Math.floor(now.getMonth() / 3) + 1;

    // The Dashboard: the payrolls' taxes with their amounts and due dates, and the returns.
    let res = await page.goto(`${prog.base}/`);
    assert.equal(res.status(), 200);
    const taxCard = page.locator('section#dash-taxpay');
    const returnsCard = page.locator('section#dash-returns');
    assert.equal(await returnsCard.count(), 1, 'the returns card is shown');
    // Only what is overdue or due within 30 days: later returns wait on the Returns page.
    const dues = [...(await returnsCard.textContent()).matchAll(/due (\d{2})\/(\d{2})\/(\d{4})/g)];
    assert.ok(dues.length >= 1, 'a return due is listed');
    const monthAhead = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 30);
    for (const [, m, d, y] of dues)
      assert.ok(new Date(Number(y), Number(m) - 1, Number(d)) <= monthAhead, `due ${m}/${d}/${y} is within the month`);
    if (await taxCard.count())
      assert.match(await taxCard.textContent(), /\$[\d,]+\.\d{2} to .*, due /);
    await snap(page, 'taxpay-returns-01-dashboard');
    await page.checkAccessibility();

    // The Returns page, from the Dashboard's link.
    await Promise.all([page.waitForNavigation(), returnsCard.locator('a:has-text("Mark returns filed")').click()]);
    assert.equal(new URL(page.url()).pathname, '/tax-payments/returns');
    const row = page.locator(`tbody#return-941-${year}-Q${quarter}`);
    assert.equal(await row.count(), 1, 'this quarter\'s Form 941 is listed');
    assert.match(await row.textContent(), new RegExp(`Q${quarter} ${year}`));
    await snap(page, 'taxpay-returns-02-list');
    await page.checkAccessibility();

    // A year mistyped in the date filed: refused beside the date box, which still holds it, as
    // do the other boxes; nothing is marked filed.
    await row.locator('input[name=filed_date]').fill('9999-01-05');
    await row.locator('input[name=confirmation]').fill('WEB-9');
    await submit(page, `tbody#return-941-${year}-Q${quarter} button:has-text("Mark filed")`);
    assert.equal(new URL(page.url()).pathname, '/tax-payments/returns');
    const refusedRow = page.locator(`tbody#return-941-${year}-Q${quarter}`);
    assert.notEqual(await refusedRow.getAttribute('data-status'), 'filed');
    const dateBox = refusedRow.locator('input[name=filed_date]');
    assert.equal(await dateBox.inputValue(), '9999-01-05');
    assert.equal(await dateBox.getAttribute('aria-invalid'), 'true');
    const beside = refusedRow.locator(`#${await dateBox.getAttribute('aria-describedby')}`);
    assert.equal((await beside.textContent()).trim(),
      'Date filed must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.');
    assert.equal(await refusedRow.locator('input[name=confirmation]').inputValue(), 'WEB-9');
    assert.ok(await beside.isVisible(), 'the sentence is shown beside the box');
    await snap(page, 'taxpay-returns-02b-date-refused');
    await refusedRow.screenshot({ path: join(ARTIFACTS, 'taxpay-returns-02b-date-refused-row.png') });
    await page.checkAccessibility();
    // Shown once: the page opened again draws the form as it starts.
    await page.goto(`${prog.base}/tax-payments/returns`);
    assert.equal(await row.locator('input[name=filed_date]').inputValue(), '');

    // Marked filed with the date box left empty: today's date is recorded.
    await row.locator('input[name=confirmation]').fill('  WEB-123 ');
    await submit(page, `tbody#return-941-${year}-Q${quarter} button:has-text("Mark filed")`);
    assert.equal(new URL(page.url()).pathname, '/tax-payments/returns');
    assert.match(await flashText(page),
      new RegExp(`Marked as filed: Form 941 \\(federal quarterly return\\), ${year}-Q${quarter}\\.`));
    const filedRow = page.locator(`tbody#return-941-${year}-Q${quarter}`);
    assert.equal(await filedRow.getAttribute('data-status'), 'filed');
    assert.match(await filedRow.textContent(), shown(today));
    assert.match(await filedRow.textContent(), /Confirmation WEB-123/);
    await snap(page, 'taxpay-returns-03-filed');
    await page.checkAccessibility();

    // Taken back: listed as not filed again.
    await submit(page, `tbody#return-941-${year}-Q${quarter} button:has-text("Not filed")`);
    assert.match(await flashText(page), /The return is listed as not filed again\./);
    assert.notEqual(await page.locator(`tbody#return-941-${year}-Q${quarter}`).getAttribute('data-status'), 'filed');
    await snap(page, 'taxpay-returns-04-unfiled');

    // Agency details: the Michigan due day.
    await fromMenu(page, 'Tax payments');
    res = await submit(page, 'main a:text-is("Agency details")');
    assert.equal(res.status(), 200);
    assert.match(await page.textContent('body'), /To check with the agency/);
    assert.equal(await page.locator('#agency-warnings').count(), 0);
    await snap(page, 'taxpay-returns-05-agencies');
    await page.checkAccessibility();
    await page.fill('#fact-mi_due_day', '21');
    await submit(page, '#agencies-form button[type=submit]');
    assert.match(await flashText(page), /Agency details saved\./);
    assert.equal(await page.inputValue('#fact-mi_due_day'), '21');

    // A bad routing number is refused beside its box and nothing of that post is saved; the boxes
    // hold what was typed.
    await page.fill('#fact-irs_ach_routing', '061036001');
    await page.fill('#fact-mi_due_day', '22');
    await submit(page, '#agencies-form button[type=submit]');
    assert.match(await flashText(page), /IRS ACH credit: routing number: 061036001 fails the routing number check/);
    assert.equal(await page.inputValue('#fact-irs_ach_routing'), '061036001');
    assert.equal(await page.getAttribute('#fact-irs_ach_routing', 'aria-invalid'), 'true');
    assert.match(await page.textContent('#fact-irs_ach_routing-err'), /fails the routing number check/);
    assert.equal(await page.inputValue('#fact-mi_due_day'), '22');
    await snap(page, 'taxpay-returns-06-refused');
    await page.checkAccessibility();
    await page.goto(page.url());
    assert.equal(await page.inputValue('#fact-irs_ach_routing'), '061036000', 'nothing was saved');
    assert.equal(await page.inputValue('#fact-mi_due_day'), '21');

    // A changed receiving account number is pointed out beside its box.
    await page.fill('#fact-irs_ach_account', '99887766');
    await submit(page, '#agencies-form button[type=submit]');
    assert.match(await flashText(page), /Agency details saved\./);
    const warning = "IRS account number differs from the built-in default 23401009: check it against EFTPS's instructions before you upload";
    assert.ok((await page.textContent('#agency-warnings')).includes(warning));
    assert.ok((await page.locator('.fact-warning').first().textContent()).includes(warning));
    await snap(page, 'taxpay-returns-07-warning');
    // The top of the page as it first shows, where the warning stands.
    await page.screenshot({ path: join(ARTIFACTS, 'taxpay-returns-07-warning-top.png') });
    await page.checkAccessibility();

    // The change history shows each change, the account number by its last four.
    res = await openSetup(page, 'Change history');
    assert.equal(res.status(), 200);
    const history = await page.textContent('body');
    assert.match(history, /Tax agency details/);
    assert.match(history, /\u2022\u2022\u20227766/);
    assert.ok(!history.includes('99887766'), 'no full account number in the history');
    await snap(page, 'taxpay-returns-08-history');

    // Reset: every detail back to its default, the warning gone.
    await fromMenu(page, 'Tax payments');
    await submit(page, 'main a:text-is("Agency details")');
    await submit(page, '#agencies-reset button');
    assert.match(await flashText(page), /Agency details reset to the built-in official defaults\./);
    assert.equal(await page.inputValue('#fact-mi_due_day'), '20');
    assert.equal(await page.inputValue('#fact-irs_ach_account'), '23401009');
    assert.equal(await page.locator('#agency-warnings').count(), 0);
    await snap(page, 'taxpay-returns-09-reset');
  } finally {
    await browser.close();
    await prog.stop();
  }
});
