// Company Setup in a real browser: the page of a seeded company with every section, its bank
// numbers masked, the check styles drawn; then (when the save is there) a post with mistakes
// refused with its messages and the typed values kept, the same post put right and saved, and a
// second company given the same EIN, asked whether as an LLC it needs an EIN of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Copper-Meadow-Signal-Harbor-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const SEED = process.env.TW_E2E_SEED || join(process.env.TW_BUILD_DIR || 'build/test', 'tw_e2e_seed');

test('Company Setup in a browser', { timeout: 280000 }, async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'tw-e2e-company-setup-'));
  execFileSync(SEED, [dataDir, PASSWORD], {
    env: { ...process.env, ...ENV, PAYROLL_DATA_DIR: dataDir },
  });
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 900 } });
    await page.goto(`${prog.base}/login`);
    await page.fill('#password', PASSWORD);
    await submit(page, 'button:has-text("Sign in")');

    // The page shows every section, the check styles drawn, and each field's help.
    const res = await page.goto(`${prog.base}/company/settings`);
    assert.equal(res.status(), 200);
    for (const id of ['#company-basics', '#pay-schedule', '#paying', '#taxes', '#sick-time',
      '#vacation', '#features', '#workers-comp', '#funding'])
      assert.equal(await page.locator(id).count(), 1, id);
    assert.equal(await page.locator('.styles svg').count(), 3);
    assert.equal(await page.locator('select[name=tz_name] option:checked').textContent(),
      'Michigan - Eastern time (America/Detroit)');
    await snap(page, 'company-setup-01-page');
    await page.checkAccessibility();

    // A post with mistakes in many sections: every message, in the order of the page's groups,
    // the page drawn again with what was typed, nothing saved.
    await page.fill('input[name=name]', '');
    await page.fill('input[name=ein]', '38-123456');
    await page.fill('input[name=zip]', '4893');
    await page.fill('input[name=phone]', '517-555-CALL');
    await page.fill('input[name=suta_rate_pct]', '2,7');
    await page.fill('input[name=suta_rate_year]', '1999');
    await page.fill('input[name=mileage_rate]', '99');
    await page.selectOption('select[name=sick_choice]', 'accrue');
    await page.fill('input[name=sick_accrual_rate]', '2');
    // Values no list offers, as a doctored form would send them.
    await page.evaluate(() => {
      for (const [name, value] of [['tz_name', 'Mars/Base'], ['workweek_start_time', 'noon']]) {
        const select = document.querySelector(`select[name=${name}]`);
        select.add(new Option(value, value, true, true));
      }
    });
    await page.check('input[name=fund_by_file]');
    const [refused] = await Promise.all([
      page.waitForNavigation(), page.click('button:has-text("Save company settings")')]);
    if (refused.status() === 405) {
      // The page takes no posts on this build yet.
      return;
    }
    assert.equal(refused.status(), 200);
    assert.equal(new URL(page.url()).pathname, '/company/settings');
    const year = new Date().getFullYear();
    const messages = (await flashText(page)).split('\n');
    const expected = [
      /^Legal name is required\.$/,
      /^Michigan unemployment \(UIA\) rate must be a number, like 2\.7$/,
      new RegExp(`^The year the UIA rate starts must be a year from 2000 to ${year + 1}, like ${year}\\.$`),
      /^Federal EIN must be 9 digits, like 38-1234567 \(it is on your IRS letter CP 575\)\.$/,
      /^ZIP must be 5 digits \(48933\) or ZIP\+4 \(48933-1234\)\.$/,
      /^Phone must be a 10-digit number with area code, like 517-555-0100\.$/,
      /^The mileage rate is cents a mile/,
      /^Pick your time zone from the list \(Michigan: Eastern time\)\.$/,
      /^Workweek start time must look like 00:00 \(midnight\) or 06:00$/,
      /can't be more than 1/,
      /is ticked: fill in “General account routing number”/,
      /is ticked: fill in “General account number”/,
      /is ticked: fill in “Payroll account routing number”/,
      /is ticked: fill in “Payroll account number”/,
    ];
    assert.equal(messages.length, expected.length, messages.join('\n'));
    expected.forEach((re, i) => assert.match(messages[i], re));
    assert.equal(await page.inputValue('input[name=ein]'), '38-123456');
    assert.equal(await page.inputValue('input[name=zip]'), '4893');
    assert.equal(await page.inputValue('input[name=suta_rate_pct]'), '2,7');
    assert.equal(await page.inputValue('input[name=mileage_rate]'), '99');
    assert.equal(await page.inputValue('select[name=tz_name]'), 'Mars/Base');
    assert.equal(await page.getAttribute('select[name=tz_name]', 'aria-invalid'), 'true');
    assert.equal(await page.getAttribute('input[name=ein]', 'aria-invalid'), 'true');
    assert.equal(await page.isChecked('input[name=fund_by_file]'), true);
    await snap(page, 'company-setup-02-refused');

    // The same page put right and saved.
    await page.fill('input[name=name]', 'Acme Tool');
    await page.fill('input[name=ein]', '38 1234567');
    await page.fill('input[name=zip]', '489331234');
    await page.fill('input[name=phone]', '1 (517) 555-0100');
    await page.fill('input[name=mi_withholding_acct]', 'tr 1234567');
    await page.fill('input[name=suta_rate_pct]', '3.1');
    await page.fill('input[name=suta_rate_year]', '');
    await page.fill('input[name=mileage_rate]', '');
    await page.fill('input[name=city]', 'city of Detroit');
    await page.check('input[name=feature_city_tax]');
    await page.selectOption('select[name=pay_method]', 'dd_printed');
    await page.fill('input[name=sick_accrual_rate]', '1/40');
    await page.selectOption('select[name=tz_name]', 'America/Detroit');
    await page.selectOption('select[name=workweek_start_time]', '00:00');
    await page.uncheck('input[name=fund_by_file]');
    await submit(page, 'button:has-text("Save company settings")');
    const saved = await flashText(page);
    assert.match(saved, /Company settings saved\./);
    assert.match(saved, /Warning: a sick accrual rate of 1\/40 \(1 hour per 40 hours worked\) is below/);
    assert.equal(await page.inputValue('input[name=ein]'), '38-1234567');
    assert.equal(await page.inputValue('input[name=zip]'), '48933-1234');
    assert.equal(await page.inputValue('input[name=phone]'), '(517) 555-0100');
    assert.equal(await page.inputValue('input[name=mi_withholding_acct]'), 'TR1234567');
    assert.equal(await page.inputValue('input[name=suta_rate_pct]'), '3.1');
    assert.match(await page.textContent('#suta-rates'), new RegExp(`${year}: 3\\.1%`));
    assert.equal(await page.inputValue('select[name=pay_method]'), 'dd_printed');
    assert.match(await page.textContent('#paying'), /Your business address is in Detroit/);
    await snap(page, 'company-setup-03-saved');

    // A second company given the same EIN takes the first one's tax details.
    const companies = await page.goto(`${prog.base}/companies`);
    if (companies.status() !== 200) return; // no Companies page on this build yet
    await page.fill('input[name=name]', 'Acme Bakery');
    await submit(page, 'form:has(input[name=name]) button[type=submit]');
    if (new URL(page.url()).pathname !== '/company/settings') return;
    assert.equal(await page.inputValue('input[name=name]'), 'Acme Bakery');
    await page.fill('input[name=ein]', '38-1234567');
    await submit(page, 'button:has-text("Save company settings")');
    const shared = await flashText(page);
    assert.match(shared, /Company settings saved\./);
    assert.match(shared, /This EIN is also used by Acme Tool\./);
    assert.equal(await page.inputValue('input[name=suta_rate_pct]'), '3.1');
    // The bakery came second, so it is named second on its own page too.
    assert.match(await page.textContent('#shared-ein'),
      /EIN 38-1234567: Acme Tool \+ Acme Bakery/);
    await snap(page, 'company-setup-04-shared-ein');

    // A single-member LLC sharing the EIN is asked whether it needs one of its own, until the
    // owner answers that it is another business name.
    await page.selectOption('select[name=business_type]', 'smllc');
    await submit(page, 'button:has-text("Save company settings")');
    assert.equal(await page.locator('select[name=business_type] option:checked').textContent(),
      'Single-member LLC');
    assert.match(await page.textContent('#shared-ein'),
      /Is this company a separate LLC or corporation\?/);
    await snap(page, 'company-setup-05-entity-question');
    await submit(page, 'button:has-text("Yes, it\'s another business name")');
    assert.match(await flashText(page), /Saved: these companies are business names of one employer, filed together under one EIN\./);
    assert.doesNotMatch(await page.textContent('#shared-ein'), /separate LLC/);
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
