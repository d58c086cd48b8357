// The pages an owner is sent to, at a 1024 px window, each reached by clicking from the
// Dashboard: the page never scrolls sideways; the columns the owner is pointed at (the register's
// Net pay, the W-2 worksheet's boxes 16-20, the payroll grid's Tips) are in view without
// scrolling; the change history keeps the EIN, routing numbers and company ID typed in Company
// Setup (and any date among its values) on one line; the tax-table editor fits, and axe finds
// nothing serious on it or on any page acted on. Screenshots of each page are kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  startSignedIn, submit, snap, snapPart, fromMenu, openSetup, openReport, openPayroll, openFolds, flashText,
} from './lib/program.mjs';
import { onDay } from './lib/dates.mjs';

const PASSWORD = 'Walnut-Ledger-Harbor-Comet-64';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const WIDTH = 1024;

// How far the page runs past the window: its scroll width less the window's.
async function sideways(page) {
  return page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
}

// Each cell of the columns whose heading `heading` matches, in the table of `scope`, that is
// not in view without scrolling: past the window's right edge, or past the visible box of the
// box that scrolls it. Answers what it found in words, and how many cells it looked at.
async function outOfView(page, scope, heading) {
  return page.evaluate(({ scope, source }) => {
    const match = new RegExp(source);
    const problems = [];
    let cells = 0;
    for (const table of document.querySelectorAll(`${scope} table`)) {
      const heads = [...table.querySelectorAll('thead th')];
      const columns = [];
      let at = 0;
      for (const th of heads) {
        if (match.test(th.textContent.trim())) columns.push(at);
        at += th.colSpan;
      }
      if (!columns.length) continue;
      let clip = window.innerWidth;
      for (let el = table.parentElement; el; el = el.parentElement) {
        const s = getComputedStyle(el).overflowX;
        if (s === 'auto' || s === 'scroll' || s === 'hidden') clip = Math.min(clip, el.getBoundingClientRect().right);
      }
      for (const row of table.querySelectorAll('tr')) {
        let col = 0;
        for (const cell of row.children) {
          if (columns.includes(col)) {
            cells += 1;
            const right = cell.getBoundingClientRect().right;
            if (right > clip + 0.5)
              problems.push(`"${cell.textContent.trim().slice(0, 30)}" ends at ${Math.round(right)} px, past ${Math.round(clip)} px`);
          }
          col += cell.colSpan;
        }
      }
    }
    return { problems, cells };
  }, { scope, source: heading.source });
}

// The widths of what `selector` finds, for the walk's log.
async function widths(page, selector) {
  return page.evaluate((selector) => [...document.querySelectorAll(selector)]
    .map((el) => Math.round(el.getBoundingClientRect().width)), selector);
}

test('the owner\'s pages at a 1024 px window', { timeout: 300000 }, async () => {
  onDay('2026-12-10T10:00:00');
  const walk = await startSignedIn({
    prefix: 'tw-e2e-narrow-', password: PASSWORD, env: ENV,
    viewport: { width: WIDTH, height: 800 },
  });
  const { page, seeded } = walk;
  const found = [];
  // The page itself fits the window.
  const fits = async (page, name) => {
    const past = await sideways(page);
    console.log(`${name}: the page is ${WIDTH + past} px wide`);
    if (past > 0) found.push(`${name} runs ${past} px past the window`);
  };
  // The page fits, and the cells of the columns `heading` names are in view.
  const inView = async (page, name, scope, heading, table) => {
    await fits(page, name);
    console.log(`${name}: tables ${JSON.stringify(await widths(page, `${scope} ${table}`))} px wide`);
    const { problems, cells } = await outOfView(page, scope, heading);
    assert.ok(cells > 0, `${name} shows the columns ${heading}`);
    for (const p of problems) found.push(`${name}: ${p}`);
  };
  try {
    // The company's bank-file details and EIN, typed in Company Setup, so the Change history
    // shows them.
    await fromMenu(page, 'Company Setup');
    await openFolds(page);
    await page.fill('input[name=ein]', '38-1234567');
    await page.fill('input[name=ach_immediate_destination]', '072000326');
    await page.fill('input[name=ach_immediate_origin]', '1381234567');
    await page.fill('input[name=ach_company_id]', '1381234567');
    await page.fill('input[name=ach_odfi_routing]', '072000326');
    await page.check('[name=feature_tips]');
    await submit(page, 'button:has-text("Save company settings")');
    assert.match(await flashText(page), /Company settings saved\./);

    // The Change history.
    await openSetup(page, 'Change history');
    await snap(page, 'narrow-history');
    console.log('history columns', await widths(page, '.history-page thead th'));
    await fits(page, 'the Change history');
    // Every EIN, routing number, company ID or date among the values and notes, on one line.
    const broken = await page.evaluate(() => {
      const out = [];
      const code = /\b(\d{2}-\d{7}|\d{9,10}|\d{2}\/\d{2}\/\d{4})\b/g;
      for (const td of document.querySelectorAll('.history-page tbody td.value')) {
        const text = td.firstChild;
        if (!text || text.nodeType !== Node.TEXT_NODE) continue;
        for (const m of text.data.matchAll(code)) {
          const range = document.createRange();
          range.setStart(text, m.index);
          range.setEnd(text, m.index + m[0].length);
          const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
          out.push([m[0], lines]);
        }
      }
      return out;
    });
    assert.ok(broken.length >= 8, `the history shows the EIN, the routing and ID numbers and the payrolls' dates: ${JSON.stringify(broken)}`);
    for (const [text, lines] of broken)
      if (lines !== 1) found.push(`the Change history: ${text} takes ${lines} lines`);

    // A finished payroll's register.
    await openPayroll(page, seeded.run_id - 1);
    await submit(page, 'main a:text-is("Payroll register")');
    await snap(page, 'narrow-register');
    await inView(page, 'the payroll register', 'main', /^Net Pay$/, '.report-table table');

    // The W-2 worksheet.
    await openReport(page, 'w2', { year: 2026 });
    await snap(page, 'narrow-w2');
    await inView(page, 'the W-2 worksheet', 'main', /^(16|17|18|19|20) /, '.report-table table');

    // The payroll grid.
    await openPayroll(page, seeded.run_id);
    await snap(page, 'narrow-payroll');
    await inView(page, 'the payroll grid', '#hours', /^Tips/, 'table');

    // The tax-table editor.
    await openSetup(page, 'Tax tables');
    await submit(page, 'main a.button:text-is("View") >> nth=0');
    await submit(page, 'main a:text-is("Edit as a new version")');
    await snap(page, 'narrow-taxtable-edit');
    await snapPart(page, '#cities', 'narrow-taxtable-edit-cities');
    assert.match(page.url(), /\/tax-tables\/\d+\/edit$/);
    await fits(page, 'the tax-table editor');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
  assert.deepEqual(found, []);
});
