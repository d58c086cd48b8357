// The Contractors page in a real browser, reached by clicking from the Dashboard: a contractor added
// (a refused save first, each sentence beside its box), paid twice in 2026 (under the $2,000
// limit, then over it), the year's Form 1099-NEC list saying who is due and why, and the forms:
// the filled copies when this computer has the year's blank, else the sentence that says it
// hasn't and the worksheet PDF of the figures. The tax number is shown masked throughout.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, fromMenu } from './lib/program.mjs';
import { pdfWords } from './lib/pdf.mjs';
import { onDay } from './lib/dates.mjs';

const PASSWORD = 'Walnut-Beacon-Prairie-Comet-74';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Early January 2027, when the 2026 forms are made.
onDay('2027-01-04T09:00:00');

test('contractors: added, paid past the limit, and their 1099-NEC', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-contractors-', password: PASSWORD, env: ENV });
  try {
    const { page, prog } = walk;
    mkdirSync(ARTIFACTS, { recursive: true });

    // From the Dashboard: Contractors in the main menu.
    await fromMenu(page, 'Contractors');
    assert.match(page.url(), /\/contractors\/$/);
    assert.match(await page.textContent('h1'), /Contractors/);
    await snap(page, 'contractors-00-empty');
    await page.checkAccessibility();

    // A contractor: a save with no name and a short ZIP is refused beside each box.
    await submit(page, 'a:has-text("Add a contractor")');
    await page.fill('#f_zip', '4886');
    await page.fill('#f_city', 'Okemos');
    await submit(page, 'button:has-text("Save contractor")');
    assert.match(await page.textContent('#e_name'), /Type the contractor's name/);
    assert.match(await page.textContent('#e_zip'), /The ZIP code is 5 digits/);
    assert.equal(await page.inputValue('#f_city'), 'Okemos', 'what was typed is kept');
    await snap(page, 'contractors-01-refused');
    await page.checkAccessibility();
    await page.fill('#f_name', 'Acme Cleaning');
    await page.fill('#f_business_name', 'Acme Cleaning LLC');
    await page.fill('#f_tin', '123-45-6789');
    await page.fill('#f_address', '9 Elm St');
    await page.fill('#f_zip', '48864');
    await page.fill('#f_w9_date', '2026-01-15');
    await submit(page, 'button:has-text("Save contractor")');
    assert.match(await flashText(page), /Saved Acme Cleaning\./);
    const listed = await page.textContent('main');
    assert.match(listed, /\*\*\*-\*\*-6789/);
    assert.ok(!listed.replace(/[-\s]/g, '').includes('123456789'), 'the TIN only masked');

    // Paid $1,500 in March 2026: under the limit. The page goes to the payment's year.
    await page.selectOption('#f_contractor_id', { label: 'Acme Cleaning (Acme Cleaning LLC)' });
    await page.fill('#f_pay_date', '2026-03-02');
    await page.fill('#f_amount', '1,500');
    await page.fill('#f_check_number', '1001');
    await page.fill('#f_memo', 'Office cleaning, Q1');
    await submit(page, 'button:has-text("Record payment")');
    assert.match(await flashText(page), /Payment recorded\./);
    assert.match(page.url(), /year=2026#pay-form$/);
    assert.match(await page.textContent('main'), /Under \$2,000 by check, cash or bank transfer: no 1099-NEC\./);
    assert.match(await page.textContent('#forms'), /No contractor needs a 2026 Form 1099-NEC/);
    await snap(page, 'contractors-02-under-the-limit');
    await page.checkAccessibility();

    // A refused amount is said beside its box; then $750.25 more in June: due.
    await page.selectOption('#f_contractor_id', { label: 'Acme Cleaning (Acme Cleaning LLC)' });
    await page.fill('#f_pay_date', '2026-06-15');
    await page.fill('#f_amount', 'seven fifty');
    await submit(page, 'button:has-text("Record payment")');
    assert.match(await page.textContent('#e_amount'), /The amount paid must be an amount in dollars and cents, like 1,234\.50\./);
    assert.equal(await page.inputValue('#f_amount'), 'seven fifty');
    await page.fill('#f_amount', '750.25');
    await submit(page, 'button:has-text("Record payment")');
    assert.match(await flashText(page), /Payment recorded\./);
    const forms = await page.textContent('#forms');
    assert.match(forms, /1 contractor gets a 2026 Form 1099-NEC/);
    assert.match(forms, /Acme Cleaning: Paid \$2,250\.25 by check, cash or bank transfer this year \(the limit is \$2,000\)\./);
    assert.match(forms, /by 02\/01\/2027/, 'the copies are due Monday, February 1, 2027');
    await snap(page, 'contractors-03-due');
    await page.checkAccessibility();

    if (await page.locator('#no-blank').count()) {
      // No blank of 2026 on this computer: the sentence, and the figures as a worksheet.
      assert.match(await page.textContent('#no-blank'), /Form 1099-NEC/);
      const href = await page.getAttribute('a:has-text("worksheet")', 'href');
      const reply = await page.request.get(`${prog.base}${href}`);
      assert.equal(reply.status(), 200);
      assert.equal(reply.headers()['content-type'], 'application/pdf');
      const file = join(ARTIFACTS, 'contractors-worksheet.pdf');
      writeFileSync(file, await reply.body());
      const words = pdfWords(file).map((w) => w.text);
      for (const want of ['Acme', '***-**-6789', '2250.25', 'worksheet'])
        assert.ok(words.includes(want), `${want} on the worksheet`);
      assert.ok(!words.join(' ').replace(/[-\s]/g, '').includes('123456789'));
    } else {
      // The year's blank is here: Copies B and 2 download as a file.
      const [copies] = await Promise.all([page.waitForEvent('download'),
        page.click('a:has-text("Download Copies B and 2")')]);
      assert.equal(copies.suggestedFilename(), '1099-NEC_2026_CopyB_and_2_for_contractors.pdf');
    }

    // The contractor taken off the list and put back.
    await submit(page, 'main a:has-text("Acme Cleaning")');
    await snap(page, 'contractors-04-contractor');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Take off the list")');
    assert.match(await flashText(page), /Acme Cleaning is no longer on the list of people you pay\./);
    // Off the list it is no longer offered for a payment.
    assert.equal(await page.locator('#f_contractor_id option:has-text("Acme")').count(), 0);
    // Still in the year's list, marked so, and opened from it.
    await submit(page, 'main tr:has(.badge.off) a:has-text("Acme Cleaning")');
    await snap(page, 'contractors-05-off-the-list');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Put back on the list")');
    assert.match(await flashText(page), /Acme Cleaning is back on the list\./);
  } finally {
    await walk.close();
  }
});
