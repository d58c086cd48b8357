// The cards under an employee's details in a real browser: a bank account refused for a bad
// routing number and for mistyped account numbers, then added with a prenote; a deduction refused
// for a fraction of a cent and a typed word beside its box, and for a box whose bytes aren't
// text; the several-employees page refused with nobody ticked; a garnishment
// refused without its amount, then added; a leave adjustment refused for an unknown type and the
// sick balance set; a stub PIN made, its slip printed once and refused the second time; Enter in a
// field saves. At the end the employee's page holds no full SSN, account number or PIN.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, waitFor, ARTIFACTS, submit, openEmployee } from './lib/program.mjs';
import { keepPdf } from './lib/pdf.mjs';

const PASSWORD = 'Juniper-Anchor-Velvet-Oriole-73';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// What the seed stores for the second employee (Ben), and the account this walk adds.
const SEEDED_SSN = ['123-45-6789', '123456789'];
const SEEDED_ACCOUNT = '000123456789';
const NEW_ACCOUNT = '4455667788';

// The whole page, and the card the step worked on close up.
async function snapCard(page, name, card) {
  await snap(page, name);
  await page.locator(card).screenshot({ path: join(ARTIFACTS, `${name}-card.png`) });
}

// Opens a card's "Add ..." box unless it is open already (a refused addition leaves it open).
async function openAddBox(page, card) {
  if (!(await page.locator(`${card} details.add-box`).evaluate((d) => d.open)))
    await page.click(`${card} details.add-box > summary`);
}

// The messages a form's answer flashed (not the standing notices), one sentence each.
async function flashes(page) {
  return (await page.locator('.flash:not(.notice) .flash-text').allTextContents())
    .map((t) => t.replace(/\s+/g, ' ').trim());
}

