// A quarter wholly before Tallyworth, walked by clicking from the Dashboard: the company's first
// payrolls were in April, and the owner types one employee's first quarter as earlier pay; Tax
// payments lists the first quarter's payments as the earlier provider's to file and pay (its UIA
// owes nothing here and is not overdue), names those periods above the list, and keeps the second
// quarter Tallyworth's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, fromMenu } from './lib/program.mjs';
import { clockNow, onDay } from './lib/dates.mjs';

// A day in May: the first quarter's UIA report was due 04/27. The seeding pays three payrolls 39,
// 25 and 11 days back: 04/03, 04/17 and 05/01.
onDay('2026-05-12T10:00:00');

const PASSWORD = 'Harbor-Thistle-Copper-Lantern-64';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('a quarter wholly before Tallyworth is the earlier provider\'s on Tax payments', { timeout: 300000 }, async () => {
  const now = clockNow();
  const walk = await startSignedIn({
    prefix: 'tw-e2e-taxpay-earlier-provider-', password: PASSWORD, env: ENV, viewport: { width: 1400, height: 900 },
  });
  const { page, seeded } = walk;
  const year = now.getFullYear();
  const [ann] = seeded.employees;
  try {
    await submit(page, '#dash-prior-ask button:has-text("Yes")');
    await fromMenu(page, 'Dashboard');
    await submit(page, '#dash-prior-steps a:has-text("Type it for Ann Able")');
    assert.equal(new URL(page.url()).pathname, `/employees/${ann}/prior`);
    const quarter = async (q, through, gross) => {
      await page.fill(`input[name=gross_${q}]`, gross);
      await page.fill(`input[name=fit_${q}]`, '100');
      await page.fill(`input[name=mi_tax_${q}]`, '40');
      await page.fill(`input[name=through_date_${q}]`, through);
    };
    await quarter(1, `${year}-03-31`, '4000');
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    if (await page.locator('#confirm-warnings').count()) {
      await page.check('#confirm-warnings');
      await submit(page, 'button:has-text("Save pay before Tallyworth")');
    }
    assert.match(await flashText(page), /Pay before Tallyworth saved/);

    await fromMenu(page, 'Tax payments');
    assert.equal(await page.locator('h1').innerText(), `Tax payments ${year}`);
    // The first quarter's UIA: 4,000.00 x 2.7% = 108.00 on its report, none of it owed here.
    // (Before, it was listed as $108.00 owed and overdue.)
    const uia = page.locator('#ach-form tbody tr', { hasText: `Michigan UIA` }).filter({ hasText: `Q1 ${year}` });
    assert.equal(await uia.count(), 1);
    const row = await uia.innerText();
    assert.match(row, /\$108\.00/);
    assert.match(row, /earlier provider's/);
    assert.doesNotMatch(row, /overdue/);
    assert.match(row, new RegExp(`Q1 ${year} holds pay before Tallyworth and none of Tallyworth's own paychecks: your earlier provider files and pays it, so nothing is owed here\\.`));
    assert.equal(await uia.locator('input[type=checkbox]').count(), 0, 'nothing to put in a bank file');
    // The periods are named above the list; the second quarter is not among them.
    const named = await page.locator('#earlier-periods').innerText();
    assert.match(named, /your earlier provider files their returns and pays them/);
    assert.match(named, new RegExp(`Michigan UIA unemployment tax: Q1 ${year}`));
    assert.match(named, /Michigan income tax withheld: /);
    assert.doesNotMatch(named, /April|Q2/);
    const q2 = page.locator('#ach-form tbody tr', { hasText: 'Michigan UIA' }).filter({ hasText: `Q2 ${year}` });
    assert.equal(await q2.count(), 1);
    assert.doesNotMatch(await q2.innerText(), /earlier provider's/);
    // Nothing of the first quarter is overdue, here or on the Dashboard.
    if (await page.locator('#rem-h').count())
      assert.doesNotMatch(await page.locator('section[aria-labelledby=rem-h]').innerText(), new RegExp(`Q1 ${year}|(January|February|March) ${year}`));
    await snap(page, 'taxpay-earlier-provider-01-list');
    await page.checkAccessibility();
    await fromMenu(page, 'Dashboard');
    assert.doesNotMatch(await page.locator('main').innerText(), new RegExp(`UIA[^\\n]*Q1 ${year}[^\\n]*overdue`, 'i'));
  } finally {
    await walk.close();
  }
});
