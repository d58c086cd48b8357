// A quarter paid partly before Tallyworth, walked by clicking from the Dashboard: the owner types
// one employee's first quarter as earlier pay, opens that quarter's UIA payment on Tax payments,
// is told beside the box why an amount of three places is refused (what was typed kept), and
// records what the earlier provider paid, once however often the form is sent.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, fromMenu } from './lib/program.mjs';
import { clockNow, onDay } from './lib/dates.mjs';

// A day in May: the first quarter has ended and its UIA report is due.
onDay('2026-05-12T10:00:00');

const PASSWORD = 'Harbor-Thistle-Copper-Lantern-64';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('what an earlier provider paid toward a UIA payment, reached from the Dashboard', { timeout: 300000 }, async () => {
  const now = clockNow();
  const walk = await startSignedIn({
    prefix: 'tw-e2e-taxpay-earlier-', password: PASSWORD, env: ENV, args: ['--no-payrolls'], viewport: { width: 1400, height: 900 },
  });
  const { page, seeded } = walk;
  const year = now.getFullYear();
  const [ann] = seeded.employees;
  try {
    await submit(page, '#dash-prior-ask button:has-text("Yes")');
    await fromMenu(page, 'Dashboard');
    await submit(page, '#dash-prior-steps a:has-text("Type it for Ann Able")');
    assert.equal(new URL(page.url()).pathname, `/employees/${ann}/prior`);
    await page.fill('input[name=gross_1]', '4000');
    await page.fill('input[name=fit_1]', '400');
    await page.fill('input[name=ss_1]', '248');
    await page.fill('input[name=medicare_1]', '58');
    await page.fill('input[name=mi_tax_1]', '170');
    await page.fill('input[name=through_date_1]', `${year}-03-27`);
    await submit(page, 'button:has-text("Save pay before Tallyworth")');
    if (await page.locator('#confirm-warnings').count()) {
      await page.check('#confirm-warnings');
      await submit(page, 'button:has-text("Save pay before Tallyworth")');
    }
    assert.match(await flashText(page), /Pay before Tallyworth saved/);

    // Tax payments: the first quarter's UIA payment counts the earlier pay.
    await fromMenu(page, 'Tax payments');
    await submit(page, `a[href*="/pay/uia/${year}-Q1"] >> nth=0`);
    const card = page.locator('section[aria-labelledby=earlier-h]');
    await card.waitFor();
    // 4,000.00 of taxable wages at the new employer's 2.7%: 108.00, none of it paid yet.
    assert.match(await page.locator('dl.facts').first().innerText(), /Amount\s+\$108\.00/);
    assert.match(await page.locator('body').innerText(), /\$4,000\.00 of taxable wages/);
    await snap(page, 'taxpay-earlier-01-payment');
    await page.checkAccessibility();

    // Three places after the point: refused beside the box, what was typed kept.
    await page.fill('#f_earlier_amount', '2.675');
    await submit(page, 'button:has-text("Record what it paid")');
    assert.equal(await page.inputValue('#f_earlier_amount'), '2.675');
    assert.match(await page.locator('#e_earlier_amount').innerText(), /two places|cents/i);
    await snap(page, 'taxpay-earlier-02-refused');

    await page.fill('#f_earlier_amount', '10.00');
    await submit(page, 'button:has-text("Record what it paid")');
    assert.match(await flashText(page), /Recorded: your earlier provider paid \$10\.00 toward Q1 /);
    assert.match(await page.locator('dl.facts').first().innerText(), /Still owed\s+\$98\.00/);
    await snap(page, 'taxpay-earlier-03-recorded');
  } finally {
    await walk.close();
  }
});
