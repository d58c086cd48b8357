// The wide tables at the widths of a laptop: the draft payroll's Preview, a finished payroll's
// Paychecks, the reports and the year-end pages at 1280 and 1024 px. No table runs past its card:
// it fits, or scrolls inside a box of its own that the card holds, with its last column shown
// or reached by that scroll; the page itself never scrolls sideways; the notes under a
// Preview line wrap inside the card; the W-2 worksheet's SSNs keep to one line. Screenshots of
// each page at each width are kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, submit, snap, openPayroll, ARTIFACTS } from './lib/program.mjs';
import { onDay } from './lib/dates.mjs';

const PASSWORD = 'Maple-Ledger-Quartz-Violet-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Every table of the page that runs past its card, or whose last column can't be seen or
// scrolled to, in words; and whether the page itself scrolls sideways.
async function overflows(page) {
  return page.evaluate(() => {
    const problems = [];
    const scrolls = (el) => {
      const s = getComputedStyle(el).overflowX;
      return s === 'auto' || s === 'scroll';
    };
    for (const table of document.querySelectorAll('main table')) {
      if (!table.offsetParent) continue; // folded away or hidden
      const card = table.closest('.card, section, main');
      const name = `${table.className || 'table'} in ${card.id || card.className || card.tagName}`;
      // The box between the table and its card that scrolls, if one does.
      let box = null;
      for (let el = table.parentElement; el && el !== card; el = el.parentElement)
        if (scrolls(el)) { box = el; break; }
      const cardBox = card.getBoundingClientRect();
      const style = getComputedStyle(card);
      const inner = cardBox.right - parseFloat(style.borderRightWidth) + 0.5;
      if (box) {
        if (box.getBoundingClientRect().right > inner) problems.push(`${name}: its scroll box runs past the card`);
        // The last column is in view or reached by the box's own scroll.
        const last = table.querySelector('tr > :last-child');
        if (last && last.getBoundingClientRect().right > box.getBoundingClientRect().right + 0.5
          && box.scrollWidth <= box.clientWidth) problems.push(`${name}: its last column is cut off`);
      } else if (table.getBoundingClientRect().right > inner) {
        problems.push(`${name}: runs ${Math.round(table.getBoundingClientRect().right - inner)} px past its card`);
      }
    }
    // A note under a Preview line wraps inside what the card shows.
    for (const note of document.querySelectorAll('.preview-table tr.line-notes td > div')) {
      const box = note.closest('.scroll') || note.closest('.card');
      if (note.getBoundingClientRect().right > box.getBoundingClientRect().right + 0.5)
        problems.push(`a Preview note runs past what its card shows: ${note.textContent.trim().slice(0, 60)}`);
    }
    const doc = document.documentElement;
    if (doc.scrollWidth > doc.clientWidth) problems.push(`the page scrolls sideways by ${doc.scrollWidth - doc.clientWidth} px`);
    return problems;
  });
}

