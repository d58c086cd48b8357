// The Dashboard in a real browser: a company with finished payrolls shows its snapshot chart,
// the cash needed soon and the question about pay before Tallyworth, which is answered there;
// its tax-table reminder is snoozed from it; a company just added shows the Dashboard of a new
// company, whose Getting started list is hidden from it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, signIn, fromMenu } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { dayAfter, priorQuestionAsked, todayIso } from './lib/dates.mjs';

const PASSWORD = 'Meadow-Tinder-Copper-Atlas-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const SEED = process.env.TW_E2E_SEED || join(process.env.TW_BUILD_DIR || 'build/test', 'tw_e2e_seed');

test('the Dashboard in a browser', { timeout: 240000 }, async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'tw-e2e-dashboard-'));
  execFileSync(SEED, [dataDir, PASSWORD, '--newer-table-reminder'], {
    env: { ...process.env, ...ENV, PAYROLL_DATA_DIR: dataDir },
  });
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // The seeded company: three finished payrolls and a draft.
    const res = await page.goto(`${prog.base}/`);
    assert.equal(res.status(), 200);
    assert.equal(res.headers()['cache-control'], 'no-store');
    assert.equal(res.headers()['x-frame-options'], 'DENY');
    // Every form that posts carries the session's form token.
    const tokens = await page.locator('form[method=post]').evaluateAll((forms) =>
      forms.map((f) => f.querySelector('input[type=hidden][name=csrf_token]')?.value || ''));
    assert.ok(tokens.length >= 3, `${tokens.length} forms`);
    for (const t of tokens) assert.match(t, /^[\w-]{20,}$/);
    const body = await page.textContent('body');
    // The seeded payrolls end 6, 4 and 2 weeks ago, each paid 3 days later.
    const question = /Did you pay employees this year before Tallyworth\?/;
    const asked = priorQuestionAsked(todayIso(), dayAfter(todayIso(), -39));
    if (asked) assert.match(body, question);
    else assert.doesNotMatch(body, question);
    assert.match(body, /Last payroll \$[\d,]+ \(\d+\/\d+\), .* your 3-payroll average of \$[\d,]+\./);
    assert.match(body, /No overtime in the last 3 payrolls\./);
    assert.equal(await page.locator('#dash-snapshot svg.snap-chart').count(), 1);
    assert.equal(await page.locator('#dash-snapshot svg.snap-chart path').count(), 3);
    assert.match(await page.getAttribute('#dash-snapshot svg.snap-chart', 'aria-label'),
      /^Labor cost per payroll, last 3 payrolls, in dollars: /);
    // The draft is in the cash needed soon, with its estimate note.
    assert.match(await page.textContent('#dash-cash'), /Payroll \d+\/\d+ – \d+\/\d+/);
    assert.match(await page.textContent('#dash-figures'), /Gross pay/);
    assert.match(await page.textContent('#dash-backup'), /No backup has been made yet\./);
    for (const id of ['dash-snapshot', 'dash-cash', 'dash-taxpay', 'dash-returns', 'dash-owner-est',
      'dash-lookback', 'dash-backup', 'dash-prior-ask', 'dash-prior-missing', 'dash-recon',
      'dash-sick-left', 'dash-w4-exempt', 'dash-holidays']) {
      assert.equal(await page.locator(`#${id}`).count(), 1, id);
    }
    // Worth a look: the question and the backup, each linking to its card.
    assert.equal(await page.locator('.worth a[href="#dash-prior-ask"]').count(), asked ? 1 : 0);
    assert.equal(await page.locator('.worth a[href="#dash-backup"]').count(), 1);
    await snap(page, 'dashboard-01-payrolls');
    await page.checkAccessibility();

    // The tax-table reminder is snoozed from the Dashboard and goes for a week.
    const reminder = /A newer tax table is available from your update source: 2031 v2031\.1\./;
    assert.match(await page.textContent('.dash'), reminder);
    await submit(page, 'form.snooze button');
    assert.equal(new URL(page.url()).pathname, '/');
    assert.match(await flashText(page), /Reminder snoozed for 7 days\./);
    assert.doesNotMatch(await page.textContent('.dash'), reminder);
    assert.equal(await page.locator('form.snooze').count(), 0);
    await snap(page, 'dashboard-02-snoozed');

    // Answered "No": the question goes.
    if (asked) {
      await submit(page, '#dash-prior-ask button:has-text("No")');
      assert.equal(new URL(page.url()).pathname, '/');
      assert.match(await flashText(page),
        /OK: Tallyworth has all of this year's pay\. You can change this in Company Setup > 4\. Taxes\./);
      assert.doesNotMatch(await page.textContent('body'), question);
      assert.equal(await page.locator('.worth a[href="#dash-prior-ask"]').count(), 0);
      await snap(page, 'dashboard-03-answered');
      await page.checkAccessibility();
    }

    // A company just added, when the Companies page is there to add one.
    const companies = await fromMenu(page, 'Companies');
    if (companies.status() === 200 && await page.locator('input[name=name]').count() > 0) {
      await page.fill('input[name=name]', 'Birch Bakery');
      await submit(page, 'form:has(input[name=name]) button[type=submit]');
      await fromMenu(page, 'Dashboard');
      const fresh = await page.textContent('body');
      assert.match(fresh, /After your first finished payroll/);
      assert.match(fresh, /No payrolls yet\./);
      assert.equal(await page.locator('svg.snap-chart').count(), 0);
      if (priorQuestionAsked(todayIso())) assert.match(fresh, question);
      else assert.doesNotMatch(fresh, question);
      assert.equal(await page.locator('#dash-start').count(), 1);
      await snap(page, 'dashboard-04-new-company');
      await page.checkAccessibility();

      // Hidden for good from the Dashboard.
      await submit(page, '#dash-start button:has-text("Hide this list")');
      assert.equal(new URL(page.url()).pathname, '/');
      assert.match(await flashText(page),
        /The Getting started list is hidden\. The same steps are in Help > User's Manual \(Quick-start checklist\)\./);
      assert.equal(await page.locator('#dash-start').count(), 0);
      await snap(page, 'dashboard-05-list-hidden');
      await page.reload();
      assert.equal(await page.locator('#dash-start').count(), 0);
    }
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
