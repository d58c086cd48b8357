// The owner's January in a real browser, on 01/01/2027 with last year's payrolls finished and
// none of this year's: the Dashboard's one list of what the year end asks for, each on its
// moved due day (January 31, 2027 is a Sunday) with a link to where it is made; the report and
// accountant pickers open on 2026's last quarter; Form 940 for 2026 names its year and offers
// to add its blank; the W-2 e-mail page names its three steps and, for a consent without a PIN,
// what is missing and why a send refuses. Every page reached by clicking, with screenshots.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText, fromMenu, openEmployee } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { onDay } from './lib/dates.mjs';

const PASSWORD = 'Cedar-Lantern-Orbit-Meadow-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

const chosen = (page, id) => page.$eval(`#${id}`, (el) => el.value);

test('the year end of 2026 on 01/01/2027', { timeout: 280000 }, async () => {
  onDay('2027-01-01T09:00:00');
  let prog;
  let browser;
  try {
    // Two November payrolls of 2026, Ann with an e-mail address; nothing paid in 2027.
    const { dataDir, seeded } = seededData('tw-e2e-yearend-', PASSWORD,
      { ...ENV, TW_SEED_SMTP_PORT: '9' }, ['--w2-email']);
    const [ann] = seeded.employees;
    assert.equal(seeded.year, 2026);
    prog = await startProgram({ dataDir, env: ENV });
    browser = await launchBrowser();
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // One list of the year end, each on its moved day, with where it is made.
    await fromMenu(page, 'Dashboard');
    const list = page.locator('#dash-year-end');
    assert.match(await list.locator('h2').textContent(), /Year end 2026: what is due/);
    const due = async (form) => (await list.locator(`tr[data-form="${form}"]`).innerText()).replace(/\s+/g, ' ');
    for (const [form, words, day] of [
      ['941', 'Form 941 (federal quarterly return), Q4 2026', '02/01/2027'],
      ['uia', 'Michigan UIA quarterly wage/tax report', '01/25/2027'],
      ['940', 'Form 940 (federal unemployment, yearly), 2026', '02/01/2027'],
      ['w2', 'W-2s to employees', '02/01/2027'],
      ['1099', '1099-NEC for contractors', '02/01/2027'],
      ['mi5081', 'Michigan Form 5081', '03/01/2027'],
      ['mi5080', 'Michigan Form 5080 (withholding return), December 2026', '01/20/2027'],
    ]) {
      const row = await due(form);
      assert.ok(row.includes(words), row);
      assert.ok(row.includes(day), `${form} due ${day}: ${row}`);
    }
    assert.match(await page.textContent('#dash-w2-year-end'), /by 02\/01\/2027/);
    assert.ok(!(await page.textContent('main')).includes('01/31/2027'), 'no due day on a Sunday');
    await snap(page, 'yearend-01-dashboard');
    await page.locator('#dash-year-end').screenshot({ path: `${process.env.TW_E2E_ARTIFACTS || '/tmp/tallyworth-e2e'}/yearend-01b-list.png` });
    await page.checkAccessibility();

    // Form 940 from the list: it names 2026 and offers to add its blank like the others.
    await submit(page, '#dash-year-end tr[data-form="940"] a');
    const official = await page.textContent('.official-form');
    assert.match(official, /Form 940 for 2026/);
    assert.ok(!official.includes('2025'), official);
    assert.match(official, /add it on Setup > Tax-table updates/);
    assert.ok(await page.locator('.official-form a[href$="/tax-tables/updates#add-blank"]').count());
    await snap(page, 'yearend-02-form940');
    await page.checkAccessibility();

    // The pickers open on 2026's last quarter.
    await fromMenu(page, 'Reports');
    for (const kind of ['941', 'uia1028', 'mi5080', 'summary']) {
      assert.equal(await chosen(page, `year-${kind}`), '2026', kind);
      assert.equal(await chosen(page, `quarter-${kind}`), '4', kind);
    }
    assert.equal(await chosen(page, 'month-mi5080'), '12');
    for (const kind of ['940', 'w2', 'mi5081']) assert.equal(await chosen(page, `year-${kind}`), '2026', kind);
    assert.equal(await chosen(page, 'year-end-w2-year'), '2026');
    await snap(page, 'yearend-03-reports');
    await submit(page, 'form[action="/reports/941"] button[type=submit]');
    assert.match(await page.textContent('main'), /Quarter 4, 2026/);
    await fromMenu(page, 'Reports');
    await submit(page, 'main a:text-is("For your accountant")');
    assert.equal(await chosen(page, 'acct_year'), '2026');
    assert.equal(await chosen(page, 'acct_quarter'), '4');
    await snap(page, 'yearend-04-accountant');
    await page.checkAccessibility();

    // The W-2 e-mail page lists its three steps before anything is tried.
    await fromMenu(page, 'Dashboard');
    await submit(page, '#dash-w2-year-end a:text-is("E-mail the W-2s")');
    const steps = (await page.textContent('#w2email-steps')).replace(/\s+/g, ' ');
    assert.match(steps, /Email settings: done\./);
    assert.match(steps, /A consent from each employee who wants the W-2 by email: not done yet\. No consent recorded yet, so every W-2 goes on paper\./);
    assert.match(steps, /A PIN for each employee: not done yet\. Nobody has a consent yet\. The PDF opens with/);
    await snap(page, 'yearend-05-w2email-steps');
    await page.checkAccessibility();

    // Ann's consent, from the link beside her name; then the random PIN for her stubs, none made.
    await submit(page, 'section[aria-labelledby="w2email-people"] tr:has-text("Able, Ann") a:has-text("Record the consent")');
    await page.fill('#w2_consent_date', '2027-01-01');
    await page.selectOption('#w2_consent_how', 'email_test');
    await submit(page, 'button:has-text("Record consent")');
    await openEmployee(page, ann, 'stub-pin');
    await page.selectOption('#stub-pin-kind', 'random');
    await submit(page, '#stub-pin button:has-text("Save stub password")');

    await fromMenu(page, 'Dashboard');
    await submit(page, '#dash-w2-year-end a:text-is("E-mail the W-2s")');
    const after = (await page.textContent('#w2email-steps')).replace(/\s+/g, ' ');
    // Ben without a consent gets paper: the step is done, and says so.
    assert.match(after, /A consent from each employee who wants the W-2 by email: done\. 1 of 2 recorded; the other 1 gets a paper W-2\./);
    assert.match(after, /A PIN for each employee: not done yet\. 0 of the 1 with a consent/);
    const annRow = page.locator('section[aria-labelledby="w2email-people"] tr:has-text("Able, Ann")');
    assert.match(await annRow.innerText(), /No password for the PDF \(a random PIN is chosen but none was made\)/);
    assert.ok(await annRow.locator(`a[href$="/employees/${ann}#stub-pin"]:has-text("Make a PIN")`).count());
    await snap(page, 'yearend-06-w2email-no-pin');

    // A send names the real reason.
    await submit(page, 'button:has-text("Send W-2 emails")');
    assert.match(await flashText(page),
      /No W-2 was emailed: of the 1 employee with a recorded consent, 1 has no password for the PDF \(make their PIN on the employee page, Stub PDF PIN\)\./);
    await snap(page, 'yearend-07-w2email-refused');
    await page.checkAccessibility();

    // The link leads to the PIN card.
    await submit(page, `section[aria-labelledby="w2email-people"] a[href$="/employees/${ann}#stub-pin"]`);
    assert.match(page.url(), new RegExp(`/employees/${ann}#stub-pin$`));
    assert.ok(await page.locator('#stub-pin button:has-text("Make PIN")').count());
  } finally {
    if (browser) await browser.close();
    if (prog) await prog.stop();
  }
});
