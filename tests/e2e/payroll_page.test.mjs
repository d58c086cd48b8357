// The payroll page in a real browser: a seeded draft payroll (after three finished ones) is
// opened, its ready list hints at the first Calculate, hours are typed, the payroll is calculated
// with each tax in its own column, an unusual line's "Check this" warning holds Finalize until it
// is ticked, the cash needed is looked over, and the payroll is finalized with its checks
// numbered and its automatic backup named from the home folder; the Void reason starts empty;
// then Void & correct makes a copy, deleting the copy puts the payroll back, and the payroll list
// shows it. Last, the Dashboard names the backup folder, and a company added afterwards finds its
// backup step already ticked.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn, finalizePayroll, ARTIFACTS, fromMenu, openPayroll } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Cedar-Window-Pebble-Tonic-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
// TW_E2E_PAYROLL_FIGURES=0 stops the walk at the typed draft (before Calculate and Finalize).
const FIGURES = process.env.TW_E2E_PAYROLL_FIGURES !== '0';

// Posts a payroll action the way the page's own forms do, with the sign-in's form token.
async function postAction(page, path, fields = {}) {
  const token = await page.locator('input[name=csrf_token]').first().inputValue();
  await Promise.all([page.waitForNavigation(), page.evaluate(({ path, fields, token }) => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = path;
    for (const [name, value] of Object.entries({ ...fields, csrf_token: token })) {
      const input = document.createElement('input');
      input.type = 'hidden';
      input.name = name;
      input.value = value;
      form.appendChild(input);
    }
    document.body.appendChild(form);
    form.submit();
  }, { path, fields, token })]);
}

