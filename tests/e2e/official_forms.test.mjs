// The official forms in a real browser: a Form 940 for 2026 that a monthly check downloaded and
// installed shows on the Dashboard as a notice, which its button dismisses for good, and on Tax
// tables > Updates among the forms that can be filled, with the last check form by form; the
// quarter's Form 941 worksheet fills the agency's form (the tests' fixture blank) as a PDF; and
// the owner adds the IRS's own Schedule B on Setup > Tax-table updates, reached from the Dashboard,
// then opens the quarter's Form 941 worksheet through Reports and presses its Official form
// button for the filled PDF.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText, ARTIFACTS, fromMenu, openSetup, openReport } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { clockNow } from './lib/dates.mjs';

const PASSWORD = 'Cedar-Lantern-Orbit-Meadow-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const ADDED = 'Tallyworth added the official Form 940 for 2026 from the IRS website.';

test('an installed official form on the Dashboard and the Updates page', { timeout: 240000 }, async () => {
  const { dataDir } = seededData('tw-e2e-forms-', PASSWORD, ENV, ['--forms']);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    await page.goto(`${prog.base}/`);
    const notice = page.locator('.notice', { hasText: ADDED });
    assert.equal(await notice.count(), 1, 'the Dashboard shows the notice once');
    await snap(page, 'forms-01-dashboard-notice');
    await page.checkAccessibility();
    await submit(page, '.notice:has-text("Form 940 for 2026") button');
    assert.equal(await page.locator('.notice', { hasText: ADDED }).count(), 0, 'dismissed');
    await fromMenu(page, 'Dashboard');
    assert.equal(await page.locator('.notice', { hasText: ADDED }).count(), 0, 'it stays dismissed');

    await openSetup(page, 'Tax-table updates');
    const forms = page.locator('#forms');
    const text = await forms.innerText();
    assert.match(text, /Form 940\s+2026/);
    assert.match(text, /Form 941\s+none yet: add the agency's blank form, or copy the worksheet onto the agency's form/);
    assert.match(text, /New official forms were added: Form 940 for 2026\./);
    assert.match(text, /Form 940: Added Form 940 for 2026: same layout as before, so Tallyworth can fill it in\./);
    assert.match(text, /Downloaded forms[\s\S]*Form 940 for 2026\s+2026/);
    await forms.scrollIntoViewIfNeeded();
    await snap(page, 'forms-02-updates');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});

test('the quarter\'s Form 941 worksheet fills the official form', { timeout: 240000 }, async () => {
  const { dataDir } = seededData('tw-e2e-form941-', PASSWORD, { ...ENV, TW_SEED_941_BLANKS: '1' });
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);
    // The quarter of the seeded payroll paid 11 days ago (its period ended 14 days ago), so
    // the form has figures whatever today's date; the blank is installed for that year.
    const paid = new Date(clockNow().getTime() - 11 * 86400000);
    const year = paid.getFullYear();
    const quarter = Math.floor(paid.getMonth() / 3) + 1;
    await openReport(page, '941', { year, quarter });
    const card = page.locator('.official-form');
    assert.match(await card.innerText(), new RegExp(`Form 941 for ${year}`));
    await card.scrollIntoViewIfNeeded();
    await snap(page, 'forms-03-941-worksheet');
    await page.checkAccessibility();

    // The form's own query, as its button sends it.
    const query = await page.evaluate(() =>
      new URLSearchParams(new FormData(document.querySelector('form.official-fill'))).toString());
    const res = await page.request.get(`${prog.base}/reports/941?${query}`);
    assert.equal(res.status(), 200);
    assert.match(res.headers()['content-type'], /application\/pdf/);
    const bytes = await res.body();
    assert.equal(bytes.subarray(0, 5).toString(), '%PDF-');
    mkdirSync(ARTIFACTS, { recursive: true });
    const pdf = join(ARTIFACTS, 'forms-941-filled.pdf');
    writeFileSync(pdf, bytes);
    // Its pages kept as pictures to be looked at; the company's name is printed in its box.
    execFileSync('pdftoppm', ['-q', '-png', '-r', '60', pdf, join(ARTIFACTS, 'forms-04-941-filled')]);
    const pages = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1];
    assert.ok(Number(pages) >= 2, `the form and its second page (${pages} pages)`);
    // The values are drawn in their boxes: the company's name and address.
    const text = execFileSync('pdftotext', ['-q', pdf, '-'], { encoding: 'utf8' });
    for (const shown of ['Maple Street Bakery', '12 Maple St', 'Lansing', '48933'])
      assert.ok(text.includes(shown), `the form shows ${shown}`);
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});

