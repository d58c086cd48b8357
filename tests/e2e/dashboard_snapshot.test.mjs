// The Dashboard's snapshot and its cash timeline in a real browser: a company with no payroll
// yet finishes three through the payroll pages (the third with overtime), then the Dashboard
// shows what each cost with its comparison, the overtime sentence and its item worth a look, the
// two charts with their spoken values, the table of numbers and the payrolls coming, the late one
// listed once, in the light and the dark theme.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, finalizePayroll, fromMenu, openNewPayroll } from './lib/program.mjs';
import { dayAfter, priorQuestionAsked, todayIso } from './lib/dates.mjs';

const PASSWORD = 'Willow-Harbor-Ember-Quartz-63';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// "3/7" for 2026-03-07, as the snapshot writes a date.
function short(iso) {
  const [, m, d] = iso.split('-');
  return `${Number(m)}/${Number(d)}`;
}

// A money text "$1,234.56" as a number.
function dollars(text) {
  return Number(text.replace(/[$,]/g, ''));
}

test('the Dashboard snapshot and cash timeline after three payrolls', { timeout: 300000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-dash-snapshot-', password: PASSWORD, env: ENV, args: ['--no-payrolls'],
  });
  const { page, prog, seeded } = walk;
  const [ann, ben] = seeded.employees;
  try {

    // Nothing finished yet: the card says what it will show.
    await page.goto(`${prog.base}/`);
    assert.match(await page.textContent('#dash-snapshot'), /After your first finished payroll/);
    assert.equal(await page.locator('svg.snap-chart').count(), 0);
    // New payroll asks this first, except in the first half of January, when it isn't asked.
    if (priorQuestionAsked(todayIso())) await submit(page, '#dash-prior-ask button:has-text("No")');
    else assert.equal(await page.locator('#dash-prior-ask button').count(), 0);

    // Three biweekly payrolls, each paid three days after its period: the last one six weeks
    // ago, so the next one is late and the one after it too.
    const today = todayIso();
    const ends = [-70, -56, -42].map((back) => dayAfter(today, back));
    const payDates = ends.map((end) => dayAfter(end, 3));
    const hours = [[80, 80], [80, 76], [90, 90]]; // Ann and Ben; the third with 10 h overtime each
    let ready = [];
    for (let i = 0; i < 3; i += 1) {
      await openNewPayroll(page);
      await page.fill('#period_start', dayAfter(ends[i], -13));
      await page.fill('#period_end', ends[i]);
      await page.fill('#pay_date', payDates[i]);
      await submit(page, 'button:has-text("Create")');
      assert.match(new URL(page.url()).pathname, /^\/payroll\/\d+$/, await flashText(page));
      const [a, b] = hours[i];
      await page.fill(`input[name=hours_wk1_${ann}]`, String(a / 2));
      await page.fill(`input[name=hours_wk2_${ann}]`, String(a / 2));
      await page.fill(`input[name=hours_wk1_${ben}]`, String(b / 2));
      await page.fill(`input[name=hours_wk2_${ben}]`, String(b / 2));
      await submit(page, 'button:has-text("2. Calculate & preview")');
      assert.match(await flashText(page), /Calculated\./);
      ready = (await page.locator('ul.ready li').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
      for (const box of await page.locator('input[name^=review_ack_]').all()) await box.check();
      await finalizePayroll(page);
      assert.match(await flashText(page), /Payroll finalized and locked\./);
    }
    // What the third payroll needs, as its page said before it was finalized.
    const cash = ready.map((t) => t.match(/OK: Have (\$[\d,]+\.\d\d) in the payroll account by the pay date \(net pay\); taxes and deductions to send later: (\$[\d,]+\.\d\d)\.$/)).find(Boolean);
    assert.ok(cash, ready.join('\n'));
    const [, payday, later] = cash;

    await fromMenu(page, 'Dashboard');
    const card = page.locator('#dash-snapshot');
    const text = (await card.textContent()).replace(/\s+/g, ' ');
    assert.match(text, new RegExp(`Last payroll \\$[\\d,]+ \\(${short(payDates[2])}\\), (\\d+% (higher|lower) than|about the same as) your 3-payroll average of \\$[\\d,]+\\.`));
    // 0, 0 and 20 overtime hours: 6.67 on average, and the last far above it.
    assert.match(text, /Overtime: 20 h \(\$[\d,]+\) last payroll, 6\.67 h average\./);
    assert.equal(await page.locator('.worth a[href="#dash-snapshot"]', { hasText: 'Overtime last payroll (20 h) was well above your average (6.67 h).' }).count(), 1);

    // The two charts: three bars each, oldest first, the labor chart with its average line.
    const charts = card.locator('svg.snap-chart');
    assert.equal(await charts.count(), 2);
    const labor = charts.nth(0);
    const overtime = charts.nth(1);
    assert.equal(await labor.getAttribute('role'), 'img');
    assert.equal(await labor.locator('path').count(), 3);
    assert.equal(await labor.locator('line[stroke-dasharray="4 3"]').count(), 1);
    assert.equal(await overtime.locator('line[stroke-dasharray]').count(), 0);
    // The overtime chart: two empty payrolls are hover targets only, the third a bar.
    assert.equal(await overtime.locator('rect[fill=transparent]').count(), 2);
    assert.equal(await overtime.locator('path').count(), 1);
    const said = await labor.getAttribute('aria-label');
    const m = said.match(/^Labor cost per payroll, last 3 payrolls, in dollars: (\d+\/\d+) (\$[\d,]+); (\d+\/\d+) (\$[\d,]+); (\d+\/\d+) (\$[\d,]+)\. Average (\$[\d,]+)\.$/);
    assert.ok(m, said);
    assert.deepEqual([m[1], m[3], m[5]], payDates.map(short));
    assert.equal(await overtime.getAttribute('aria-label'),
      `Overtime hours per payroll, last 3 payrolls: ${short(payDates[0])} 0 h; ${short(payDates[1])} 0 h; ${short(payDates[2])} 20 h.`);
    // The numbers table says the same as the chart.
    await card.locator('details summary').click();
    const rows = await card.locator('details tbody tr').evaluateAll(
      (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText.trim())));
    assert.equal(rows.length, 3);
    assert.deepEqual(rows.map((r) => r[1]), [m[2], m[4], m[6]]);
    assert.deepEqual(rows.map((r) => r[3]), ['0 h', '0 h', '20 h']);
    // The average is the three labor costs' (within a dollar: each is shown rounded).
    const avg = [m[2], m[4], m[6]].map(dollars).reduce((x, y) => x + y) / 3;
    assert.ok(Math.abs(avg - dollars(m[7])) <= 1, `${avg} against ${m[7]}`);
    await snap(page, 'dashboard-snapshot-01-card');

    // Cash needed soon: the next period was paid (by its schedule) four weeks ago and is late,
    // the one after it two weeks ago and is late too, each listed; then the period ending today
    // and those after it. Between them the tax payments of the finished payrolls.
    const rowsAll = await page.locator('#dash-cash tbody tr').evaluateAll(
      (trs) => trs.map((tr) => ({ cells: [...tr.cells].map((c) => c.innerText.trim()), late: tr.cells[0].classList.contains('late') })));
    // The payrolls' tax deposits are in it too, each with its amount, in date order.
    const taxes = rowsAll.filter((r) => !r.cells[1].startsWith('Payroll '));
    assert.ok(taxes.some((r) => /^Federal Form 941 deposit .*, (January|February|March|April|May|June|July|August|September|October|November|December) \d{4}$/.test(r.cells[1])),
      JSON.stringify(rowsAll));
    for (const r of taxes) assert.match(r.cells[2], /^\$[\d,]+\.\d{2}$/);
    const dates = rowsAll.map((r) => r.cells[0].replace(/^(\d{2})\/(\d{2})\/(\d{4})$/, '$3-$1-$2'));
    assert.deepEqual(dates, [...dates].sort());
    const timeline = rowsAll.filter((r) => r.cells[1].startsWith('Payroll '));
    const passed = timeline.filter((r) => r.late);
    assert.equal(passed.length, 2, JSON.stringify(rowsAll));
    const [first, missedToo] = passed;
    const second = timeline[passed.length];
    assert.deepEqual(timeline.slice(0, 2), passed, 'the passed pay dates come first');
    assert.equal(second.late, false);
    assert.match(first.cells[1], new RegExp(`^Payroll ${short(dayAfter(ends[2], 1))} – ${short(dayAfter(ends[2], 14))}$`));
    assert.match(missedToo.cells[1], new RegExp(`^Payroll ${short(dayAfter(ends[2], 15))} – ${short(dayAfter(ends[2], 28))}$`));
    assert.match(second.cells[1], new RegExp(`^Payroll ${short(dayAfter(ends[2], 29))} – ${short(dayAfter(ends[2], 42))}$`));
    // Estimated from the third payroll: the cash it needed by its payday, and its later money
    // in whole dollars.
    const laterWhole = Math.round(dollars(later)).toLocaleString('en-US');
    for (const row of timeline) assert.equal(row.cells[2], `about ${payday}`);
    for (const row of passed)
      assert.equal(row.cells[3], `Pay date passed; not run yet. Estimated from the ${short(payDates[2])} payroll. Plus about $${laterWhole} in taxes and deductions later.`);
    assert.equal(second.cells[3], `Estimated from the ${short(payDates[2])} payroll. Plus about $${laterWhole} in taxes and deductions later.`);
    // The pay dates passed with no payroll made for them: worth a look, every one named, said as
    // it is (no payroll exists to be "not finalized"), linking to the list.
    assert.equal(await page.locator('.worth a[href="#dash-cash"]', { hasText: `No payroll was made for the 2 pay dates ${first.cells[0]} and ${missedToo.cells[0]}, which have passed.` }).count(), 1);
    assert.equal(await page.locator('.worth a', { hasText: 'not finalized' }).count(), 0);
    await page.locator('#dash-cash').scrollIntoViewIfNeeded();
    await snap(page, 'dashboard-snapshot-02-page');
    await page.checkAccessibility();

    // The dark theme (the program follows the computer's): the charts draw in the page's own
    // text colour, so they change with it.
    const lightInk = await labor.evaluate((svg) => getComputedStyle(svg).color);
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.reload();
    const ink = await labor.evaluate((svg) => getComputedStyle(svg).color);
    assert.equal(ink, await card.evaluate((el) => getComputedStyle(el).color));
    assert.notEqual(ink, lightInk);
    await snap(page, 'dashboard-snapshot-03-dark');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