async function readyItems(page) {
  return (await page.locator('ul.ready li > span:last-child').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
}

test('a draft payroll typed, calculated and looked over in a browser', { timeout: 240000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-payroll-', PASSWORD, ENV);
  const [ann, ben, cara] = seeded.employees;
  // A home folder of its own, so the backup after Finalize goes to its Documents folder.
  const home = mkdtempSync(join(tmpdir(), 'tw-e2e-payroll-home-'));
  const prog = await startProgram({ dataDir, env: { ...ENV, HOME: home, PAYROLL_BACKUP_DIR: '' } });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // First view: one item, the next step, as a hint: not the stop style, no ✕, no "Stop".
    const first = await openPayroll(page, seeded.run_id);
    assert.equal(first.status(), 200, 'the payroll page answers');
    assert.deepEqual(await readyItems(page), [
      'Next: click 2. Calculate & preview to see each paycheck.',
    ]);
    const hint = page.locator('ul.ready li').first();
    assert.equal(await hint.getAttribute('class'), 'state-hint');
    assert.equal((await hint.locator('.icon').textContent()).trim(), '→');
    const stopRed = await page.evaluate(() => {
      const probe = document.createElement('li');
      probe.className = 'state-stop';
      document.querySelector('ul.ready').appendChild(probe);
      const colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return colour;
    });
    assert.notEqual(await hint.evaluate((li) => getComputedStyle(li).backgroundColor), stopRed);
    await page.locator('ul.ready').screenshot({ path: join(ARTIFACTS, 'payroll-01-hint.png') });
    for (const id of [ann, ben, cara]) {
      assert.equal(await page.locator(`input[name=line_${id}]`).count(), 1);
      assert.equal(await page.locator(`input[name=hours_wk1_${id}]`).count(), 1);
    }
    assert.equal(await page.locator('#hours').count(), 1);
    assert.equal(await page.locator('#change-dates').count(), 1);
    assert.ok(!(await page.content()).includes('123-45-6789'), 'no full SSN on the page');
    await snap(page, 'payroll-01-draft');

    // Type hours: Ann worked far less than her usual 80 hours, Ben took two sick hours.
    await page.fill(`input[name=hours_wk1_${ann}]`, '30');
    await page.fill(`input[name=hours_wk2_${ann}]`, '0');
    await page.fill(`input[name=hours_wk2_${ben}]`, '38');
    await page.fill(`input[name=sick_hours_${ben}]`, '2');
    await snap(page, 'payroll-02-typed');

    // Enter in an hours box submits the payroll's own form, as Calculate: the employee names
    // before it in the form are buttons too, and the first of them used to open Ann's page.
    const runPath = `/payroll/${seeded.run_id}`;
    await Promise.all([page.waitForNavigation(), page.press(`input[name=hours_wk2_${ben}]`, 'Enter')]);
    assert.equal(new URL(page.url()).pathname, runPath, 'Enter stays on the payroll page');
    assert.equal(await page.inputValue(`input[name=hours_wk1_${ann}]`), '30');
    assert.equal(await page.inputValue(`input[name=hours_wk2_${ben}]`), '38');
    assert.equal(await page.inputValue(`input[name=sick_hours_${ben}]`), '2');

    // A box that can't be read comes back as typed, its sentence beside it; nothing is saved.
    const benWeek1 = await page.inputValue(`input[name=hours_wk1_${ben}]`);
    await page.fill(`input[name=hours_wk1_${ben}]`, 'forty');
    await Promise.all([page.waitForNavigation(), page.press(`input[name=hours_wk1_${ben}]`, 'Enter')]);
    assert.equal(new URL(page.url()).pathname, runPath);
    assert.equal(await page.inputValue(`input[name=hours_wk1_${ben}]`), 'forty');
    assert.equal(await page.getAttribute(`input[name=hours_wk1_${ben}]`, 'aria-invalid'), 'true');
    assert.match(await page.textContent(`#why-hours_wk1_${ben}`),
      /^Ben \S+, hours worked in week 1: type a number of hours from 0 to 168\.$/);
    await snap(page, 'payroll-02b-refused');
    await page.checkAccessibility();
    await openPayroll(page, seeded.run_id);
    assert.equal(await page.inputValue(`input[name=hours_wk1_${ben}]`), benWeek1, 'nothing saved');

    if (!FIGURES) return;

    // Calculate: the boxes are saved, the payroll figured and the preview shown.
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    assert.equal(await page.inputValue(`input[name=hours_wk1_${ann}]`), '30');
    assert.equal(await page.inputValue(`input[name=sick_hours_${ben}]`), '2');
    let items = await readyItems(page);
    assert.match(items[0], /^OK: 3 employees paid, take-home pay \$[\d,]+\.\d\d in all\. Look over each paycheck in the Preview below\.$/);
    assert.ok(items.includes('Stop: 1 "Check this" warning to look at and tick.'), items.join('\n'));
    assert.equal(await page.locator('#check-this-head').count(), 1);
    assert.ok(items.some((t) => /^OK: Have \$[\d,]+\.\d\d in the payroll account by the pay date \(net pay\); taxes and deductions to send later: \$[\d,]+\.\d\d\.$/.test(t)), items.join('\n'));
    assert.equal(await page.locator('#preview-card tbody tr:not(.line-notes)').count(), 3);
    // Each tax has its column before Finalize (no city tax here, so no city column), and each
    // column's total is its paychecks' sum to the cent.
    const heads = (await page.locator('#preview-card thead th').allTextContents()).map((t) => t.trim());
    assert.deepEqual(heads, ['Employee', 'Hours', 'Gross', 'Federal', 'Social security',
      'Medicare', 'Michigan', 'Deductions', 'Net pay', 'Deposit', 'Check']);
    const cents = (t) => Math.round(Number(t.replace(/[$,]/g, '')) * 100);
    const previewRows = await page.locator('#preview-card tbody tr:not(.line-notes)').evaluateAll(
      (rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.trim())));
    const foot = await page.locator('#preview-card tfoot td').evaluateAll((tds) => tds.map((c) => c.innerText.trim()));
    for (let col = 2; col < heads.length; col++) {
      const sum = previewRows.reduce((s, r) => s + cents(r[col]), 0);
      assert.equal(cents(foot[col]), sum, heads[col]);
    }
    for (const r of previewRows) {
      // gross - the four taxes - deductions = net pay
      assert.equal(cents(r[2]) - cents(r[3]) - cents(r[4]) - cents(r[5]) - cents(r[6]) - cents(r[7]),
        cents(r[8]), r[0]);
      assert.ok(cents(r[4]) > 0 && cents(r[5]) > 0, `${r[0]}: social security and Medicare shown`);
    }
    await page.locator('#preview-card').screenshot({ path: join(ARTIFACTS, 'payroll-03-preview-taxes.png') });
    assert.equal(await page.locator('#cash-needed').count(), 1);
    assert.ok(!(await page.content()).includes('000123456789'), 'no full account number');
    await snap(page, 'payroll-03-calculated');

    // The cash-needed link of the list leads to its card.
    await page.click('ul.ready a[href="#cash-needed"]');
    assert.match(page.url(), /#cash-needed$/);
    await snap(page, 'payroll-04-cash-needed');

    // Finalize waits for the warning; ticked, nothing stops it.
    await page.check(`input[name=review_ack_${ann}]`);
    await snap(page, 'payroll-05-checked');
    await finalizePayroll(page);
    assert.match(await flashText(page), /Payroll finalized and locked\./);
    // The automatic backup: saved in the Documents folder of the home folder, named from "~".
    const backupFolder = join(home, 'Documents', 'Tallyworth Backups');
    const backups = readdirSync(backupFolder);
    assert.equal(backups.length, 1, backups.join('\n'));
    assert.ok((await flashText(page)).includes(`Backup: Saved ${backups[0]} in ~/Documents/Tallyworth Backups`),
      await flashText(page));
    assert.ok(!(await flashText(page)).includes(home), 'no full path in the flash');
    // The Void reason starts empty, an example in its placeholder.
    assert.equal(await page.inputValue('#void-note'), '');
    assert.equal(await page.getAttribute('#void-note', 'placeholder'), 'Example: wrong week');
    assert.equal((await page.textContent('label[for=void-note]')).trim(), 'Reason for voiding it (optional)');
    await page.locator('#corrections').screenshot({ path: join(ARTIFACTS, 'payroll-05b-void-reason.png') });
    assert.equal(await page.locator('ul.ready').count(), 0);
    // Printed checks numbered in last-name order; the deposit is next.
    const checks = await page.locator('#checks table tbody tr').evaluateAll(
      (rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.trim()).join(' ')));
    assert.equal(checks.length, 2, checks.join('\n'));
    const [n1, n2] = checks.map((t) => Number(t.split(' ')[0]));
    assert.equal(n2, n1 + 1);
    assert.match(checks[0], /^\d+ Ann Able \$[\d,]+\.\d\d/);
    assert.match(checks[1], /^\d+ Cara Cole \$[\d,]+\.\d\d/);
    assert.match(await page.textContent('.primary-action'), /Make the bank deposit file/);
    await snap(page, 'payroll-06-finalized');
    await page.checkAccessibility();

    // The finished payroll's e-mail page lists who would get a stub, before anything is sent.
    await page.click('#email a:has-text("Email pay stubs")');
    assert.equal(new URL(page.url()).pathname, `/payroll/${seeded.run_id}/email`);
    assert.match(await page.textContent('#email-title'), /Email pay stubs/);
    assert.equal(await page.locator('.email-page tbody tr').count(), 3);
    assert.ok(!(await page.content()).includes('123-45-6789'), 'no full SSN on the page');
    await snap(page, 'payroll-06b-email');
    await page.checkAccessibility();
    await openPayroll(page, seeded.run_id);

    // Void & correct makes an editable copy; deleting the copy puts the payroll back as it was.
    await postAction(page, `/payroll/${seeded.run_id}/correct`);
    assert.match(await flashText(page), /Original payroll voided; an editable copy was created\. Fix it and finalize\./);
    const copyId = Number(new URL(page.url()).pathname.split('/').pop());
    assert.ok(copyId > seeded.run_id, page.url());
    await snap(page, 'payroll-07-correction-copy');
    await postAction(page, `/payroll/${copyId}/delete`);
    assert.equal(new URL(page.url()).pathname, `/payroll/${seeded.run_id}`);
    assert.ok((await flashText(page)).includes(`Correction draft deleted. Payroll #${seeded.run_id}, which it was correcting, is final again with its checks, as it was before Void & correct.`));
    const restored = await page.locator('#checks table tbody tr').evaluateAll(
      (rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.trim()).join(' ')));
    assert.equal(restored.length, 2, restored.join('\n'));
    assert.ok(restored.every((t) => !/void/i.test(t)), restored.join('\n'));
    await snap(page, 'payroll-08-restored');

    // A second click of the same Delete is told what the first one did, not sent to a missing page.
    await postAction(page, `/payroll/${copyId}/delete`);
    assert.equal(new URL(page.url()).pathname, '/payroll/');
    assert.ok((await flashText(page)).includes('This payroll was deleted.'), await flashText(page));
    await snap(page, 'payroll-08-deleted-again');
    await page.checkAccessibility();

    // The payroll list: this payroll and the three before it, latest first.
    const list = await fromMenu(page, 'Payrolls');
    assert.equal(list.status(), 200);
    const listed = await page.locator('.runs-page tbody tr td:first-child').allTextContents();
    assert.equal(listed.length, 4, listed.join('\n'));
    assert.equal(listed[0].trim(), `#${seeded.run_id}`);
    assert.equal(await page.locator(`a[href="/payroll/${copyId}"]`).count(), 0, 'the deleted copy is gone');
    await snap(page, 'payroll-09-list');
    await page.checkAccessibility();

    // The Dashboard's backup card names the folder, from the home folder.
    await fromMenu(page, 'Dashboard');
    assert.match(await page.textContent('#dash-backup'), /Last backup /);
    assert.equal((await page.textContent('#dash-backup-folder')).trim(),
      'A backup is saved in ~/Documents/Tallyworth Backups after every payroll you finalize.');
    await page.locator('#dash-backup').screenshot({ path: join(ARTIFACTS, 'payroll-10-dashboard-backup.png') });

    // A company added now: its Getting started list has the backup step ticked by the backup
    // already written, naming the folder, and "Do this next" stays on a step with a button.
    await fromMenu(page, 'Companies');
    await page.fill('input[name=name]', 'Birch Bakery');
    await submit(page, 'form:has(input[name=name]) button[type=submit]');
    await fromMenu(page, 'Dashboard');
    const backupStep = page.locator('#dash-start ol.steps > li', { hasText: 'Back up your data' });
    assert.equal(await backupStep.getAttribute('class'), 'done');
    assert.match(await backupStep.textContent(), /Backed up on \d\d\/\d\d\/\d{4} into ~\/Documents\/Tallyworth Backups\./);
    assert.equal(await page.locator('#dash-start .next-tag').count(), 1);
    assert.equal(await page.locator('#dash-start li:has(.next-tag) a.button').count(), 1);
    await snap(page, 'payroll-11-new-company-backup-step');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