// The IRS's Schedule B (Rev. March 2024): shipped in the program's forms folder, else the agency
// copies kept beside the source tree.
function realScheduleB() {
  const source = join(new URL('.', import.meta.url).pathname, '..', '..');
  for (const path of [join(source, 'payroll_app', 'forms', 'f941sb_rev-2024-03.pdf'),
                      join(source, '..', 'shared', 'forms', 'irs-f941sb-rev-2024-03.pdf')])
    if (existsSync(path)) return readFileSync(path);
  throw new Error("the IRS's Schedule B blank isn't here");
}

test('the owner adds the IRS\'s Schedule B and the quarter\'s Form 941 is filled with it', { timeout: 280000 }, async () => {
  // The tests' fixture Form 941 blank for the year, and no Schedule B.
  const { dataDir } = seededData('tw-e2e-formadd-', PASSWORD, { ...ENV, TW_SEED_941_BLANKS: '941' });
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // From the Dashboard to Setup > Tax-table updates by its link.
    await page.goto(`${prog.base}/`);
    await submit(page, 'a:has-text("Tax-table updates")');
    assert.equal(new URL(page.url()).pathname, '/tax-tables/updates');
    const heading = page.locator('#add-blank');
    assert.equal(await heading.innerText(), 'Add a blank form you downloaded from the agency');

    // A file that isn't a PDF is refused with a sentence; nothing is kept.
    await page.setInputFiles('input[name=blank]', { name: 'f941sb.pdf', mimeType: 'application/pdf', buffer: Buffer.from('<html>Not found</html>') });
    await submit(page, 'button:has-text("Add the blank form")');
    assert.match(await flashText(page), /That file can't be used as a blank form: the file is not a PDF\./);

    // The IRS's own blank is read, judged by the boxes Tallyworth fills and kept.
    await page.setInputFiles('input[name=blank]', { name: 'f941sb.pdf', mimeType: 'application/pdf', buffer: realScheduleB() });
    await submit(page, 'button:has-text("Add the blank form")');
    const said = await flashText(page);
    assert.match(said, /(Added Schedule B \(Form 941\) \(Rev\. March 2024\): the Official form button fills it in for 2024, 2025, 2026\.|Tallyworth already has a blank Schedule B \(Form 941\) for 2024, 2025, 2026)/);
    const forms = await page.locator('#forms').innerText();
    assert.match(forms, /Schedule B \(Form 941\)\s+2024, 2025, 2026/);
    await heading.scrollIntoViewIfNeeded();
    await snap(page, 'forms-05-blank-added');
    await page.checkAccessibility();

    // Through Reports to the quarter of the payroll paid 11 days ago.
    await submit(page, 'a:has-text("Reports")');
    const paid = new Date(clockNow().getTime() - 11 * 86400000);
    const year = String(paid.getFullYear());
    const quarter = String(Math.floor(paid.getMonth() / 3) + 1);
    const form = page.locator('form[action="/reports/941"]');
    await form.locator('select[name=year]').selectOption(year);
    await form.locator('select[name=quarter]').selectOption(quarter);
    await Promise.all([page.waitForNavigation(), form.locator('button[type=submit]').click()]);
    assert.equal(new URL(page.url()).pathname, '/reports/941');
    const card = page.locator('.official-form');
    const withScheduleB = (await card.innerText()).includes('Schedule B (Form 941) is included');
    await card.scrollIntoViewIfNeeded();
    await snap(page, 'forms-06-941-worksheet');

    // Its Official form button answers with the filled PDF; the same address read again gives
    // its bytes (the browser's own viewer keeps them), kept and drawn as pictures to look at.
    const response = page.waitForResponse((r) => r.url().includes('format=official'));
    await card.locator('button:has-text("Fill in the official form")').click();
    const answer = await response;
    assert.equal(answer.status(), 200);
    assert.match(answer.headers()['content-type'], /application\/pdf/);
    const bytes = await (await page.request.get(answer.url())).body();
    assert.equal(bytes.subarray(0, 5).toString(), '%PDF-');
    mkdirSync(ARTIFACTS, { recursive: true });
    const pdf = join(ARTIFACTS, 'forms-941-after-adding.pdf');
    writeFileSync(pdf, bytes);
    execFileSync('pdftoppm', ['-q', '-png', '-r', '60', pdf, join(ARTIFACTS, 'forms-07-941-filled')]);
    const pages = Number(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]);
    const text = execFileSync('pdftotext', ['-q', pdf, '-'], { encoding: 'utf8' });
    assert.ok(text.includes('Maple Street Bakery'), 'the company is named on the form');
    if (withScheduleB) {
      // A quarter that files Schedule B ends with the IRS's own, filled.
      const last = execFileSync('pdftotext', ['-q', '-f', String(pages), '-l', String(pages), pdf, '-'], { encoding: 'utf8' });
      assert.match(last, /Report of Tax Liability for Semiweekly Schedule Depositors/);
    } else {
      assert.ok(pages >= 2, `the form's two pages (${pages} pages)`);
    }
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
