// The time bank in a real browser: turned on in Company Setup, a salaried employee set to save
// four hours a paycheck from a signed form, the payroll calculated and finalized, and the
// employee's card showing what went in at the salary's hourly rate, with the paycheck in its
// history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, finalizePayroll, openFolds, fromMenu, openEmployee, openPayroll } from './lib/program.mjs';

const PASSWORD = 'Walnut-Harbor-Lantern-Quill-41';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

async function cardText(page) {
  return (await page.locator('section[aria-labelledby=tbank-title]').innerText()).replace(/\s+/g, ' ').trim();
}

async function snapCard(page, name) {
  await snap(page, name);
  await page.locator('section[aria-labelledby=tbank-title]')
    .screenshot({ path: join(ARTIFACTS, `${name}-card.png`) });
}

test('the time bank from Company Setup to the employee card', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-time-bank-', password: PASSWORD, env: ENV, viewport: { width: 1200, height: 900 },
  });
  const { page, seeded } = walk;
  const cara = seeded.employees[2];
  try {

    await fromMenu(page, 'Company Setup');
    await page.click('#fold-features > summary');
    await page.check('#f_feature_time_bank');
    await submit(page, 'button:has-text("Save company settings")');
    assert.match(await flashText(page), /Company settings saved\./);

    // Cara is paid 2,400.00 every two weeks for 40 hours a week: 62,400 / 52 / 40 = 30.00 an
    // hour, so four hours put in are 120.00.
    await openEmployee(page, cara);
    await page.selectOption('select[name=tb_mode]', 'hours');
    await page.fill('input[name=tb_per_check]', '4');
    await page.fill('input[name=tb_consent_date]', '2024-01-08');
    await submit(page, 'button:has-text("Save employee")');
    await openEmployee(page, cara);
    assert.equal(await cardText(page),
      'Time bank In the bank: $0.00. Pay goes into the bank on each paycheck. Hours are figured ' +
      'at $30.00 an hour.');
    await snapCard(page, 'time-bank-01-saving');

    await openPayroll(page, seeded.run_id);
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    const row = (await page.locator('#time-bank tbody tr').filter({ hasText: 'Cara Cole' }).innerText())
      .replace(/\s+/g, ' ');
    assert.match(row, /120/, row);
    await page.locator('#time-bank').screenshot({ path: join(ARTIFACTS, 'time-bank-02-payroll-card.png') });
    for (const box of await page.locator('input[name^=review_ack_]').all())
      await box.check();
    await finalizePayroll(page);
    assert.match(await flashText(page), /Payroll finalized and locked\./);

    await openEmployee(page, cara);
    const card = await cardText(page);
    assert.match(card, /^Time bank In the bank: \$120\.00 \(about 4 hours\)\. Pay goes into the bank on each paycheck\. Hours are figured at \$30\.00 an hour\. Paychecks that moved money Pay date Put in Paid out Balance \d\d\/\d\d\/\d{4} \$120\.00 \(4 h\) \$120\.00$/, card);
    await snapCard(page, 'time-bank-03-after-the-payroll');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
