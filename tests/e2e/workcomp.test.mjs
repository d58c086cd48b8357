// Workers' compensation in a real browser, reached by clicks from the Dashboard: Company Setup's
// class rows with a code typed twice, a rate that is no number and a row without its code, and a
// policy start that is no date, each sentence beside its box and nothing stored; good rows
// stored, offered on the employee page and chosen there; and Reports > Workers' comp payroll with
// the policy year's dates and with the dates typed the wrong way round.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, ARTIFACTS, seededData, signIn, snapPart, flashLines } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { dayAfter, todayIso, us } from './lib/dates.mjs';

const PASSWORD = 'Juniper-Lantern-Orchard-Pebble-63';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

const SAVED = 'Company settings saved.';
const TWICE = "Workers' comp class code 8810 is typed twice.";
const NO_CODE = "Workers' comp row 3: type the class code (like 8832).";
const BAD_RATE = "Workers' comp class 5403: the rate is dollars per $100 of payroll, from 0 to 100 (like 0.35).";
const BAD_START = () => 'The policy year start is not a day on the calendar; check the month and day.';
const TODAY_NOTE = 'Note: Each employee is counted in the class code on their page today, for every '
  + 'paycheck in these dates: if someone changed class during them, all of their pay is under the new class here.';

// The last day of the policy year that begins on `first`: the day before the same month and day
// a year on (March 1 when that year has no February 29).
function yearEnd(first) {
  const [y, m, d] = first.split('-').map(Number);
  const next = new Date(Date.UTC(y + 1, m - 1, d));
  if (next.getUTCMonth() !== m - 1) next.setUTCDate(0); // Feb 29 rolled over to March
  else next.setUTCDate(next.getUTCDate() - 1);
  return next.toISOString().slice(0, 10);
}

function tidy(t) {
  return t.replace(/\s+/g, ' ').trim();
}

// The workers' comp rows as the page holds them: [code, name, rate] for each of the six.
async function rows(page) {
  const out = [];
  for (let n = 1; n <= 6; n++)
    out.push([await page.inputValue(`input[name=wc_code_${n}]`),
      await page.inputValue(`input[name=wc_name_${n}]`),
      await page.inputValue(`input[name=wc_rate_${n}]`)]);
  return out;
}

async function typeRows(page, typed) {
  for (let n = 1; n <= 6; n++) {
    const [code, name, rate] = typed[n - 1] || ['', '', ''];
    await page.fill(`input[name=wc_code_${n}]`, code);
    await page.fill(`input[name=wc_name_${n}]`, name);
    await page.fill(`input[name=wc_rate_${n}]`, rate);
  }
}

// Company Setup from the Dashboard's menu, its workers' comp part opened.
async function openSetup(page, prog) {
  await page.goto(`${prog.base}/`);
  await Promise.all([page.waitForNavigation(), page.click('nav.mainnav a:has-text("Company Setup")')]);
  const fold = page.locator('#fold-workers-comp');
  if ((await fold.getAttribute('open')) === null) await page.click('#fold-workers-comp > summary');
}

// A report table as text rows, the totals row last.
async function table(page, heading) {
  const section = page.locator('section.card', { has: page.locator('h2', { hasText: heading }) });
  return (await section.locator('tr').allInnerTexts()).map((r) => tidy(r.replace(/\t/g, ' | ')));
}

