// The cash a payroll needs, in a real browser: the seeded draft is calculated and its Cash needed
// card shows each tax with its due date before the payroll is finalized; the card's PDF and Excel
// downloads say the same; once finalized the card takes Tax Payments' own Form 941 date.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, finalizePayroll, ARTIFACTS, openPayroll } from './lib/program.mjs';
import { keepPdf, pdfWords } from './lib/pdf.mjs';

const PASSWORD = 'Harbor-Lantern-Thistle-Comet-41';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

function tidy(t) {
  return t.replace(/\s+/g, ' ').trim();
}

// The card's rows as [what, amount, due, paid to].
async function cashRows(page) {
  return page.locator('#cash-needed table tbody tr').evaluateAll(
    (rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim())));
}

async function fetchLink(page, label) {
  const href = await page.locator(`#cash-needed a:has-text("${label}")`).getAttribute('href');
  const answer = await page.request.get(new URL(href, page.url()).href);
  assert.equal(answer.status(), 200, href);
  return { answer, bytes: await answer.body() };
}

test('cash needed: a calculated draft shows its due dates and downloads as PDF and Excel', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-cash-', password: PASSWORD, env: ENV });
  const { page, seeded } = walk;
  try {
    const runId = seeded.run_id;
    await openPayroll(page, runId);
    assert.equal(await page.locator('#cash-needed').count(), 0, 'nothing to show before Calculate');

    // a. Calculated: the card lists net pay by the pay date, then each tax with its date.
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    const rows = await cashRows(page);
    assert.ok(rows.length >= 4, JSON.stringify(rows));
    assert.equal(rows[0][0], 'Direct deposits (in the payroll account before the deposit date)');
    assert.equal(rows[1][0], 'Paper checks');
    const fed = rows.find((r) => r[0].startsWith('Federal deposit (Form 941): income tax $'));
    assert.ok(fed, JSON.stringify(rows));
    assert.match(fed[1], /^\$[\d,]+\.\d\d$/);
    assert.match(fed[2], /\d/, 'the federal deposit has its due date');
    assert.ok(fed[3].startsWith('IRS (EFTPS)'), fed[3]);
    const mi = rows.find((r) => r[0] === 'Michigan income tax withheld');
    assert.ok(mi && /\d/.test(mi[2]), JSON.stringify(rows));
    assert.equal(mi[3], 'Michigan Treasury', 'a draft has no Tax Payments period');
    for (const r of rows.filter((r) => r[0].startsWith('Michigan UIA') || r[0].startsWith('FUTA')))
      assert.match(r[2], /\d/, r[0]);
    const foot = tidy(await page.locator('#cash-needed tfoot').innerText());
    assert.match(foot, /Total cash needed \$[\d,]+\.\d\d/);
    await page.locator('#cash-needed').scrollIntoViewIfNeeded();
    await snap(page, 'cash-01-draft-card');
    await page.checkAccessibility();

    // b. The PDF of the draft: its own headings, the status and the totals, nothing overprinted.
    const pdf = await fetchLink(page, 'Cash needed (PDF)');
    assert.equal(pdf.answer.headers()['content-type'], 'application/pdf');
    assert.equal(pdf.answer.headers()['content-disposition'], `inline; filename=cash_needed_run${runId}.pdf`);
    assert.deepEqual(keepPdf(pdf.bytes, 'cash-02-draft'), [], 'no word over another');
    const words = pdfWords(join(ARTIFACTS, 'cash-02-draft.pdf')).map((w) => w.text).join(' ');
    for (const want of [`#${runId}`, 'DRAFT', 'Needed by payday', 'Taxes to deposit', 'All together', 'TOTAL CASH NEEDED', 'IRS (EFTPS)'])
      assert.ok(words.includes(want), `${want} in: ${words}`);

    // c. The Excel file of the same.
    const xlsx = await fetchLink(page, 'Cash needed (Excel)');
    assert.equal(xlsx.answer.headers()['content-disposition'], `attachment; filename=cash_needed_run${runId}.xlsx`);
    assert.equal(xlsx.bytes.subarray(0, 2).toString('latin1'), 'PK');

    // d. Finalized: the card takes Tax Payments' date for the Form 941 deposit, with its period.
    await finalizePayroll(page);
    assert.match(await flashText(page), /Payroll finalized and locked\./);
    const after = await cashRows(page);
    const fedAfter = after.find((r) => r[0].startsWith('Federal deposit (Form 941)'));
    assert.ok(fedAfter, JSON.stringify(after));
    assert.match(fedAfter[3], /^IRS \(EFTPS\) - \S/, fedAfter[3]);
    assert.equal(fedAfter[1], fed[1], 'the same amount');
    await page.locator('#cash-needed').scrollIntoViewIfNeeded();
    await snap(page, 'cash-03-final-card');
    await page.checkAccessibility();
    const finalPdf = await fetchLink(page, 'Cash needed (PDF)');
    assert.deepEqual(keepPdf(finalPdf.bytes, 'cash-04-final'), [], 'no word over another');
    const finalWords = pdfWords(join(ARTIFACTS, 'cash-04-final.pdf')).map((w) => w.text).join(' ');
    assert.ok(finalWords.includes('FINAL'), finalWords);
  } finally {
    await walk.close();
  }
});
