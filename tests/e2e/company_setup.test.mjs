// Company Setup in a real browser: the page of a seeded company with every section, its bank
// numbers masked, the check styles drawn; a post with mistakes refused with its messages and the
// typed values kept; the same post put right and saved, a bank number shown in full on purpose;
// and a second company given the same EIN, asked whether it is a separate business, and answered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, openFolds, fromMenu, snapPart, flashLines } from './lib/program.mjs';
import { clockNow } from './lib/dates.mjs';

const PASSWORD = 'Copper-Meadow-Signal-Harbor-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

const SAVED = 'Company settings saved.';
const SEPARATE = 'Is this company a separate LLC or corporation?';

// Each box's sentence stands under it, inside its label, and the box points at it.
async function underTheirBoxes(page, said) {
  assert.equal(await page.locator('#company-form .field-error').count(), said.length,
    (await page.locator('#company-form .field-error').allTextContents()).join('\n'));
  for (const [name, want] of said) {
    const box = page.locator(`#company-form [name=${name}]`);
    const err = page.locator(`#err-${name}`);
    assert.equal(await box.getAttribute('aria-describedby'), `err-${name}`, name);
    assert.equal(await box.getAttribute('aria-invalid'), 'true', name);
    assert.equal(await page.locator(`label:has([name=${name}]) #err-${name}`).count(), 1, name);
    await err.scrollIntoViewIfNeeded();
    assert.equal(await err.isVisible(), true, name);
    const text = (await err.textContent()).trim();
    if (want instanceof RegExp) assert.match(text, want, name);
    else assert.equal(text, want, name);
    const b = await box.boundingBox(), e = await err.boundingBox();
    assert.ok(e.y >= b.y + b.height - 1, `${name}: the sentence is under its box`);
    assert.ok(e.x < b.x + b.width && e.x + e.width > b.x, `${name}: the sentence is below the box`);
  }
}

