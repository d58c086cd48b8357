// The check of earlier pay, walked only by clicking from the Dashboard: the owner says the
// company paid people before Tallyworth, types one employee's first quarter (a social security
// tax that isn't 6.2% of the wages asks for a confirmation first), checks the year's figures
// with that quarter and its points, confirms them and sees the Dashboard's reminder go; one cent
// changed afterwards brings the reminder back and the check page says the figures changed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText } from './lib/program.mjs';
import { clockNow, onDay } from './lib/dates.mjs';

// A day in May: the Dashboard asks about pay before Tallyworth only from January 16, and the
// first quarter typed has ended.
onDay('2026-05-12T10:00:00');

const PASSWORD = 'Harbor-Thistle-Copper-Lantern-64';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

async function menu(page, label) {
  await submit(page, `nav.mainnav a:text-is("${label}")`);
}

// Saves the employee's pay-before form, ticking the confirmation its warnings ask for; answers
// the warnings shown.
async function saveConfirmed(page) {
  await submit(page, 'button:has-text("Save pay before Tallyworth")');
  const warnings = await page.locator('.card.note li').allTextContents();
  await page.check('#confirm-warnings');
  await submit(page, 'button:has-text("Save pay before Tallyworth")');
  return warnings;
}

test('the check of earlier pay, reached from the Dashboard', { timeout: 300000 }, async () => {
  const now = clockNow();
  const walk = await startSignedIn({
    prefix: 'tw-e2e-earlier-check-', password: PASSWORD, env: ENV, args: ['--no-payrolls'], viewport: { width: 1400, height: 900 },
  });
  const { page, seeded } = walk;
  const year = now.getFullYear();
  const [ann] = seeded.employees;
  try {
    assert.equal(new URL(page.url()).pathname, '/');

    // "Did you pay employees this year before Tallyworth?" Yes; then back to the Dashboard.
    await submit(page, '#dash-prior-ask button:has-text("Yes")');
    await menu(page, 'Dashboard');
    assert.equal(await page.locator('#dash-recon').isVisible(), true, 'the reminder to check');
    await snap(page, 'earlier-check-01-dashboard');
    await page.checkAccessibility();

    // The steps card leads to the first employee still without earlier pay.
    await submit(page, '#dash-prior-steps a:has-text("Type it for Ann Able")');
    assert.equal(new URL(page.url()).pathname, `/employees/${ann}/prior`);
    await page.fill('input[name=gross_1]', '10000');
    await page.fill('input[name=fit_1]', '1000');
    await page.fill('input[name=ss_1]', '650');
    await page.fill('input[name=medicare_1]', '145');
    await page.fill('input[name=mi_tax_1]', '425');
    await page.fill('input[name=through_date_1]', `${year}-01-20`);
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    const asked = await page.locator('.card.note li').allTextContents();
    assert.deepEqual(asked, ['Quarter 1: Social security withheld is not 6.2% of social security wages ($620.00); please double-check.']);
    assert.equal(await page.inputValue('input[name=ss_1]'), '650');
    await snap(page, 'earlier-check-02-warning');
    await page.check('#confirm-warnings');
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    assert.match(await flashText(page),
      new RegExp(`Pay before Tallyworth saved for ${year}, with the figures you confirmed\\.`));

    // The Dashboard's reminder opens the check of the year: Ann with her quarter and its point,
    // the two others as missing.
    await menu(page, 'Dashboard');
    await submit(page, '#dash-recon a:has-text("Check earlier pay")');
    assert.equal(new URL(page.url()).pathname, '/employees/prior-check');
    assert.match(await page.textContent('h1'), new RegExp(`Check earlier pay for ${year}`));
    const annRow = page.locator('tbody tr:has(th a:text-is("Ann Able"))');
    assert.equal(await annRow.locator('td').nth(1).innerText(), 'Q1');
    assert.match(await annRow.innerText(), /10,000\.00/);
    assert.equal(await annRow.locator('td').last().innerText(), '1 point to check');
    const point = (name) => page.locator(`section.points li:has(> a:text-is("${name}"))`).innerText();
    assert.match(await point('Ann Able'), /\(\$620\.00\)/);
    for (const name of ['Ben Baker', 'Cara Cole']) {
      assert.equal(await page.locator(`tbody tr:has(th a:text-is("${name}")) td`).last().innerText(), 'Missing');
      assert.match(await point(name), /Missing: no pay before Tallyworth entered/);
    }
    assert.match(await page.textContent('.prior-check'), /Not confirmed yet\./);
    assert.match(await page.textContent('.prior-check'), /Points to check below: 3\./);
    await snap(page, 'earlier-check-03-check');
    await page.checkAccessibility();

    await submit(page, 'button:has-text("These figures match my old system")');
    assert.match(await flashText(page),
      new RegExp(`Thank you: the pay before Tallyworth for ${year} is marked as matching your old system\\.`));
    assert.match(await page.textContent('.prior-check'), /Confirmed as matching the old system on .* by owner\./);
    await snap(page, 'earlier-check-04-confirmed');

    // The reminder is gone from the Dashboard.
    await menu(page, 'Dashboard');
    assert.equal(await page.locator('#dash-recon').isVisible(), false, 'no reminder once confirmed');
    await snap(page, 'earlier-check-05-dashboard-confirmed');

    // One cent more on Ann's quarter, from her name on the check page.
    await submit(page, '#dash-prior-steps a:has-text("Check earlier pay")');
    await submit(page, 'tbody th a:text-is("Ann Able")');
    assert.equal(new URL(page.url()).pathname, `/employees/${ann}/prior`);
    assert.equal(await page.inputValue('input[name=gross_1]'), '10000.00');
    await page.fill('input[name=gross_1]', '10000.01');
    const again = await saveConfirmed(page);
    assert.match(again.join('\n'), /\(\$620\.00\)/);
    assert.match(await flashText(page), /Pay before Tallyworth saved/);

    await menu(page, 'Dashboard');
    assert.match(await page.textContent('#dash-recon'), new RegExp(`Earlier pay of ${year} changed after you checked it\\.`));
    await snap(page, 'earlier-check-06-dashboard-changed');
    await submit(page, '#dash-recon a:has-text("Check earlier pay")');
    assert.match(await page.textContent('.prior-check'),
      /Confirmed on .*, but the figures have changed since then: check them again\./);
    assert.match(await page.locator('tbody tr:has(th a:text-is("Ann Able"))').innerText(), /10,000\.01/);
    await snap(page, 'earlier-check-07-changed');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
