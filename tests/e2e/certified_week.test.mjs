// A certified week in a real browser, reached from the Dashboard by clicks: certified payroll
// turned on in Company Setup, a job and its classification added, this week's page opened from
// the job, a worker's hours typed for five days and added, the grid saved with an overtime day,
// the remarks and the final mark, a decimal comma refused with nothing saved, the weeks moved
// back and forth, and the week's Form WH-347 printed by its button: first without the blank (the
// page says where to put it, and nothing is numbered), then with a stand-in blank dropped into the
// data folder's forms folder as a user would: shown inline under the job's name, rendered to look
// at, its number kept when printed again from the job's list of weeks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startSignedIn, snap, submit, flashText, openFolds, clickIntoNewTab, ARTIFACTS } from './lib/program.mjs';
import { keepPdf } from './lib/pdf.mjs';

const PASSWORD = 'Gravel-Lantern-Harbor-Quill-47';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const JOB = 'Main St. Bridge #2/Phase 1';

// The program draws the WH-347 over the Department of Labor's blank, which isn't shipped: a
// stand-in of two landscape letter pages, each with a frame and a word, put where a user puts
// the blank, in the data folder's forms folder.
const BLANK = 'wh347_rev-2025-01.pdf';

function standInBlank() {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>'];
  const page = (content) => `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] /Resources << /Font << /F1 7 0 R >> >> /Contents ${content} 0 R >>`;
  objects.push(page(5), page(6));
  for (const word of ['STAND-IN SHEET', 'STAND-IN STATEMENT']) {
    const stream = `10 10 772 592 re S BT /F1 6 Tf 14 600 Td (${word}) Tj ET`;
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`);
  }
  objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

// The date of each day label ("Mon 3/09") of the week page's columns.
async function dayLabels(page) {
  return page.locator('#cp-add thead th.num').allTextContents();
}

test('a certified week typed, saved and printed as its WH-347', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-certified-week-', password: PASSWORD, env: ENV, viewport: { width: 1400, height: 900 },
  });
  try {
    const { page, dataDir } = walk;

    // Dashboard > Company Setup: certified payroll turned on.
    assert.equal(await page.locator('a', { hasText: 'Certified payroll' }).count(), 0,
      'offered only once it is turned on');
    await submit(page, 'a[href$="/company/settings"] >> nth=0');
    await openFolds(page);
    await page.check('#f_feature_certified');
    await submit(page, 'button:has-text("Save company settings")');
    assert.match(await flashText(page), /Company settings saved\./);

    // Certified payroll from the menu: a job, then its classification.
    await submit(page, 'a:has-text("Certified payroll") >> nth=0');
    await page.fill('#j_name', JOB);
    await page.fill('#j_wage_det', 'MI20260001');
    await page.fill('#j_project_no', 'DOT-4471');
    await submit(page, 'button:has-text("Add the job")');
    assert.match(await flashText(page), /Job added\./);
    await page.fill('#cls_name_new', 'Electrician');
    await page.fill('#cls_base_new', '38.50');
    await page.fill('#cls_fringe_new', '21.15');
    await submit(page, 'button:has-text("Add the classification")');
    assert.match(await flashText(page), /Classification saved\./);

    // This week's page from the job.
    await submit(page, 'a:has-text("Hours of this week")');
    assert.match(await page.locator('h1').innerText(), /week ending/);
    const end = new URL(page.url()).searchParams.get('end');
    assert.match(end, /^\d{4}-\d{2}-\d{2}$/);
    // The job's list shows the day as dates are shown, month first.
    const shownEnd = `${end.slice(5, 7)}/${end.slice(8, 10)}/${end.slice(0, 4)}`;
    assert.equal((await dayLabels(page)).length, 7);
    await snap(page, 'certified-week-01-empty');
    await page.checkAccessibility();

    // Ann Able's hours for the five middle days of the week.
    await page.selectOption('#cp_new_emp', { label: 'Able, Ann' });
    await page.selectOption('#cp_new_cls', { label: 'Electrician' });
    for (const i of [1, 2, 3, 4, 5]) await page.fill(`input[name=new_st_${i}]`, '8');
    await submit(page, '#cp-add-row');
    assert.equal(await flashText(page), 'Hours saved.');
    const grid = page.locator('#cp-hours tbody tr');
    assert.equal(await grid.count(), 1);
    assert.match(await grid.innerText(), /Able[\s\S]*Electrician/);
    const st = grid.locator('input[name^=st_]');
    const ot = grid.locator('input[name^=ot_]');
    assert.deepEqual(await st.evaluateAll((els) => els.map((e) => e.value)), ['', '8', '8', '8', '8', '8', '']);

    // The grid saved with two overtime hours on the last day, the remarks and the final mark.
    await ot.nth(6).fill('2');
    await page.fill('#cp_remarks', 'Rain stopped work on the first day.');
    await page.check('#cp_final');
    await submit(page, '#cp-save');
    assert.equal(await flashText(page), 'Saved.');
    assert.match(await page.locator('.lead').first().innerText(),
      /Certified payroll no\. 1, the final one for the job\./);
    assert.equal(await ot.nth(6).inputValue(), '2');
    assert.match(await page.locator('#cp-pay tfoot').innerText(), /ST 40, OT 2/);
    // Ann's own 18.50 is below the basic 38.50 and she has no plan credits, so the fringe
    // benefits are owed in cash: 42 x 21.15 = 888.30; gross 40 x 38.50 + 2 x 57.75 + 888.30.
    assert.match(await page.locator('#cp-pay tbody').innerText(), /38\.50[\s\S]*57\.75[\s\S]*888\.30[\s\S]*2543\.80/);
    await snap(page, 'certified-week-02-saved');
    await page.checkAccessibility();

    // "12,5" is no number of hours: refused, and nothing of the post is saved.
    await st.nth(2).fill('7');
    await st.nth(3).fill('12,5');
    await submit(page, '#cp-save');
    assert.equal(await flashText(page), 'Straight-time hours: type a number of hours from 0 to 24, with at most two '
      + 'places after the point. A comma may only separate thousands: type a decimal point, like 1,234.50.');
    // The refused box comes back as typed, marked, its sentence beside it; the others as stored.
    assert.deepEqual(await st.evaluateAll((els) => els.map((e) => e.value)), ['', '8', '8', '12,5', '8', '8', '']);
    assert.equal(await st.nth(3).getAttribute('aria-invalid'), 'true');
    await snap(page, 'certified-week-03-refused');
    await page.checkAccessibility();

    // A week later and back: the links move seven days.
    await submit(page, 'a:has-text("Next week")');
    assert.equal(await page.locator('#cp-hours tbody tr').count(), 0);
    await submit(page, 'a:has-text("Previous week")');
    assert.equal(new URL(page.url()).searchParams.get('end'), end);

    // The print button without the blank on this computer: the new tab is the week page again,
    // saying in a sentence where to put the blank.
    const forms = join(dataDir, 'forms');
    const none = await clickIntoNewTab(page, '#cp-print', /\/wh347\.pdf$/);
    assert.equal(none.status, 302);
    assert.equal(new URL(none.tab.url()).searchParams.get('end'), end);
    assert.equal(await flashText(none.tab),
      'No blank Form WH-347 (Rev. January 2025) is installed: save the Department of Labor\'s ' +
      `blank as ${BLANK} in the folder ${forms} and print again.`);
    await snap(none.tab, 'certified-week-04a-no-blank');
    await none.tab.close();

    // The user saves the blank where the sentence said; the same button prints the form.
    mkdirSync(forms, { recursive: true });
    writeFileSync(join(forms, BLANK), standInBlank());
    const res = await clickIntoNewTab(page, '#cp-print', /\/wh347\.pdf$/);
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/pdf');
    assert.equal(res.headers['content-disposition'],
      `inline; filename="WH-347 Main St Bridge 2Phase 1 week ending ${end}.pdf"; ` +
      `filename*=UTF-8''WH-347%20Main%20St%20Bridge%202Phase%201%20week%20ending%20${end}.pdf`);
    await res.tab.close();
    const bytes = res.body;
    assert.deepEqual(keepPdf(bytes, 'certified-week-04-wh347'), []);
    assert.ok(existsSync(join(ARTIFACTS, 'certified-week-04-wh347-1.png')), 'page 1 rendered');
    const text = execFileSync('pdftotext', ['-layout', join(ARTIFACTS, 'certified-week-04-wh347.pdf'), '-'],
      { encoding: 'utf8' });
    assert.match(text, /STAND-IN SHEET/);
    assert.match(text, /Able/);
    assert.match(text, /Electrician/);
    assert.match(text, /DOT-4471/);
    assert.match(text, /Rain stopped work on the first day\./);

    // Numbered now: the page says so when looked at again, and the job's list of weeks links to
    // the week's form, which prints with the same number.
    await page.reload();
    assert.match(await page.locator('.lead').first().innerText(), /Certified payroll no\. 1,/);
    await submit(page, 'a:has-text("Back to the job")');
    assert.match(await page.locator('#cp-weeks').innerText(), new RegExp(`1\\s+42\\.00\\s+Final`));
    await snap(page, 'certified-week-05-job-weeks');
    await page.checkAccessibility();
    const formLink = `#cp-weeks >> role=link[name="WH-347 (PDF) of the week ending ${shownEnd}"]`;
    assert.equal(await page.locator(formLink).count(), 1);
    const again = await clickIntoNewTab(page, formLink, /\/wh347\.pdf\?end=/);
    assert.equal(again.status, 200);
    assert.equal(again.headers['content-type'], 'application/pdf');
    await again.tab.close();
    assert.deepEqual(keepPdf(again.body, 'certified-week-06-wh347-again'), []);
    const againText = execFileSync('pdftotext', ['-layout', join(ARTIFACTS, 'certified-week-06-wh347-again.pdf'), '-'],
      { encoding: 'utf8' });
    assert.equal(againText, text, 'the same form, with the same number');
    await submit(page, `#cp-weeks a:text-is("${shownEnd}")`);
    assert.match(await page.locator('.lead').first().innerText(), /Certified payroll no\. 1,/);
  } finally {
    await walk.close();
  }
});