test("workers' comp: class rows, the employee's class and the report", { timeout: 280000 }, async () => {
  const { dataDir } = seededData('tw-e2e-workcomp-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // a. Three faulty rows and one good one: each sentence beside its box, the boxes keeping
    // what was typed, and nothing stored, the good row included.
    await openSetup(page, prog);
    assert.deepEqual(await rows(page), Array(6).fill(['', '', '']));
    await typeRows(page, [['8810', 'Clerical', '0.15'], ['8810', 'Office', '1'], ['', 'Drivers', ''],
      ['5403', 'Carpentry', 'abc']]);
    await page.fill('input[name=wc_policy_start]', '2025-13-01');
    await submit(page, 'button:has-text("Save company settings")');
    // Each sentence stands under its box; the top says only how many boxes to look at.
    assert.deepEqual(await flashLines(page),
      ['Nothing was saved: 4 boxes need correcting; each says why under it.']);
    for (const [field, sentence] of [['wc_code_2', TWICE], ['wc_code_3', NO_CODE], ['wc_rate_4', BAD_RATE],
      ['wc_policy_start', BAD_START()]]) {
      const box = page.locator(`input[name=${field}]`);
      assert.equal(await box.getAttribute('aria-invalid'), 'true', field);
      assert.equal(await box.getAttribute('aria-describedby'), `err-${field}`, field);
      assert.equal(await page.locator(`#err-${field}`).isVisible(), true, field);
      assert.equal(tidy(await page.textContent(`#err-${field}`)), sentence, field);
    }
    assert.equal(await page.locator('input[name=wc_code_1][aria-invalid]').count(), 0);
    assert.deepEqual((await rows(page)).slice(0, 4), [['8810', 'Clerical', '0.15'],
      ['8810', 'Office', '1'], ['', 'Drivers', ''], ['5403', 'Carpentry', 'abc']]);
    await snapPart(page, '#workers-comp', 'workcomp-01-rows-refused');
    await page.checkAccessibility();
    await openSetup(page, prog);
    assert.deepEqual(await rows(page), Array(6).fill(['', '', '']), 'nothing was stored');
    assert.equal(await page.inputValue('input[name=wc_policy_start]'), '');

    // b. Good rows, and a policy year that began 60 days ago so it holds the seeded payrolls.
    const policyStart = dayAfter(todayIso(), -60);
    await typeRows(page, [['8810', 'Clerical', '0.15'], [' 5403 ', 'Carpentry', '$9.87']]);
    await page.fill('input[name=wc_policy_start]', policyStart);
    await submit(page, 'button:has-text("Save company settings")');
    assert.equal(await page.locator('.flash-error').count(), 0, await flashText(page));
    assert.ok((await flashLines(page)).includes(SAVED), await flashText(page));
    await openSetup(page, prog);
    assert.deepEqual(await rows(page), [['8810', 'Clerical', '0.15'], ['5403', 'Carpentry', '9.87'],
      ['', '', ''], ['', '', ''], ['', '', ''], ['', '', '']]);
    assert.equal(await page.inputValue('input[name=wc_policy_start]'), policyStart);
    await snapPart(page, '#workers-comp', 'workcomp-02-rows-saved');

    // c. The employee page offers the classes, the first class standing for a blank; Ben Baker
    // is put in Carpentry.
    await Promise.all([page.waitForNavigation(), page.click('nav.mainnav a:has-text("Employees")')]);
    await Promise.all([page.waitForNavigation(), page.click('a:has-text("Baker, Ben")')]);
    const choice = page.locator('select[name=wc_code]');
    assert.deepEqual((await choice.locator('option').allInnerTexts()).map(tidy),
      ['The first class (8810)', '8810 - Clerical', '5403 - Carpentry']);
    assert.equal(await choice.inputValue(), '');
    await choice.selectOption('5403');
    await snapPart(page, '#fold-workers-comp', 'workcomp-03-employee-class');
    await page.checkAccessibility();
    await submit(page, 'button:has-text("Save employee")');
    assert.equal(await page.locator('.flash-error').count(), 0, await flashText(page));
    assert.ok((await flashLines(page)).includes('Employee saved.'), await flashText(page));
    await Promise.all([page.waitForNavigation(), page.click('nav.mainnav a:has-text("Employees")')]);
    await Promise.all([page.waitForNavigation(), page.click('a:has-text("Baker, Ben")')]);
    assert.equal(await page.locator('select[name=wc_code]').inputValue(), '5403');

    // d. Reports > Workers' comp payroll opens on the policy year.
    const policyEnd = yearEnd(policyStart);
    await Promise.all([page.waitForNavigation(), page.click('nav.mainnav a:has-text("Reports")')]);
    const form = page.locator('form[aria-label^="Workers\' comp payroll"]');
    assert.equal(await form.count(), 1);
    assert.equal(await form.locator('input[name=start]').inputValue(), policyStart);
    assert.equal(await form.locator('input[name=end]').inputValue(), policyEnd);
    await snapPart(page, 'form[aria-label^="Workers\' comp payroll"]', 'workcomp-04-report-dates');
    await Promise.all([page.waitForNavigation(), form.locator('button[type=submit]').click()]);
    assert.equal(tidy(await page.locator('h1').innerText()), 'Workers\' Compensation Payroll');
    const shownText = await page.locator('main').innerText();
    assert.ok(shownText.includes(`${us(policyStart)} to ${us(policyEnd)} (by pay date)`), shownText.slice(0, 400));
    const classes = await table(page, 'By class code');
    assert.equal(classes[0], 'Class code | Covers | Employees | Gross pay | Overtime extra half | Tips | '
      + "Payroll for workers' comp | Rate per $100 | Estimated premium");
    assert.match(classes[1], /^8810 \| Clerical \| 2 \|/);
    assert.match(classes[2], /^5403 \| Carpentry \| 1 \|/);
    assert.match(classes[3], /^TOTAL \| \| 3 \|/);
    const people = await table(page, 'By employee');
    assert.equal(people.length, 5, people.join('\n'));
    for (const [row, name, code] of [[1, 'Able, Ann', '8810'], [2, 'Baker, Ben', '5403'], [3, 'Cole, Cara', '8810']]) {
      const cells = people[row].split(' | ');
      assert.ok(cells[0].startsWith(name), people[row]);
      assert.equal(cells[1], code, people[row]);
    }
    const notes = (await page.locator('p.muted', { hasText: 'Note:' }).allInnerTexts()).map(tidy);
    assert.equal(notes.length, 4, notes.join('\n'));
    assert.equal(notes[2], 'Note: Employees with no class code on their page are counted in the first class (8810).');
    assert.equal(notes[3], TODAY_NOTE);
    await snap(page, 'workcomp-05-report');
    await page.checkAccessibility();

    // e. The dates the wrong way round are read as the span they name.
    await Promise.all([page.waitForNavigation(), page.click('a:has-text("All reports")')]);
    const again = page.locator('form[aria-label^="Workers\' comp payroll"]');
    await again.locator('input[name=start]').fill(policyEnd);
    await again.locator('input[name=end]').fill(policyStart);
    await Promise.all([page.waitForNavigation(), again.locator('button[type=submit]').click()]);
    assert.ok((await page.locator('main').innerText()).includes(`${us(policyStart)} to ${us(policyEnd)} (by pay date)`));
    assert.deepEqual(await table(page, 'By class code'), classes);
    await snap(page, 'workcomp-06-report-swapped');
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
