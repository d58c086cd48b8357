// A post a page's script sends, refused by the frame, is told beside its box in a real browser:
// from a seeded company (Ben Baker with a bank account), the owner opens Ben's employee page and
// the Timesheet in two tabs, then adds a company in a third, which becomes the one open. The bank
// card's Show numbers and a Timesheet box are then refused with the sentence naming both
// companies, beside the button and the box, nothing shown or saved; the sentence is said once,
// never flashed again on the next page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, waitFor, fromMenu, openEmployee } from './lib/program.mjs';

const PASSWORD = 'Quartz-Harbor-Lantern-Maple-81';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const ELSEWHERE = /This form was for .+, but the company open now is Birch Bakery \(chosen in another window\), so nothing was saved\./;

test('script posts refused after a switch in another tab say why beside their box', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-script-refusals-', password: PASSWORD, env: ENV });
  const { page, browser, seeded } = walk;
  try {
    const ben = seeded.employees[1];
    await openEmployee(page, ben, 'banks');
    const sheet = await page.context().newPage();
    await sheet.goto(page.url());
    await fromMenu(sheet, 'Timesheet');
    const box = sheet.locator('input.ts-box[name^="ts_worked_"]').first();
    await box.waitFor();

    // Another tab adds a company: it is the one open now.
    const other = await page.context().newPage();
    await other.goto(page.url());
    await fromMenu(other, 'Companies');
    await other.fill('input[name=name]', 'Birch Bakery');
    await submit(other, 'button:has-text("Add company")');
    assert.equal(new URL(other.url()).pathname, '/company/settings');

    // Show numbers: refused beside its button, the numbers still masked.
    const reveal = page.locator('#banks form.bank-reveal').first();
    await reveal.locator('button').click();
    const said = reveal.locator('.field-error');
    await waitFor(async () => (await said.textContent()).trim(), { timeoutMs: 60000 });
    assert.match((await said.textContent()).trim(), ELSEWHERE);
    assert.doesNotMatch(await page.textContent('#banks'), /000123456789/);
    await snap(page, 'script-refusals-00-bank-reveal');

    // A Timesheet box: refused beside it, not "Tallyworth did not answer".
    const status = box.locator('xpath=ancestor::tbody[1]').locator('.ts-status');
    await box.fill('7');
    await box.press('Tab');
    await waitFor(async () => {
      const t = (await status.textContent()).trim();
      return t && t !== 'Saving...';
    }, { timeoutMs: 60000 });
    const shown = (await status.textContent()).trim();
    assert.match(shown, ELSEWHERE);
    assert.doesNotMatch(shown, /did not answer/);
    assert.equal(await box.getAttribute('aria-invalid'), 'true');
    await snap(sheet, 'script-refusals-01-timesheet');

    // Said once: the next page flashes neither refusal.
    await fromMenu(other, 'Dashboard');
    assert.doesNotMatch(await flashText(other), /This form was for/);
  } finally {
    await walk.close();
  }
});