test('wide tables fit their cards or scroll inside them at 1280 and 1024 px', { timeout: 300000 }, async () => {
  onDay('2026-12-10T10:00:00');
  const { page, seeded, close, prog } = await startSignedIn({ prefix: 'tw-e2e-wide-', password: PASSWORD, env: ENV });
  try {
    // The draft figured, so its Preview has a row per paycheck and the notes of each line.
    await openPayroll(page, seeded.run_id);
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.ok(await page.locator('#preview-card table.preview-table').count(), 'the Preview is shown');
    const draft = page.url();
    // A finished payroll: the newest one the Payrolls list shows.
    const finished = await page.evaluate(async (base) => {
      const html = await (await fetch(`${base}/payroll/`)).text();
      const doc = new DOMParser().parseFromString(html, 'text/html');
      const link = [...doc.querySelectorAll('main table a')].find((a) => /^#\d+$/.test(a.textContent.trim())
        && !a.closest('tr').textContent.includes('Draft'));
      return link ? link.getAttribute('href') : null;
    }, prog.base);
    assert.ok(finished, 'a finished payroll is listed');

    const pages = [
      ['payroll-draft', draft],
      ['payroll-finished', `${prog.base}${finished}`],
      ['report-register', `${prog.base}/reports/register?year=2026&quarter=4`],
      ['report-941', `${prog.base}/reports/941?year=2026&quarter=4`],
      ['report-summary', `${prog.base}/reports/summary?year=2026&quarter=4`],
      ['year-end-w2', `${prog.base}/reports/w2?year=2026`],
      ['year-end-940', `${prog.base}/reports/940?year=2026`],
      ['year-end-5081', `${prog.base}/reports/mi5081?year=2026`],
      ['year-end-reports', `${prog.base}/reports/`],
    ];
    const found = [];
    for (const width of [1280, 1024]) {
      await page.setViewportSize({ width, height: 900 });
      for (const [name, url] of pages) {
        const res = await page.goto(url);
        if (res.status() === 404) continue; // a report this build doesn't offer
        assert.equal(res.status(), 200, `${name} answers`);
        await snap(page, `wide-${name}-${width}`);
        for (const p of await overflows(page)) found.push(`${name} at ${width} px: ${p}`);
        if (name === 'year-end-w2') {
          // Each SSN of the worksheet on one line: never "XXX-/XX-/2201".
          const ssns = await page.evaluate(() => [...document.querySelectorAll('main td')]
            .filter((td) => /^[X\d]{3}-[X\d]{2}-\d{4}$/.test(td.textContent.trim()))
            .map((td) => {
              const range = document.createRange();
              range.selectNodeContents(td);
              const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
              return { ssn: td.textContent.trim(), lines: lines.size };
            }));
          assert.ok(ssns.length > 0, `the W-2 worksheet shows SSNs at ${width} px`);
          for (const { ssn, lines } of ssns)
            if (lines !== 1) found.push(`${name} at ${width} px: the SSN ${ssn} takes ${lines} lines`);
        }
      }
      // The Preview's last columns are reached inside its card, by its own scroll if need be.
      await page.goto(draft);
      const preview = page.locator('#preview-card .scroll');
      await preview.evaluate((el) => { el.scrollLeft = el.scrollWidth; });
      await page.locator('#preview-card').screenshot({ path: join(ARTIFACTS, `wide-preview-scrolled-${width}.png`) });
      const check = page.locator('#preview-card thead th:last-child');
      assert.equal((await check.textContent()).trim(), 'Check');
      const seen = await page.evaluate(() => {
        const box = document.querySelector('#preview-card .scroll').getBoundingClientRect();
        const th = document.querySelector('#preview-card thead th:last-child').getBoundingClientRect();
        return th.right <= box.right + 0.5 && th.left >= box.left - 0.5;
      });
      assert.ok(seen, `the Check column is in view once the Preview is scrolled, at ${width} px`);
      // Scrolled, the names stay over the amounts that pass under them, on a solid ground with
      // an edge drawn beside them: a Gross cut at the names' edge reads as covered, never as a
      // shorter amount ("480.00" for "$1,480.00").
      const covered = await page.evaluate((narrow) => {
        const problems = [];
        const box = document.querySelector('#preview-card .scroll');
        // Where the Preview fits, nothing passes under the names; at 1024 px it runs wider.
        if (box.scrollLeft <= 0) return narrow ? ['the Preview did not scroll'] : [];
        for (const row of document.querySelectorAll('#preview-card .preview-table tr:not(.line-notes)')) {
          const cell = row.firstElementChild;
          const label = `the "${cell.textContent.trim()}" cell`;
          const s = getComputedStyle(cell);
          if (s.position !== 'sticky') { problems.push(`${label} does not stay in view`); continue; }
          const ground = s.backgroundColor.match(/[\d.]+/g) || [];
          if (ground.length === 4 && Number(ground[3]) < 1) problems.push(`${label} lets what is under it show through`);
          if (s.boxShadow === 'none' && parseFloat(s.borderRightWidth) === 0) problems.push(`${label} has no edge`);
          const r = cell.getBoundingClientRect();
          const top = document.elementFromPoint(r.right - 2, r.top + r.height / 2);
          if (!top || top.closest('td, th') !== cell) problems.push(`${label} is painted over by ${top ? top.textContent.trim() : 'nothing'}`);
        }
        return problems;
      }, width === 1024);
      assert.deepEqual(covered, [], `the Preview's names over its scrolled amounts at ${width} px`);
    }
    assert.deepEqual(found, []);
  } finally {
    await close();
  }
});
