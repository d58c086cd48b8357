// The report pages in a real browser, for the seeded company with its finished payrolls: the
// Reports index opens the Form 941 worksheet for this quarter, whose page downloads it as a PDF,
// a CSV file and an Excel workbook; the UIA worksheet shows SSNs by their last four only; a
// quarter out of range comes back to the index with the sentence, and a leave report's as-of
// date that is no date with its sentence beside the box.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn, fromMenu, openReport } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { keepPdf, pdfWords } from './lib/pdf.mjs';
import { join } from 'node:path';
import { ARTIFACTS } from './lib/program.mjs';

const PASSWORD = 'Ember-Quartz-Meadow-Falcon-29';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

function tidy(t) {
  return t.replace(/\s+/g, ' ').trim();
}

async function download(page, label) {
  const href = await page.locator(`.downloads a:has-text("${label}")`).getAttribute('href');
  const answer = await page.request.get(new URL(href, page.url()).href, { headers: { Referer: page.url() } });
  assert.equal(answer.status(), 200, href);
  return { href, answer, bytes: await answer.body() };
}

test('reports: the 941 worksheet opens for a quarter and downloads as PDF, CSV and Excel', { timeout: 280000 }, async () => {
  const { dataDir } = seededData('tw-e2e-reports-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // a. The index: every report with its choices, this quarter chosen.
    await fromMenu(page, 'Reports');
    assert.equal(tidy(await page.locator('h1').innerText()), 'Reports');
    await snap(page, 'reports-index');
    const form = page.locator('form[action="/reports/941"]');
    const year = await form.locator('select[name=year]').inputValue();
    const quarter = await form.locator('select[name=quarter]').inputValue();
    assert.match(year, /^\d{4}$/);
    assert.match(quarter, /^[1-4]$/);

    // b. The worksheet for that quarter, its worksheet note first among the notes.
    await Promise.all([page.waitForNavigation(), form.locator('button[type=submit]').click()]);
    const url = new URL(page.url());
    assert.equal(url.pathname, '/reports/941');
    assert.equal(url.searchParams.get('quarter'), quarter);
    const notes = await page.locator('p.muted', { hasText: 'Note:' }).allInnerTexts();
    assert.ok(notes.length >= 1 && notes[0].startsWith('Note: This is a worksheet'), notes.join('\n'));
    assert.equal(await page.locator('section.official-form').count(), 1, 'the form box');
    await snap(page, 'reports-941');

    // c. The three downloads, each named by the kind and the period.
    const stem = `941_${quarter}_${year}`;
    const pdf = await download(page, 'the PDF');
    assert.equal(pdf.answer.headers()['content-type'], 'application/pdf');
    assert.equal(pdf.answer.headers()['content-disposition'], `inline; filename=${stem}.pdf`);
    assert.deepEqual(keepPdf(pdf.bytes, 'reports-941'), [], 'no word over another');
    const words = pdfWords(join(ARTIFACTS, 'reports-941.pdf')).map((w) => w.text).join(' ');
    assert.ok(words.includes('Page 1'), words);
    assert.ok(words.includes('worksheet:'), 'the note in the PDF');

    const csv = await download(page, 'the CSV');
    assert.match(csv.answer.headers()['content-type'], /^text\/csv/);
    assert.equal(csv.answer.headers()['content-disposition'], `attachment; filename=${stem}.csv`);
    const text = csv.bytes.toString('utf8');
    assert.ok(text.includes('This is a worksheet'), text.slice(0, 400));
    for (const line of text.split('\n'))
      assert.ok(!/^"?[=+@]/.test(line), `a line read as a formula: ${line}`);

    const xlsx = await download(page, 'the Excel file');
    assert.equal(xlsx.answer.headers()['content-disposition'], `attachment; filename=${stem}.xlsx`);
    assert.equal(xlsx.bytes.subarray(0, 2).toString('latin1'), 'PK');

    // d. The UIA worksheet: SSNs by their last four only unless whole ones are asked for.
    await openReport(page, 'uia1028', { year, quarter });
    const body = await page.locator('main').innerText();
    assert.ok(!/\b\d{3}-\d{2}-\d{4}\b/.test(body), 'no whole SSN on the page');
    await snap(page, 'reports-uia1028');

    // e. A quarter out of range, which the page's choices don't offer, asked for as an address:
    // sent to the index, whose next look says why.
    const outOfRange = await page.request.get(`${prog.base}/reports/941?year=${year}&quarter=5`, { maxRedirects: 0 });
    assert.equal(outOfRange.status(), 302);
    assert.equal(new URL(outOfRange.headers().location, prog.base).pathname, '/reports/');
    await fromMenu(page, 'Reports');
    assert.match(await flashText(page), /Choose a quarter from 1 to 4\./);

    // f. The leave report's as-of date typed as no date (as a browser without a date picker
    // takes it): the index, the sentence beside its box.
    await page.locator('#asof-leave').evaluate((box) => { box.type = 'text'; box.value = 'abc'; });
    await submit(page, 'form[action="/reports/leave"] button[type=submit]');
    assert.equal(new URL(page.url()).pathname, '/reports/');
    assert.match(await flashText(page), /The leave report was not opened/);
    assert.equal(await page.locator('#asof-leave').getAttribute('aria-invalid'), 'true');
    assert.match(tidy(await page.locator('#asof-leave-error').innerText()),
      /^The as-of date must be a date written MM\/DD\/YYYY or YYYY-MM-DD, in the years 1900 to 2100\.$/,
      'both forms, named in letters');
    await page.locator('#asof-leave').scrollIntoViewIfNeeded();
    await snap(page, 'reports-as-of-refused');
    await fromMenu(page, 'Reports');
    assert.equal(await page.locator('#asof-leave-error').count(), 0, 'shown once');

    // g. A kind that isn't one.
    const missing = await page.request.get(`${prog.base}/reports/nosuch`);
    assert.equal(missing.status(), 404);
  } finally {
    await browser.close();
    await prog.stop();
  }
});
