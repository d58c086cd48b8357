// A finished payroll's bank files in a real browser: the direct deposit file made and
// downloaded, made again only with a reason, the earlier one then marked replaced and no longer
// offered; a bank account added with a prenote, a Saturday refused as the prenote date, then the
// prenote file made for the next banking day and downloaded.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, downloadRecords, openFolds, fromMenu, openPayroll, openEmployee, openCheckRegister } from './lib/program.mjs';
import { clockNow } from './lib/dates.mjs';

const PASSWORD = 'Cedar-Lantern-Pebble-Harbor-41';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Ben's seeded account, and the one this walk adds with a prenote.
const BEN_ACCOUNT = '000123456789';
const NEW_ACCOUNT = '4455667788';

// A Saturday more than a year ahead: never a banking day.
function nextYearsSaturday() {
  const d = clockNow();
  d.setFullYear(d.getFullYear() + 1);
  while (d.getDay() !== 6) d.setDate(d.getDate() + 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

test('the direct deposit and prenote files in a browser', { timeout: 300000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-bank-', password: PASSWORD, env: ENV });
  const { page, seeded } = walk;
  const ben = seeded.employees[1];
  try {

    // The bank's file settings, as Company Setup takes them.
    await fromMenu(page, 'Company Setup');
    await openFolds(page);
    for (const [name, value] of [
      ['ach_immediate_destination', '072000096'], ['ach_destination_name', 'LAKESHORE BANK'],
      ['ach_immediate_origin', '1384417260'], ['ach_origin_name', 'MAPLE STREET BAKERY'],
      ['ach_company_id', '1384417260'], ['ach_odfi_routing', '072000096'],
    ]) await page.fill(`[name=${name}]`, value);
    await submit(page, 'button:has-text("Save company settings")');
    assert.match(await flashText(page), /Company settings saved\./);

    // The latest finished payroll (the seed's draft comes after it): its deposit file.
    await openPayroll(page, seeded.run_id - 1);
    await submit(page, '#next-steps button:has-text("Make the bank deposit file")');
    assert.match(await flashText(page), /Direct deposit file created: 1 entry, \$[\d,]+\.\d\d\./);
    const first = await downloadRecords(page, '#checks table a[href^="/payroll/ach/"]');
    assert.match(first.name, /^ACH_\d+_run\d+_\d{8}\.txt$/);
    assert.ok(first.lines.every((l) => l.length === 94), 'every record is 94 characters');
    const entry = first.lines.find((l) => l.startsWith('6'));
    assert.equal(entry.slice(12, 29).trim(), BEN_ACCOUNT);
    await snap(page, 'bank-files-01-made');

    // Again, with the reason the page asks for: the first file is marked and loses its link.
    await page.fill('#ach-reason', 'The bank never received the first file');
    await submit(page, '#checks button:has-text("Make the file again")');
    const said = await flashText(page);
    assert.match(said, new RegExp(`This file replaces ${first.name.replace('.', '\\.')} made \\d\\d/\\d\\d/\\d{4} \\d{1,2}:\\d\\d [AP]M [A-Z]{3,4}\\. Do not upload the earlier file to the bank`));
    const files = page.locator('#checks h3:has-text("Bank deposit files") + table');
    assert.equal(await files.locator('tbody tr').count(), 2);
    const replaced = files.locator('tbody tr', { hasText: 'Replaced: do not upload this file' });
    assert.equal(await replaced.count(), 1);
    assert.equal(await replaced.locator('a').count(), 0, 'the replaced file is not offered');
    const second = await downloadRecords(page, '#checks table a[href^="/payroll/ach/"]');
    assert.equal(second.name, first.name, 'named by the pay date like the first');
    assert.notEqual(second.lines[0], first.lines[0], 'a file header of its own (the next modifier)');
    await snap(page, 'bank-files-02-made-again');
    await files.screenshot({ path: join(ARTIFACTS, 'bank-files-02-files.png') });

    // A new account for Ben, waiting for its prenote.
    await openEmployee(page, ben, 'banks');
    await page.fill('#bank_routing', '021000021');
    await page.fill('#bank_account', NEW_ACCOUNT);
    await page.fill('#bank_account_confirm', NEW_ACCOUNT);
    await page.selectOption('#bank_split_type', 'percent');
    await page.fill('#bank_split_value', '25');
    await page.fill('#bank_priority', '2');
    await page.check('#bank_prenote');
    await submit(page, '#banks button:has-text("Add account")');
    assert.match(await flashText(page), /Bank account added - a prenote will be required before live deposits\./);

    // The register offers the prenote file; a Saturday is refused.
    await openCheckRegister(page);
    assert.match(await page.textContent('main'), /1 bank account waiting for a prenote\./);
    const saturday = nextYearsSaturday();
    await page.fill('#prenote-date', saturday);
    await submit(page, 'button:has-text("Make the prenote file")');
    // said beside the date box, which keeps the day typed; shown in the display format, as
    // every date on a page
    const [y, m, d] = saturday.split('-');
    assert.match(await flashText(page), /Nothing was saved: 1 box needs correcting; it says why under it\./);
    assert.equal(await page.inputValue('#prenote-date'), saturday);
    assert.equal(await page.getAttribute('#prenote-date', 'aria-invalid'), 'true');
    assert.match(await page.textContent('#err-prenote-date'), new RegExp(`The prenote date ${m}/${d}/${y} is not a banking day after today\\. Pick a weekday`));
    await snap(page, 'bank-files-03-prenote-date-refused');

    // Emptied: the next banking day.
    await page.fill('#prenote-date', '');
    await submit(page, 'button:has-text("Make the prenote file")');
    assert.match(await flashText(page), /Test file made with 1 account\. Download it below/);
    const prenote = await downloadRecords(page, 'a:has-text("PRENOTE_")');
    assert.match(prenote.name, /^PRENOTE_\d+_\d{8}\.txt$/);
    const test_entry = prenote.lines.find((l) => l.startsWith('6'));
    assert.equal(test_entry.slice(1, 3), '23', 'a prenote to checking');
    assert.equal(test_entry.slice(12, 29).trim(), NEW_ACCOUNT);
    assert.equal(test_entry.slice(29, 39), '0000000000', 'zero dollars');
    assert.equal(await page.locator('button:has-text("Make the prenote file")').count(), 0, 'nothing waits now');
    assert.doesNotMatch(await page.textContent('main'), /waiting for a prenote/);
    const html = await page.content();
    assert.ok(!html.includes(NEW_ACCOUNT) && !html.includes(BEN_ACCOUNT), 'no account number on the page');
    await snap(page, 'bank-files-04-prenote-made');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