test('the bank, deduction, garnishment, leave and PIN cards in a browser', { timeout: 480000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-cards-', password: PASSWORD, env: ENV, viewport: { width: 1200, height: 900 },
  });
  const { page, seeded } = walk;
  const ben = seeded.employees[1];
  try {
    const empPath = `/employees/${ben}`;

    // Bank card: a routing number that fails the checksum.
    await openEmployee(page, ben, 'banks');
    await page.checkAccessibility();
    await snapCard(page, 'employee-cards-01-page', '#banks');
    await page.fill('#bank_routing', '123456789');
    await page.fill('#bank_account', NEW_ACCOUNT);
    await page.fill('#bank_account_confirm', NEW_ACCOUNT);
    await submit(page, '#banks button:has-text("Add account")');
    assert.deepEqual(await flashes(page),
      ['Routing number 123456789 fails the ABA checksum - please re-check it.']);
    assert.equal(new URL(page.url()).pathname, empPath);
    // Shown in the card the page comes back to, not only at the top far above it.
    assert.equal(await page.locator('#banks .flash-error').count(), 1);
    await snapCard(page, 'employee-cards-02-bank-routing', '#banks');

    // A second account number that differs.
    await page.fill('#bank_routing', '021000021');
    await page.fill('#bank_account', NEW_ACCOUNT);
    await page.fill('#bank_account_confirm', '4455667789');
    await submit(page, '#banks button:has-text("Add account")');
    assert.deepEqual(await flashes(page), ['Account numbers do not match.']);
    await snapCard(page, 'employee-cards-03-bank-mismatch', '#banks');

    // Added with a prenote: a quarter of net pay, shown masked, waiting for its prenote.
    await page.fill('#bank_routing', '021000021');
    await page.fill('#bank_account', NEW_ACCOUNT);
    await page.fill('#bank_account_confirm', NEW_ACCOUNT);
    await page.selectOption('#bank_acct_type', 'savings');
    await page.selectOption('#bank_split_type', 'percent');
    await page.fill('#bank_split_value', '25');
    await page.fill('#bank_priority', '2');
    await page.check('#bank_prenote');
    await submit(page, '#banks button:has-text("Add account")');
    assert.deepEqual(await flashes(page),
      ['Bank account added - a prenote will be required before live deposits.']);
    const added = page.locator('#banks tbody tr', { hasText: '25% of net pay' });
    assert.equal(await added.count(), 1);
    assert.equal((await added.locator('.bank-account').textContent()).trim(), '\u2022\u2022\u20227788');
    assert.match(await added.textContent(), /Prenote waiting to be sent: paper check until it clears/);
    await snapCard(page, 'employee-cards-04-bank-added', '#banks');

    // Deductions: a word where a number goes and a fraction of a cent, each said beside its
    // box with what was typed kept; then one that saves.
    await page.fill('#ded_name', 'Union dues');
    await page.fill('#ded_amount', '2.675');
    await page.fill('#ded_percent', '12,5');
    await submit(page, '#deductions button:has-text("Add deduction")');
    assert.deepEqual(await flashes(page), ['The deduction was not added: see the boxes marked below.']);
    assert.equal(await page.inputValue('#ded_amount'), '2.675');
    assert.equal(await page.inputValue('#ded_percent'), '12,5');
    assert.equal(await page.inputValue('#ded_name'), 'Union dues');
    assert.equal((await page.textContent('#err-ded_amount')).trim(),
      'Amount per check must be in dollars and cents, at most two places after the point, like 2.68.');
    assert.match(await page.textContent('#err-ded_percent'), /A comma may only separate thousands/);
    assert.equal(await page.getAttribute('#ded_amount', 'aria-describedby'), 'err-ded_amount');
    await page.checkAccessibility();
    await snapCard(page, 'employee-cards-05-deduction-refused', '#deductions');
    await page.fill('#ded_amount', 'twelve');
    await page.fill('#ded_percent', '');
    await submit(page, '#deductions button:has-text("Add deduction")');
    assert.equal((await page.textContent('#err-ded_amount')).trim(),
      'Amount per check must be an amount in dollars and cents, like 1,234.50.');
    assert.equal(await page.inputValue('#ded_amount'), 'twelve');

    // A box whose bytes aren't text (as no keyboard types them, so posted by hand): refused by
    // the program before the card reads it, the sentence beside that box, the rest kept.
    const addUrl = await page.getAttribute('#deductions form.ded-add', 'action');
    const csrf = await page.inputValue('#deductions form.ded-add input[name=csrf_token]');
    const status = await page.evaluate(async ([url, token]) => {
      const r = await fetch(url, {
        method: 'POST', redirect: 'manual',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: `name=%FF%FE&type=posttax&amount=7&csrf_token=${encodeURIComponent(token)}`,
      });
      return r.type === 'opaqueredirect' ? 302 : r.status;
    }, [addUrl, csrf]);
    assert.equal(status, 302);
    await page.reload();
    assert.deepEqual(await flashes(page), [
      'Nothing was saved: a box on this form held bytes that are not text (not UTF-8). The box is marked; type what belongs there again.']);
    const beside = page.locator('#deductions label[for=ded_name] .field-error');
    await beside.waitFor();
    assert.equal((await beside.textContent()).trim(),
      'This box held bytes that are not text (not UTF-8): type what belongs here again.');
    assert.equal(await page.getAttribute('#ded_name', 'aria-invalid'), 'true');
    assert.equal(await page.inputValue('#ded_amount'), '7');
    assert.equal(await page.locator('#deductions tbody tr', { hasText: '$7.00' }).count(), 0);
    await page.checkAccessibility();
    await snapCard(page, 'employee-cards-05b-not-text', '#deductions');
    await page.fill('#ded_name', 'Union dues');
    await page.selectOption('#ded_type', 'posttax');
    await page.fill('#ded_amount', '12.50');
    await submit(page, '#deductions button:has-text("Add deduction")');
    assert.deepEqual(await flashes(page), ['Deduction added.']);
    const dues = page.locator('#deductions tbody tr', { hasText: 'Union dues' });
    assert.equal(await dues.count(), 1);
    assert.match(await dues.textContent(), /After-tax\s*\$12\.50/);
    await snapCard(page, 'employee-cards-06-deduction-added', '#deductions');

    // Several employees at once, with nobody ticked: refused, with what was typed kept.
    await submit(page, '#deductions a:has-text("Add a deduction to several employees")');
    await page.checkAccessibility();
    await page.fill('#ded_name', 'Parking');
    await page.fill('#ded_amount', '5');
    await submit(page, 'button:has-text("Add deduction")');
    assert.deepEqual(await flashes(page), ['Tick at least one employee.']);
    assert.equal(await page.inputValue('#ded_name'), 'Parking');
    assert.equal(await page.inputValue('#ded_amount'), '5');
    await snap(page, 'employee-cards-07-several-refused');

    // Garnishments: a support order without its amount, then with it.
    await openEmployee(page, ben, 'garnishments');
    await openAddBox(page, '#garnishments');
    await page.selectOption('#g_kind', 'support');
    await page.fill('#g_name', 'Friend of the Court');
    await page.fill('#g_case_number', '26-1234-DM');
    await submit(page, '#garnishments button:has-text("Add order")');
    assert.deepEqual(await flashes(page),
      ['The garnishment was not added: see the boxes marked below.']);
    assert.equal((await page.textContent('#err-g_amount')).trim(),
      'Enter the amount (or percent) per pay period from the order.');
    assert.equal(await page.inputValue('#g_case_number'), '26-1234-DM');
    await snapCard(page, 'employee-cards-08-garnishment-refused', '#garnishments');
    // The message sits in the card the page comes back to, with the form open again.
    assert.equal(await page.locator('#garnishments .flash-error').count(), 1);
    assert.ok(await page.locator('#garnishments details.add-box').evaluate((d) => d.open));
    await page.selectOption('#g_kind', 'support');
    await page.fill('#g_name', 'Friend of the Court');
    await page.fill('#g_case_number', '26-1234-DM');
    await page.fill('#g_amount', '150');
    await submit(page, '#garnishments button:has-text("Add order")');
    assert.deepEqual(await flashes(page), ['Garnishment added. Draft payrolls were recalculated.']);
    const order = page.locator('#garnishments tbody tr', { hasText: 'Friend of the Court' });
    assert.equal(await order.count(), 1);
    assert.match(await order.textContent(), /\$150\.00/);
    await snapCard(page, 'employee-cards-09-garnishment-added', '#garnishments');

    // Leave: a type the card doesn't offer (as a tampered form would send it), then the sick
    // balance set twice, the second time from a known balance.
    await openEmployee(page, ben, 'leave');
    await openAddBox(page, '#leave');
    const today = await page.inputValue('#adj_date');
    assert.match(today, /^\d{4}-\d\d-\d\d$/);
    // Messages show dates the American way.
    const [year, month, day] = today.split('-');
    const shown = `${month}\\/${day}\\/${year}`;
    await page.evaluate(() => {
      const kind = document.getElementById('adj_kind');
      kind.add(new Option('Holiday', 'holiday'));
      kind.value = 'holiday';
    });
    await page.fill('#adj_hours', '8');
    await submit(page, '#leave button:has-text("Record")');
    assert.deepEqual(await flashes(page), ['Type must be Sick or Vacation.']);
    await snapCard(page, 'employee-cards-10-leave-refused', '#leave');
    for (const [hours, said] of [
      ['32.5', new RegExp(`^Sick balance set to 32\\.5 h on ${shown} \\(it was [\\d.]+ h, so [+-][\\d.]+ h was recorded\\)\\.`)],
      ['40', new RegExp(`^Sick balance set to 40 h on ${shown} \\(it was 32\\.5 h, so \\+7\\.5 h was recorded\\)\\.`)],
    ]) {
      await openAddBox(page, '#leave');
      await page.selectOption('#adj_kind', 'sick');
      await page.check('input[name=adj_mode][value=set]');
      await page.fill('#adj_hours', hours);
      await submit(page, '#leave button:has-text("Record")');
      const said_now = await flashes(page);
      assert.ok(said_now.some((t) => said.test(t)), `set to ${hours}: ${said_now.join(' | ')}`);
    }
    const lastAdj = page.locator('#leave tbody tr').first();
    assert.match(await lastAdj.textContent(), /7\.5 h/);
    await snapCard(page, 'employee-cards-11-leave-set', '#leave');

    // PIN: made and shown once (never stored by the browser), its slip printed once.
    await openEmployee(page, ben, 'stub-pin');
    const [made] = await Promise.all([
      page.waitForNavigation(),
      page.click('#stub-pin button:has-text("Make PIN")'),
    ]);
    assert.equal(made.status(), 200);
    assert.match(made.headers()['cache-control'] || '', /no-store/);
    const pin = (await page.locator('.rk code').textContent()).replace(/\s+/g, '');
    assert.match(pin, /^\d{6,}$/);
    await page.checkAccessibility();
    await snap(page, 'employee-cards-12-pin');

    // The slip opens in its own tab as a PDF; the bytes are taken on the way, since the tab's
    // PDF viewer answers with its own page.
    const context = page.context();
    const slips = [];
    await context.route('**/stub-pin/slip', async (route) => {
      const answer = await route.fetch({ maxRedirects: 0 });
      slips.push({ status: answer.status(), headers: answer.headers(), body: await answer.body() });
      await route.fulfill({ response: answer });
    });
    const [slipTab] = await Promise.all([
      context.waitForEvent('page'),
      page.click('button:has-text("Print the PIN slip")'),
    ]);
    await waitFor(() => slips.length === 1);
    const [slip] = slips;
    assert.equal(slip.status, 200);
    assert.equal(slip.headers['content-type'], 'application/pdf');
    assert.match(slip.headers['cache-control'] || '', /no-store/);
    assert.equal(slip.body.subarray(0, 5).toString(), '%PDF-');
    assert.deepEqual(keepPdf(slip.body, 'employee-cards-pin-slip'), [], 'the slip: words over words');
    await context.unroute('**/stub-pin/slip');
    await slipTab.close();

    // The same slip again: refused, back on the employee's PIN card.
    const [again] = await Promise.all([
      context.waitForEvent('page'),
      page.click('button:has-text("Print the PIN slip")'),
    ]);
    await again.waitForLoadState('load');
    assert.equal(new URL(again.url()).pathname, empPath);
    assert.deepEqual(await flashes(again),
      ['That PIN slip link has expired. Use Reset PIN to make a new PIN and slip.']);
    assert.equal(await again.locator('#stub-pin .flash-error').count(), 1);
    await snapCard(again, 'employee-cards-13-slip-again', '#stub-pin');
    await again.close();

    // Enter in a field saves the employee; it never prints the statement with the full SSN.
    await openEmployee(page, ben);
    const statements = [];
    context.on('request', (r) => { if (r.url().includes('/statement-of-residence')) statements.push(r); });
    await page.fill('#middle_name', 'Q');
    await Promise.all([page.waitForNavigation(), page.press('#middle_name', 'Enter')]);
    assert.deepEqual(await flashes(page), ['Employee saved.']);
    assert.equal(await page.inputValue('#middle_name'), 'Q');
    assert.equal(statements.length, 0);
    assert.equal(context.pages().length, 1);

    // The page as it stands now: the PIN card says a PIN is on file; nothing full is in it.
    await openEmployee(page, ben);
    await page.checkAccessibility();
    assert.match(await page.locator('#stub-pin').textContent(), /A random PIN is on file/);
    const source = await page.content();
    for (const secret of [...SEEDED_SSN, SEEDED_ACCOUNT, NEW_ACCOUNT, pin])
      assert.ok(!source.includes(secret), `the employee page holds ${secret.length} secret digits`);
    assert.deepEqual(await flashes(page), []);
    await snapCard(page, 'employee-cards-14-final', '#stub-pin');
  } finally {
    await walk.close();
  }
});
