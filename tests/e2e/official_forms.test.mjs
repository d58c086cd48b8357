// The official forms in a real browser: a Form 940 for 2026 that a monthly check downloaded and
// installed shows on the Dashboard as a notice, which its button dismisses for good, and on Tax
// tables > Updates among the forms that can be filled, with the last check form by form; and the
// quarter's Form 941 worksheet fills the agency's form (the tests' fixture blank) as a PDF.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, ARTIFACTS } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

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
    await page.goto(`${prog.base}/`);
    assert.equal(await page.locator('.notice', { hasText: ADDED }).count(), 0, 'it stays dismissed');

    await page.goto(`${prog.base}/tax-tables/updates#forms`);
    const forms = page.locator('#forms');
    const text = await forms.innerText();
    assert.match(text, /Form 940\s+2026/);
    assert.match(text, /Form 941\s+none yet: use the worksheet with the agency's form/);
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
    const paid = new Date(Date.now() - 11 * 86400000);
    const year = paid.getFullYear();
    const quarter = Math.floor(paid.getMonth() / 3) + 1;
    await page.goto(`${prog.base}/reports/941?year=${year}&quarter=${quarter}`);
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
