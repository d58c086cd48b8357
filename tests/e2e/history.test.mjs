// The change history in a real browser: every change of the seeded company newest first, the
// bank number only by its last four, the list filtered by employee, a refused date with its
// sentence beside the box, and the CSV of the filtered rows with the formula guard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, openSetup } from './lib/program.mjs';

const PASSWORD = 'Juniper-Ledger-Harbor-Quill-42';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

async function kinds(page) {
  return page.locator('.history-page tbody tr td:nth-child(3)').allInnerTexts();
}

test('the change history filtered by employee in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-history-', password: PASSWORD, env: ENV, args: ['--history'],
  });
  const { page, prog, seeded } = walk;
  try {

    const first = await openSetup(page, 'Change history');
    assert.equal(first.status(), 200, 'the list answers');
    assert.deepEqual(await kinds(page), [
      'Employee details', 'W-4 and MI-W4', 'Deductions', 'Bank accounts', 'Pay rate and pay type',
    ]);
    assert.match(await page.textContent('#history-count'), /5 matching changes/);
    const html = await page.content();
    assert.ok(!html.includes('000123456789') && !html.includes('000123456780'), 'no full number');
    assert.match(html, /\u2022\u2022\u20226789/, 'the account shown as its last 4');
    await snap(page, 'history-01-all');

    await page.selectOption('#f_hist_employee', String(seeded.ben));
    await submit(page, '.history-page form.filters button[type=submit]');
    assert.deepEqual(await kinds(page), ['W-4 and MI-W4', 'Bank accounts']);
    assert.match(await page.textContent('#history-count'), /2 matching changes/);
    assert.ok(page.url().includes(`hist_employee=${seeded.ben}`), page.url());
    await snap(page, 'history-02-ben');

    // The download carries the filter in force.
    const href = await page.getAttribute('a:has-text("Download these as CSV")', 'href');
    const file = await page.request.get(`${prog.base}${href}`);
    assert.equal(file.status(), 200);
    assert.equal(file.headers()['content-disposition'], 'attachment; filename=change-history.csv');
    assert.equal(file.headers()['cache-control'], 'no-store');
    const lines = (await file.text()).split('\r\n');
    assert.equal(lines[0], 'When,Signed in,Windows user,Kind,Employee,What,Field,Old value,New value,Note');
    assert.equal(lines.length, 4, 'header, two rows, and the end of the last');
    assert.ok(lines[1].startsWith('2026-03-09 08:45:12,owner,pat,W-4 and MI-W4,"Baker, Ben"'), lines[1]);

    // Every change, by the download link of the list with the filters cleared.
    await submit(page, 'a:has-text("Clear the filters")');
    const allHref = await page.getAttribute('a:has-text("Download these as CSV")', 'href');
    const all = await (await page.request.get(`${prog.base}${allHref}`)).text();
    assert.ok(all.includes(",'=2+3,"), 'a note typed as a formula stays text');

    // A day the calendar lacks, typed as a browser without a date picker takes it, is refused
    // beside its box; the list is shown without it.
    await page.locator('#f_hist_from').evaluate((box) => { box.type = 'text'; box.value = '2026-02-30'; });
    await page.selectOption('#f_hist_employee', String(seeded.ann));
    await submit(page, '.filters button:has-text("Show")');
    const why = page.locator('#why_hist_from');
    assert.match(
      await why.innerText(),
      /^From is not a day on the calendar; check the month and day\. The list is shown without this limit\.$/,
    );
    assert.equal(await page.getAttribute('#f_hist_from', 'aria-describedby'), 'why_hist_from');
    assert.deepEqual(await kinds(page), ['Employee details', 'Deductions', 'Pay rate and pay type']);
    await snap(page, 'history-03-refused-date');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
