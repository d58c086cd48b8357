// A return marked filed and changed since, in a real browser: the third quarter's Form 941 marked
// filed on the Returns page reads as today until a payroll of the quarter is voided (its question
// answered); then its worksheet is drawn as filed, saying first what differs and that it needs a
// Form 941-X, its PDF the same, and "See today's figures" draws today's, with the way back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText, fromMenu, openPayroll, openReport } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { keepPdf, pdfWords } from './lib/pdf.mjs';
import { join } from 'node:path';
import { ARTIFACTS } from './lib/program.mjs';
import { onDay } from './lib/dates.mjs';

const PASSWORD = 'Ledger-Filed-Return-Birch-41';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Mid-October: the seeded payrolls, paid every other week back from today, pay on 09/03 and
// 09/17 in the third quarter and on 10/01 in this one.
onDay('2026-10-12T10:00:00');

function tidy(t) {
  return t.replace(/\s+/g, ' ').trim();
}

// Line 2 of the worksheet's first section as the page draws it.
async function line2(page) {
  const row = page.locator('section.card tr', { hasText: 'Line 2' }).first();
  return tidy(await row.locator('td.num').first().innerText());
}

test('reports: a filed 941 changed since is drawn as filed, today\'s figures a click away', { timeout: 280000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-reports-filed-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // a. The quarter's worksheet before anything is filed, and its line 2.
    await openReport(page, '941', { year: 2026, quarter: 3 });
    assert.equal(await page.locator('section.filed-return').count(), 0);
    const before = await line2(page);
    assert.match(before, /^[\d,]+\.\d\d$/);

    // b. Marked filed on the Returns page: still drawn as today, nothing said.
    await fromMenu(page, 'Dashboard');
    await submit(page, 'section#dash-returns a:has-text("Mark returns filed")');
    await submit(page, 'tbody#return-941-2026-Q3 button:has-text("Mark filed")');
    assert.match(await flashText(page), /Marked as filed: Form 941/);
    await openReport(page, '941', { year: 2026, quarter: 3 });
    assert.equal(await page.locator('section.filed-return').count(), 0);
    assert.equal(await line2(page), before);

    // c. The 09/17 payroll voided, its question of the filed return answered.
    const voided = seeded.run_id - 2;
    await openPayroll(page, voided);
    assert.match(await page.textContent('main'), /09\/17\/2026/);
    const voidForm = page.locator('form:has(#void-note)');
    assert.equal(await voidForm.locator('.made-ask').count(), 1, 'the void asks about the filed 941');
    await voidForm.locator('input[type=checkbox]').check();
    await submit(page, 'form:has(#void-note) button:has-text("Void")');

    // d. The worksheet as filed: the card first, line 2 as filed.
    await openReport(page, '941', { year: 2026, quarter: 3 });
    const card = page.locator('section.filed-return');
    assert.equal(await card.count(), 1);
    assert.match(tidy(await card.locator('h2').innerText()), /^The return as filed on \d\d\/\d\d\/2026$/);
    const differs = await card.locator('li').allInnerTexts();
    const said = differs.find((d) => d.startsWith('line 2: '));
    assert.ok(said, differs.join('\n'));
    const [, filed, now] = said.match(/^line 2: ([\d,]+\.\d\d) filed, ([\d,]+\.\d\d) now$/);
    assert.equal(filed, before);
    assert.notEqual(now, before);
    assert.match(tidy(await card.innerText()), /It needs a Form 941-X\./);
    assert.equal(await line2(page), before);
    await snap(page, 'reports-filed-01-as-filed');
    await page.checkAccessibility();

    // e. Its PDF says so above its figures.
    const pdfHref = await page.locator('.downloads a:has-text("the PDF")').getAttribute('href');
    const pdf = await page.request.get(new URL(pdfHref, page.url()).href, { headers: { Referer: page.url() } });
    assert.equal(pdf.status(), 200);
    const overlaps = keepPdf(await pdf.body(), 'reports-filed-941');
    assert.deepEqual(overlaps, []);
    const words = pdfWords(join(ARTIFACTS, 'reports-filed-941.pdf')).map((w) => w.text ?? w).join(' ');
    assert.match(words, /This is the return as marked filed on/);
    assert.match(words, /Form 941-X/);

    // f. Today's figures, to prepare the correction, and the way back.
    await submit(page, 'section.filed-return a:has-text("See today\'s figures")');
    assert.equal(new URL(page.url()).searchParams.get('now'), '1');
    assert.equal(tidy(await page.locator('section.filed-return h2').innerText()), 'Today\'s figures');
    assert.equal(await line2(page), now);
    await snap(page, 'reports-filed-02-today');
    await page.checkAccessibility();
    await submit(page, 'section.filed-return a:has-text("See the return as filed")');
    assert.equal(await line2(page), before);
  } finally {
    await browser.close();
    await prog.stop();
  }
});