test('Company Setup in a browser', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-company-setup-', password: PASSWORD, env: ENV, viewport: { width: 1200, height: 900 },
  });
  const { page } = walk;
  try {

    // The page shows every section and the check styles drawn.
    const res = await fromMenu(page, 'Company Setup');
    assert.equal(res.status(), 200);
    for (const id of ['#company-basics', '#pay-schedule', '#paying', '#taxes', '#sick-time',
      '#vacation', '#features', '#workers-comp', '#funding'])
      assert.equal(await page.locator(id).count(), 1, id);
    assert.equal(await page.locator('.styles svg').count(), 3);
    assert.equal(await page.locator('select[name=tz_name] option:checked').textContent(),
      'Michigan - Eastern time (America/Detroit)');
    await snap(page, 'company-setup-01-page');
    await page.checkAccessibility();

    // Folded, the page is the short path a first payroll needs: the rest waits under headings
    // that open by keyboard as well as by click.
    await page.setViewportSize({ width: 1200, height: 860 });
    const folded = await page.evaluate(() => document.documentElement.scrollHeight);
    assert.ok(folded < 2500, `Company Setup folded is ${folded} px high`);
    const shown = await page.locator('#company-form input:visible, #company-form select:visible').count();
    const all = await page.locator('#company-form input:not([type=hidden]), #company-form select').count();
    assert.ok(shown < all / 2, `${shown} of ${all} boxes shown before any heading is opened`);
    await snap(page, 'company-setup-01-folded', { fullPage: true });
    await page.focus('#fold-sick-time > summary');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#fold-sick-time').getAttribute('open'), '');
    assert.equal(await page.locator('select[name=sick_choice]').isVisible(), true);
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#fold-sick-time').getAttribute('open'), null);
    await page.setViewportSize({ width: 1200, height: 900 });
    await openFolds(page);
    const opened = await page.evaluate(() => document.documentElement.scrollHeight);
    assert.ok(opened > folded * 2, `opened ${opened} px, folded ${folded} px`);
    await page.checkAccessibility();

    // The check paper: blank stock without a MICR font is refused beside the font's box, with
    // where such fonts come from; its fold opens on the refusal.
    await fromMenu(page, 'Company Setup');
    assert.equal(await page.inputValue('select[name=pay_method]'), 'dd_printed');
    assert.equal(await page.locator('#f_check_stock_blank').isVisible(), false, 'folded');
    await page.click('#fold-checks > summary');
    await page.check('#f_check_stock_blank');
    await page.fill('input[name=check_micr_font_path]', '');
    await submit(page, 'button:has-text("Save company settings")');
    assert.deepEqual(await flashLines(page),
      ['Nothing was saved: 1 box needs correcting; it says why under it.']);
    assert.match(await page.textContent('#err-check_micr_font_path'),
      /^Blank check stock needs a MICR \(E-13B\) font file to print the bank line/);
    assert.equal(await page.locator('#fold-checks').getAttribute('open'), '', 'the refused fold is open');
    assert.equal(await page.locator('#err-check_micr_font_path').isVisible(), true);
    assert.match(await page.textContent('#err-check_micr_font_path'), /free GnuMICR font/);
    assert.equal(await page.isChecked('#f_check_stock_blank'), true);
    await snapPart(page, '#fold-checks', 'company-setup-01-blank-stock-refused');
    await page.checkAccessibility();
    // Pre-printed paper needs no font.
    await page.check('#f_check_stock_preprinted');
    await submit(page, 'button:has-text("Save company settings")');
    assert.deepEqual(await flashLines(page), [SAVED]);
    await page.click('#fold-checks > summary');
    assert.equal(await page.isChecked('#f_check_stock_preprinted'), true);
    await fromMenu(page, 'Company Setup');
    await openFolds(page);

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
    for (const name of ['fund_gen_routing', 'fund_gen_account', 'fund_pay_routing', 'fund_pay_account'])
      await page.fill(`input[name=${name}]`, '');
    await page.check('input[name=fund_by_file]');
    const [refused] = await Promise.all([
      page.waitForNavigation(), page.click('button:has-text("Save company settings")')]);
    assert.equal(refused.status(), 200, 'a refused save draws the page again');
    // Each fold holding a refused box opens by itself; the others stay folded.
    for (const id of ['fold-schedule-more', 'fold-sick-time', 'fold-features', 'fold-funding'])
      assert.equal(await page.locator(`#${id}`).getAttribute('open'), '', `${id} opened`);
    for (const id of ['fold-workers-comp', 'fold-taxes-more'])
      assert.equal(await page.locator(`#${id}`).getAttribute('open'), null, `${id} stays folded`);
    assert.equal(await page.locator('input[name=mileage_rate]').isVisible(), true);
    assert.equal(new URL(page.url()).pathname, '/company/settings');
    const year = clockNow().getFullYear();
    const fill = (what) => `“Fund the payroll account by bank file” is ticked: fill in “${what}”.`;
    // The top says only how many boxes to look at; each box says why under itself.
    const expected = [
      ['name', 'Legal name is required.'],
      ['suta_rate_pct', 'Michigan unemployment (UIA) rate must be a number, like 2.7. A comma may only separate thousands: type a decimal point, like 1,234.50.'],
      ['suta_rate_year', `The year the UIA rate starts must be a year from 2000 to ${year + 1}, like ${year}.`],
      ['ein', 'Federal EIN must be 9 digits, like 38-1234567 (it is on your IRS letter CP 575).'],
      ['zip', 'ZIP must be 5 digits (48933) or ZIP+4 (48933-1234).'],
      ['phone', 'Phone must be a 10-digit number with area code, like 517-555-0100.'],
      ['mileage_rate', /^The mileage rate is cents a mile, more than 0 and at most the IRS rate of (72\.5|76) cents; leave it blank to use the IRS rate\.$/],
      ['tz_name', 'Pick your time zone from the list (Michigan: Eastern time).'],
      ['workweek_start_time', 'Workweek start time must look like 00:00 (midnight) or 06:00'],
      ['sick_accrual_rate', "Sick accrual rate is hours earned per hour worked, so it can't be more than 1. Example: 1/24."],
      ['fund_gen_routing', fill('General account routing number')],
      ['fund_gen_account', fill('General account number')],
      ['fund_pay_routing', fill('Payroll account routing number')],
      ['fund_pay_account', fill('Payroll account number')],
    ];
    assert.deepEqual(await flashLines(page),
      ['Nothing was saved: 14 boxes need correcting; each says why under it.']);
    await underTheirBoxes(page, expected);
    assert.equal(await page.inputValue('input[name=name]'), '');
    assert.equal(await page.inputValue('input[name=ein]'), '38-123456');
    assert.equal(await page.inputValue('input[name=zip]'), '4893');
    assert.equal(await page.inputValue('input[name=phone]'), '517-555-CALL');
    assert.equal(await page.inputValue('input[name=suta_rate_pct]'), '2,7');
    // The rate's sentence stands beside its box, with the comma's rule.
    assert.match(await page.textContent('#err-suta_rate_pct'), /like 2\.7\. A comma may only separate thousands/);
    assert.equal(await page.inputValue('input[name=suta_rate_year]'), '1999');
    assert.equal(await page.inputValue('input[name=mileage_rate]'), '99');
    assert.equal(await page.inputValue('input[name=sick_accrual_rate]'), '2');
    assert.equal(await page.inputValue('select[name=tz_name]'), 'Mars/Base');
    assert.equal(await page.inputValue('select[name=workweek_start_time]'), 'noon');
    for (const name of ['name', 'ein', 'zip', 'phone', 'suta_rate_pct', 'suta_rate_year',
      'mileage_rate', 'fund_gen_routing', 'fund_pay_account'])
      assert.equal(await page.getAttribute(`input[name=${name}]`, 'aria-invalid'), 'true', name);
    for (const name of ['tz_name', 'workweek_start_time'])
      assert.equal(await page.getAttribute(`select[name=${name}]`, 'aria-invalid'), 'true', name);
    assert.equal(await page.isChecked('input[name=fund_by_file]'), true);
    // The heading still names the company as saved, not the blank just typed.
    assert.match(await page.textContent('#co-title + p'), /^Every setting of Maple Street Bakery\./);
    await snap(page, 'company-setup-02-refused');

    // The same page put right and saved, with a check account number of the owner's.
    await openFolds(page);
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
    await page.fill('input[name=check_account]', '5551234567');
    await submit(page, 'button:has-text("Save company settings")');
    assert.deepEqual(await flashLines(page), [
      SAVED,
      'Warning: a sick accrual rate of 1/40 (1 hour per 40 hours worked) is below the Michigan '
        + 'Earned Sick Time Act minimum of 1 hour per 30 hours worked. The setting was saved, but '
        + 'Michigan employees must earn at least 1/30.',
    ]);
    assert.equal(await page.inputValue('input[name=name]'), 'Acme Tool');
    assert.equal(await page.inputValue('input[name=ein]'), '38-1234567');
    assert.equal(await page.inputValue('input[name=zip]'), '48933-1234');
    assert.equal(await page.inputValue('input[name=phone]'), '(517) 555-0100');
    assert.equal(await page.inputValue('input[name=mi_withholding_acct]'), 'TR1234567');
    assert.equal(await page.inputValue('input[name=suta_rate_pct]'), '3.1');
    assert.match(await page.textContent('#suta-rates'), new RegExp(`${year}: 3\\.1%`));
    // Direct deposit and printed checks, both switches on.
    assert.equal(await page.inputValue('select[name=pay_method]'), 'dd_printed');
    assert.equal(await page.isChecked('input[name=feature_city_tax]'), true);
    assert.match(await page.textContent('#paying'),
      /Your business address is in Detroit, which has a city income tax\./);
    assert.equal(await page.inputValue('input[name=check_account]'), '••••4567');
    await snap(page, 'company-setup-03-saved');
    await openFolds(page);

    // Twelve bad boxes of the business, tax and bank-file details: each sentence under its
    // box, what was typed kept, the top counting the boxes; then put back as they were.
    const routing = (label) => `“${label}” is not a valid routing number (9 digits; check it with your bank).`;
    const twelve = [
      ['name', '', 'Legal name is required.'],
      ['zip', '4893', 'ZIP must be 5 digits (48933) or ZIP+4 (48933-1234).'],
      ['phone', '517-555-CALL', 'Phone must be a 10-digit number with area code, like 517-555-0100.'],
      ['ein', '38-123456', 'Federal EIN must be 9 digits, like 38-1234567 (it is on your IRS letter CP 575).'],
      ['mi_withholding_acct', 'TR12', 'Michigan Treasury account must be your 9-digit federal EIN (the usual case) or a TR number like TR1234567 from Treasury.'],
      ['mi_uia_acct', '12345', 'Michigan UIA employer account must be 10 digits (older notices show 7), as printed on your UIA rate notice.'],
      ['suta_rate_pct', '-0', 'Michigan unemployment (UIA) rate must be typed without a plus or minus sign, like 2.7.'],
      ['ach_immediate_destination', '12-345', routing("Your bank's routing number for files (Immediate destination, 9 digits)")],
      ['ach_immediate_origin', '12345', '“Your ID for files (Immediate origin, 10 characters, often 1 + EIN)” must be your bank\'s 9-digit routing number or the 10 digits your bank gave you (often 1 followed by your EIN).'],
      ['ach_company_id', '12 34', '“Company ID from your bank (10 characters)” must be the 10 letters or digits your bank gave you (often 1 followed by your EIN), with no spaces or dashes.'],
      ['ach_odfi_routing', '123456789', routing("Your bank's routing number (Originating DFI)")],
      ['check_routing', '12-345', routing('Bank routing number (for MICR)')],
    ];
    const before = {};
    for (const [name, typed] of twelve) {
      before[name] = await page.inputValue(`input[name=${name}]`);
      await page.fill(`input[name=${name}]`, typed);
    }
    const [twelveRefused] = await Promise.all([
      page.waitForNavigation(), page.click('button:has-text("Save company settings")')]);
    assert.equal(twelveRefused.status(), 200);
    assert.deepEqual(await flashLines(page),
      ['Nothing was saved: 12 boxes need correcting; each says why under it.']);
    await underTheirBoxes(page, twelve.map(([name, , sentence]) => [name, sentence]));
    for (const [name, typed] of twelve)
      assert.equal(await page.inputValue(`input[name=${name}]`), typed, name);
    await snapPart(page, '#paying', 'company-setup-03-twelve-refused-paying');
    await snap(page, 'company-setup-03-twelve-refused', { fullPage: true });
    await page.checkAccessibility();
    await openFolds(page);
    for (const [name] of twelve) await page.fill(`input[name=${name}]`, before[name]);
    await submit(page, 'button:has-text("Save company settings")');
    assert.equal((await flashLines(page))[0], SAVED); // (the sick rate's warning follows)
    assert.equal(await page.inputValue('input[name=check_account]'), '••••4567');
    await openFolds(page);

    // The owner asks for the full number: shown once, beside the masked box.
    await page.click('button[value=check_account]');
    await page.waitForSelector('#paying .revealed');
    assert.equal(await page.textContent('#paying .revealed'), '5551234567');
    assert.equal(await page.inputValue('input[name=check_account]'), '••••4567');
    await snap(page, 'company-setup-04-number-shown');
    await snapPart(page, '.fields:has(#f_check_account)', 'company-setup-04-number-shown-part');

    // A second company given the same EIN takes the first one's tax details.
    const companies = await fromMenu(page, 'Companies');
    assert.equal(companies.status(), 200);
    assert.equal(new URL(page.url()).pathname, '/companies');
    await page.fill('input[name=name]', '  Acme Bakery  ');
    await submit(page, 'form:has(input[name=name]) button[type=submit]');
    assert.equal(new URL(page.url()).pathname, '/company/settings');
    assert.deepEqual(await flashLines(page), ['Company created. Fill in the setup details below.']);
    assert.equal(await page.inputValue('input[name=name]'), 'Acme Bakery');
    await page.fill('input[name=ein]', '38-1234567');
    await submit(page, 'button:has-text("Save company settings")');
    // It asks first, showing what Acme Tool's details would replace; nothing is saved yet.
    assert.deepEqual(await flashLines(page), [
      'The EIN 38-1234567 is also used by Acme Tool. Nothing is saved yet: check what saving '
        + 'would copy from Acme Tool, then choose Copy and save, or correct the EIN.',
    ]);
    assert.match(await page.textContent('#ein-join-copies'), /Michigan Treasury account/);
    await snap(page, 'company-setup-05-ein-question');
    await snapPart(page, '#ein-join-copies', 'company-setup-05-ein-question-part');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Copy and save")');
    assert.deepEqual(await flashLines(page), [
      SAVED,
      'This EIN is also used by Acme Tool. Companies with one EIN are one employer: their taxes '
        + 'are figured and filed together, so this company now has the same tax details '
        + '(Michigan accounts, UIA rate, deposit schedule and the rest) as Acme Tool. What they '
        + 'replaced is kept in the change history; Company Setup can put it back.',
    ]);
    assert.match(await page.textContent('#put-back'), /copied the tax details of Acme Tool/);
    await snapPart(page, '#put-back', 'company-setup-05-put-back-part');
    assert.equal(await page.inputValue('input[name=suta_rate_pct]'), '3.1');
    assert.equal(await page.inputValue('input[name=mi_withholding_acct]'), 'TR1234567');
    assert.match(await page.textContent('#shared-ein'), /This EIN is also used by Acme Tool\./);
    // The bakery came second, so it is named second on its own page too.
    assert.match(await page.textContent('#shared-ein'),
      /EIN 38-1234567: Acme Tool \+ Acme Bakery/);
    assert.doesNotMatch(await page.textContent('body'), new RegExp(SEPARATE));
    await snap(page, 'company-setup-05-shared-ein');
    await snapPart(page, '#shared-ein', 'company-setup-05-shared-ein-part');

    // As a single-member LLC it is asked whether it is a separate business.
    await page.selectOption('select[name=business_type]', 'smllc');
    await submit(page, 'button:has-text("Save company settings")');
    assert.deepEqual(await flashLines(page), [
      SAVED,
      'The tax details were copied to Acme Tool too, because it has the same EIN and taxes are '
        + 'filed together.',
    ]);
    assert.match(await page.textContent('#shared-ein'), new RegExp(SEPARATE));
    await snap(page, 'company-setup-06-separate-question');
    await snapPart(page, '#shared-ein', 'company-setup-06-separate-question-part');

    // The answer that it is another business name of the same owner.
    await submit(page, 'button:has-text("Yes, it\'s another business name")');
    assert.equal(new URL(page.url()).pathname, '/company/settings');
    assert.deepEqual(await flashLines(page), [
      'Saved: these companies are business names of one employer, filed together under one EIN.',
    ]);
    assert.doesNotMatch(await page.textContent('body'), new RegExp(SEPARATE));
    assert.match(await page.textContent('#shared-ein'), /Acme Tool/);
    await snap(page, 'company-setup-07-one-employer');
  } finally {
    await walk.close();
  }
});
