// The Dashboard's Getting started list in a real browser: a company just added has every step
// to do, and each step ticks as Company Setup is filled in, the "Do this next" mark moving to
// the first step still to do; a later step answered early keeps its tick.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, signIn, fromMenu } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Meadow-Tinder-Copper-Atlas-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const SEED = process.env.TW_E2E_SEED || join(process.env.TW_BUILD_DIR || 'build/test', 'tw_e2e_seed');

// Each step as the Dashboard shows it: its title, whether it is ticked, whether it is next.
async function steps(page) {
  return page.locator('#dash-start ol.steps > li').evaluateAll((items) => items.map((li) => ({
    title: li.querySelector('strong').textContent.trim(),
    done: li.classList.contains('done'),
    next: !!li.querySelector('.next-tag'),
  })));
}

async function nextStep(page) {
  const all = await steps(page);
  assert.equal(all.filter((s) => s.next).length, 1, JSON.stringify(all));
  return all.find((s) => s.next).title;
}

// Company Setup from the menu, the fields typed and saved.
async function saveSetup(page, fields, selects = {}) {
  await fromMenu(page, 'Company Setup');
  for (const [name, value] of Object.entries(fields)) await page.fill(`[name=${name}]`, value);
  for (const [name, value] of Object.entries(selects)) await page.selectOption(`[name=${name}]`, value);
  await submit(page, 'button:has-text("Save company settings")');
  assert.match(await flashText(page), /Company settings saved\./);
}

test('the Getting started list ticks as a new company is set up', { timeout: 240000 }, async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'tw-e2e-start-'));
  execFileSync(SEED, [dataDir, PASSWORD], { env: { ...process.env, ...ENV, PAYROLL_DATA_DIR: dataDir } });
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // A company just added: the list is there with its eight steps, the first one next.
    await fromMenu(page, 'Companies');
    await page.fill('input[name=name]', 'Birch Bakery');
    await submit(page, 'form:has(input[name=name]) button[type=submit]');
    await fromMenu(page, 'Dashboard');
    let all = await steps(page);
    assert.deepEqual(all.map((s) => s.title), ['Your business', 'How often you pay',
      'Michigan tax accounts', 'How you pay employees', 'Add your employees',
      'Pay earlier this year', 'Back up your data', 'Run your first payroll']);
    assert.equal(all[0].done, false);
    assert.equal(await nextStep(page), 'Your business');
    await snap(page, 'getting-started-01-new-company');
    await page.checkAccessibility();

    // Its button opens Company Setup at the business fields.
    await submit(page, '#dash-start a.button');
    assert.equal(new URL(page.url()).pathname, '/company/settings');
    assert.equal(new URL(page.url()).hash, '#step-business');
    assert.equal(await page.locator('#step-business').count(), 1);
    await saveSetup(page, { address: '410 Birch St', city: 'Lansing', zip: '48933', ein: '38-5512204' });
    await fromMenu(page, 'Dashboard');
    all = await steps(page);
    assert.equal(all[0].done, true, 'business');
    // A new company's stored workweek (Sunday) already answers the schedule step, and the
    // first save stores the way of paying the page showed.
    assert.equal(all[1].done, true, 'schedule');
    assert.equal(all[3].done, true, 'paying');
    assert.equal(all[2].done, false, 'michigan');
    assert.equal(await nextStep(page), 'Michigan tax accounts');
    await snap(page, 'getting-started-02-business');

    // Michigan's numbers: the mark moves on past the step already done.
    await saveSetup(page, { mi_withholding_acct: 'TR5512204', mi_uia_acct: '7654321' }, { pay_method: 'dd_printed' });
    await fromMenu(page, 'Dashboard');
    assert.equal(await nextStep(page), 'Add your employees');
    await snap(page, 'getting-started-03-michigan');

    // A later step answered first keeps its tick; the mark stays on the first step to do.
    await saveSetup(page, {}, { paid_before_app: 'no' });
    await fromMenu(page, 'Dashboard');
    all = await steps(page);
    assert.deepEqual(all.map((s) => s.done), [true, true, true, true, false, true, false, false]);
    assert.equal(await nextStep(page), 'Add your employees');
    assert.equal(await page.getAttribute('#dash-start a.button', 'href'), '/employees/new');
    await snap(page, 'getting-started-04-answered-early');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
