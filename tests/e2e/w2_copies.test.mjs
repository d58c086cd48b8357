// The W-2 copies from the W-2 file page in a real browser: an offset out of range refused
// beside its box with nothing stored, then copies B and C of the seeded company's 2026 W-2s as a
// PDF that opens, with its pages kept to be looked at and no word printed over another, and the
// offsets the print used shown the next time. Once the copies are made, the employee page and
// Company Setup say beside their Save buttons what a change would need, and a new address is
// saved only with the tick, which asks for a reissued copy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import {
  startSignedIn, snap, snapPart, submit, flashText, waitFor, ARTIFACTS, openW2File, openEmployee, openSetup,
} from './lib/program.mjs';
import { keepPdf, pdfWords } from './lib/pdf.mjs';
import { onDay } from './lib/dates.mjs';

const PASSWORD = 'Maple-Harbor-Signal-Tundra-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Early January 2027: the seeded payrolls, dated back from today, were all paid in 2026.
onDay('2027-01-04T09:00:00');

test('the W-2 copies from the W-2 file page', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-w2copies-', password: PASSWORD, env: ENV });
  const { page, seeded } = walk;
  try {
    assert.equal((await openW2File(page, 2026)).status(), 200);
    assert.match(page.url(), /\/reports\/w2-file\?year=2026$/);
    await snap(page, 'w2copies-01-form');

    // An offset out of range: refused beside its box, nothing stored.
    await page.fill('#w2_offset_x', '1.5');
    await page.fill('#w2_offset_y', '0');
    await submit(page, 'button:has-text("Make the W-2 copies")');
    assert.match(await flashText(page), /The W-2 copies were not made/);
    assert.match(await page.textContent('#w2_offset_x_error'), /Move right must be a number of inches from -1 to 1\./);
    assert.equal(await page.inputValue('#w2_offset_x'), '1.5', 'what was typed stays');
    assert.equal(await page.getAttribute('#w2_offset_x', 'aria-invalid'), 'true');
    await snap(page, 'w2copies-02-offset-refused');
    await page.checkAccessibility();

    // Copies B and C on plain paper, moved a little: the PDF comes back inline and opens.
    await page.fill('#w2_offset_x', '0.1');
    await page.fill('#w2_offset_y', '-0.05');
    await page.check('#copy_B');
    await page.check('#copy_C');
    await page.selectOption('#w2_paper', 'blank');
    const made = [];
    await page.route('**/reports/w2-file*', async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      const answer = await route.fetch({ maxRedirects: 0 });
      made.push({ status: answer.status(), headers: answer.headers(), body: await answer.body() });
      return route.fulfill({ status: 204 });
    });
    await page.click('button:has-text("Make the W-2 copies")');
    await waitFor(() => made.length === 1, { timeoutMs: 60000 });
    await page.unroute('**/reports/w2-file*');
    const [pdf] = made;
    assert.equal(pdf.status, 200);
    assert.equal(pdf.headers['content-type'], 'application/pdf');
    assert.equal(pdf.headers['content-disposition'], 'inline; filename=W2_2026_copies_BC.pdf');
    assert.equal(pdf.body.subarray(0, 5).toString(), '%PDF-');
    assert.deepEqual(keepPdf(pdf.body, 'w2copies-03-copies'), [], 'the copies: words over words');
    const info = execFileSync('pdfinfo', [join(ARTIFACTS, 'w2copies-03-copies.pdf')], { encoding: 'utf8' });
    assert.match(info, /Title:\s+W-2 2026 employee copies/);
    const text = execFileSync('pdftotext', ['-q', join(ARTIFACTS, 'w2copies-03-copies.pdf'), '-'], { encoding: 'utf8' });
    assert.match(text, /Copy B - To Be Filed With Employee's FEDERAL Tax Return\./);
    assert.match(text, /Notice to Employee - Form W-2 2026/);
    assert.ok(!/\d{3}-\d{2}-\d{4}/.test(text), 'no full SSN on masked copies');
    // The employee's address prints in box f, under its label "f Employee's address and ZIP
    // code", and box e above it holds the name alone (the first copy of page 1; PNGs of the
    // pages are kept beside the PDF to be looked at).
    const words = pdfWords(join(ARTIFACTS, 'w2copies-03-copies.pdf')).filter((w) => w.page === 1 && w.yMax < 396);
    const labelF = words.find((w, i) => w.text === 'f' && words[i + 1]?.text === "Employee's" && words[i + 2]?.text === 'address');
    assert.ok(labelF, "box f's label");
    const labelE = words.find((w, i) => w.text === 'e' && words[i + 1]?.text === "Employee's" && words[i + 2]?.text === 'first');
    assert.ok(labelE, "box e's label");
    const left = (w) => w.xMin < labelF.xMin + 260;
    const homeZip = words.find((w) => left(w) && /^\d{5}(-\d{4})?$/.test(w.text) && w.yMin > labelF.yMax);
    assert.ok(homeZip, 'a home ZIP code under the label of box f');
    assert.ok(homeZip.yMax < labelF.yMin + 82, 'within box f');
    const inE = words.filter((w) => left(w) && w.yMin > labelE.yMax && w.yMax < labelF.yMin);
    assert.ok(inE.length > 0, 'the name in box e');
    assert.equal(new Set(inE.map((w) => Math.round(w.yMax))).size, 1, 'box e holds one line, the name');

    // The offsets the print used are the form's first values now.
    assert.equal((await openW2File(page, 2026)).status(), 200);
    assert.equal(await page.inputValue('#w2_offset_x'), '0.1');
    assert.equal(await page.inputValue('#w2_offset_y'), '-0.05');
    const html = await page.content();
    assert.ok(!/\d{3}-\d{2}-\d{4}/.test(html), 'no full SSN on the page');
    await snap(page, 'w2copies-04-kept');
    await page.checkAccessibility();

    // The copies given carry the employee's address: a new one is refused without the tick,
    // nothing saved, and saved with it, naming the reissued copy the employee needs.
    await openEmployee(page, seeded.employees[0]);
    const ask = page.locator('p.made-ask');
    assert.match(await ask.textContent(), /W-2s of 2026 were already made \(W-2 copies on 01\/04\/2027\)/);
    assert.match(await ask.textContent(), /a new address alone needs a new copy for the employee, marked REISSUED STATEMENT/);
    await snapPart(page, 'div:has(> p.made-ask)', 'w2copies-05-employee-ask');
    const street = await page.inputValue('#address');
    await page.fill('#address', '77 Orchard Lane');
    await submit(page, 'button:has-text("Save employee")');
    assert.match(await flashText(page), /Not saved: W-2s of 2026 were already made .* whose copies carry the address as it was: SSA takes no Form W-2c for an address/);
    assert.equal(await page.inputValue('#address'), '77 Orchard Lane', 'what was typed stays');
    await openEmployee(page, seeded.employees[0]);
    assert.equal(await page.inputValue('#address'), street, 'nothing saved');
    await page.fill('#address', '77 Orchard Lane');
    await page.check('input[name="confirm_w2"]');
    await submit(page, 'button:has-text("Save employee")');
    const saved = await flashText(page);
    assert.match(saved, /Employee saved\./);
    assert.match(saved, /This changed the 2026 W-2 of .*, whose copies carry the address as it was, already made or filed: SSA takes no Form W-2c for an address; give the employee a new copy with the new one, marked REISSUED STATEMENT/);
    assert.equal(await page.inputValue('#address'), '77 Orchard Lane');
    await snap(page, 'w2copies-06-address-saved');

    // Company Setup says beside its Save button what a new EIN, name or address would need.
    await openSetup(page, 'Company Setup');
    assert.match(await page.locator('p.made-ask').textContent(), /a new name or address needs nothing if the old one was right, else new copies marked REISSUED STATEMENT/);
    await snapPart(page, 'p.made-ask', 'w2copies-07-company-ask');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
