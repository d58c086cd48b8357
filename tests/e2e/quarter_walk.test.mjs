// An owner's quarter, walked only by clicking from the Dashboard as a person would: the W-2
// pages from Reports, the waiting time off, the built-in clock from the Time clock menu, the
// check paper on Company Setup and its short first path, the new-employee form's buttons, a
// draft payroll's next step and the taxes of its preview, the leave report's date box and the
// Dashboard's backup and quarter cards. No page is reached by a typed address after signing in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText } from './lib/program.mjs';

const PASSWORD = 'Quarry-Lantern-Meadow-Signal-28';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Clicks an entry of the menu at the top and waits for its page.
async function menu(page, label) {
  await submit(page, `nav.mainnav a:text-is("${label}")`);
}

async function pageHeight(page) {
  return page.evaluate(() => document.documentElement.scrollHeight);
}

test('an owner walks the quarter by clicking from the Dashboard', { timeout: 480000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-quarter-', password: PASSWORD, env: ENV, viewport: { width: 1200, height: 860 },
  });
  const { page } = walk;
  try {
    assert.equal(new URL(page.url()).pathname, '/');
    // The quarter card names the quarter whose figures it shows.
    assert.match(await page.textContent('#dash-quarter'), /Quarter [1-4], 20\d\d|quarter/i);
    await snap(page, 'quarter-00-dashboard');

    // Reports > Year end: W-2s > the W-2 file page, with its year choice and the submitter's
    // details asked before its button.
    await menu(page, 'Reports');
    const yearEnd = page.locator('#year-end-w2');
    assert.equal(await yearEnd.count(), 1);
    await submit(page, '#year-end-w2 button:has-text("W-2 file for SSA and copies")');
    assert.equal(new URL(page.url()).pathname, '/reports/w2-file');
    assert.equal(await page.locator('#w2-year').count(), 1);
    const before = await page.evaluate(() => {
      const button = document.querySelector('button[value=efw2]');
      const boxes = [...document.querySelectorAll('input[required]')];
      return boxes.length > 0 && boxes.every(
        (b) => b.compareDocumentPosition(button) & Node.DOCUMENT_POSITION_FOLLOWING);
    });
    assert.ok(before, 'the submitter details come before the EFW2 button');
    await snap(page, 'quarter-01-w2-file');

    // Reports > the leave report with a date that isn't one: a sentence beside its box.
    await menu(page, 'Reports');
    const asOf = page.locator('input[name=as_of]').first();
    await asOf.evaluate((el) => { el.type = 'text'; });
    await asOf.fill('abc');
    await submit(page, 'form:has(input[name=as_of]) button:has-text("Open")');
    assert.equal(new URL(page.url()).pathname, '/reports/');
    assert.match(await page.locator('.field-error[id^=asof-]').innerText(), /date/i);
    await snap(page, 'quarter-02-leave-date');

    // Time off opens on every request waiting, with their count.
    await menu(page, 'Time off');
    assert.match(await page.textContent('#waiting-count'), /wait/);
    await snap(page, 'quarter-03-time-off');

    // Time clock > Built-in time clock: a switch that says what it does.
    await menu(page, 'Time clock');
    await submit(page, 'nav.tc-menu a:has-text("Built-in time clock")');
    assert.equal(await page.locator('label[for=f_clock_on]').innerText(), 'Turn the time clock on');
    await snap(page, 'quarter-04-builtin-clock');

    // Company Setup: a short first path with the rest folded, and the check paper asked plainly.
    await menu(page, 'Company Setup');
    assert.ok(await pageHeight(page) < 2500, 'Company Setup opens folded');
    assert.equal((await page.locator('#check-stock legend').textContent()).trim(), 'Which paper do the checks print on?');
    await snap(page, 'quarter-05-company-setup');

    // Employees > New employee: Add employee at the top, and Save and add another.
    await menu(page, 'Employees');
    await submit(page, 'a.button:text-is("New employee")');
    assert.ok(await pageHeight(page) < 2500, 'New employee opens folded');
    assert.equal(await page.locator('#employee-form button[type=submit]').first().textContent(), 'Add employee');
    assert.ok(await page.locator('#employee-form button:has-text("Save and add another")').count() > 0);
    await snap(page, 'quarter-06-new-employee');

    // A draft payroll from the Dashboard: the next step is a hint, not a stop, and the preview
    // shows each tax.
    await menu(page, 'Dashboard');
    await submit(page, '#dash-payrolls ul a');
    assert.match(new URL(page.url()).pathname, /^\/payroll\/\d+/);
    assert.equal(await page.locator('.ready .state-stop:has-text("Next")').count(), 0);
    assert.ok(await page.locator('.ready .state-hint').count() > 0);
    await submit(page, 'button:has-text("2. Calculate & preview")');
    for (const head of ['Federal', 'Social security', 'Medicare', 'Michigan'])
      assert.equal(await page.locator(`table th:text-is("${head}")`).count() > 0, true, head);
    await snap(page, 'quarter-07-preview');

    // Tax payments from the menu answer with their page.
    await menu(page, 'Tax payments');
    assert.equal(new URL(page.url()).pathname.startsWith('/tax-payments'), true);
    await snap(page, 'quarter-08-tax-payments');

    assert.equal(await flashText(page).then((t) => /error/i.test(t)), false);
  } finally {
    await walk.close();
  }
});
