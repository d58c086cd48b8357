// The two long forms in a real browser, as a new owner meets them: Company Setup and the employee
// page each open with a short table of their sections whose links land on the section; leaving
// with a changed box makes the browser ask first, leaving unchanged or saving does not; the city
// rates sit folded until Show opens them; and the W-4's Step 3 can be typed as the dollar amounts
// the form has, a wrong amount refused beside its box with what was typed kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn, ARTIFACTS, fromMenu, openEmployee } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Lantern-Orchard-Pebble-Signal-73';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Every link of the page's section table, each with whether its target is on the page.
async function sectionLinks(page) {
  return page.$$eval('nav.on-this-page a', (links) => links.map((a) => {
    const id = decodeURIComponent(a.getAttribute('href').slice(1));
    return { id, text: a.textContent.trim(), there: !!document.getElementById(id) };
  }));
}

// Leaves the page by its first main menu link; answers the kinds of dialog the browser showed
// on the way (each accepted, so the page is left).
async function leave(page, dialogs) {
  dialogs.length = 0;
  await Promise.all([page.waitForNavigation(), page.click('.mainnav a >> nth=0')]);
  return dialogs.slice();
}

test('long forms: section tables, the leave warning, folded city rates, W-4 Step 3 in dollars',
  { timeout: 280000 }, async () => {
    const { dataDir, seeded } = seededData('tw-e2e-long-forms-', PASSWORD, ENV);
    const prog = await startProgram({ dataDir, env: ENV });
    const browser = await launchBrowser();
    try {
      const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 900 } });
      const dialogs = [];
      page.on('dialog', async (dialog) => {
        dialogs.push(dialog.type());
        await dialog.accept();
      });
      await signIn(page, prog, PASSWORD);

      // Company Setup: the table of sections, each link landing on its section.
      await fromMenu(page, 'Company Setup');
      await page.checkAccessibility();
      const setupLinks = await sectionLinks(page);
      assert.equal(setupLinks.length, 10);
      assert.deepEqual(setupLinks.filter((l) => !l.there), []);
      await snap(page, 'long-forms-01-company-setup-sections');
      await page.locator('section.card:has(#co-title)').screenshot({ path: join(ARTIFACTS, 'long-forms-01-company-setup-sections-close.png') });
      await page.click('nav.on-this-page a:has-text("4. Taxes")');
      assert.equal(new URL(page.url()).hash, '#taxes');
      const taxes = await page.locator('#taxes').boundingBox();
      assert.ok(taxes.y >= -2 && taxes.y < 200, `the Taxes section is at the top (y=${taxes.y})`);

      // The city rates folded behind Show, under the city tax heading, opened by them.
      assert.equal(await page.locator('#city-list').isVisible(), false);
      assert.equal(await page.locator('#city-rates .fold-hide').isVisible(), false);
      if (await page.locator('#fold-city-tax').getAttribute('open') === null)
        await page.click('#fold-city-tax > summary');
      await page.click('#city-rates > summary:has-text("Show")');
      assert.equal(await page.locator('#city-list').isVisible(), true);
      // Open, its button says Hide.
      assert.equal(await page.locator('#city-rates .fold-show').isVisible(), false);
      assert.equal(await page.locator('#city-rates .fold-hide').isVisible(), true);
      await page.locator('#city-rates').scrollIntoViewIfNeeded();
      await page.locator('#paying').screenshot({ path: join(ARTIFACTS, 'long-forms-02-company-city-rates-open.png') });

      // Leaving unchanged asks nothing (opening the rates changed no box); a changed box asks.
      assert.deepEqual(await leave(page, dialogs), []);
      await fromMenu(page, 'Company Setup');
      await page.click('input[name=phone]');
      await page.fill('input[name=phone]', '517-555-0142');
      assert.deepEqual(await leave(page, dialogs), ['beforeunload']);

      // Saving the change leaves without asking.
      await fromMenu(page, 'Company Setup');
      await page.click('input[name=phone]');
      await page.fill('input[name=phone]', '517-555-0142');
      dialogs.length = 0;
      await submit(page, 'button:has-text("Save company settings")');
      assert.deepEqual(dialogs, []);
      assert.match(await flashText(page), /Company settings saved\./);
      assert.equal(await page.inputValue('input[name=phone]'), '(517) 555-0142'); // saved, tidied
      assert.deepEqual(await leave(page, dialogs), []);

      // New employee: the short path a first payroll needs, the rest folded under headings;
      // Add employee at the top as at the foot, and Save and add another.
      await page.setViewportSize({ width: 1200, height: 860 });
      await fromMenu(page, 'Employees');
      await submit(page, 'main a:text-is("New employee")');
      const newHeight = await page.evaluate(() => document.documentElement.scrollHeight);
      assert.ok(newHeight < 2500, `New employee folded is ${newHeight} px high`);
      assert.equal(await page.locator('#employee-form button:has-text("Add employee")').count(), 2);
      const firstButton = await page.locator('#employee-form button[type=submit]').first().textContent();
      assert.equal(firstButton, 'Add employee');
      assert.equal(await page.locator('#employee-form button:has-text("Save and add another")').count(), 2);
      assert.equal(await page.locator('#term_date').isVisible(), false, 'the end date waits folded');
      await snap(page, 'long-forms-00-new-employee-folded');
      await page.checkAccessibility();
      // A refused box inside a fold opens it, its sentence beside it.
      await page.fill('#first_name', 'Avery');
      await page.fill('#last_name', 'Stone');
      await page.fill('#hourly_rate', '16.50');
      await page.click('#fold-personal-more > summary');
      await page.fill('#term_date', '2026-02-30');
      dialogs.length = 0;
      await submit(page, '#employee-form button:has-text("Save and add another") >> nth=0');
      assert.equal(await page.locator('#fold-personal-more').getAttribute('open'), '');
      assert.equal(await page.locator('#term_date').isVisible(), true);
      assert.equal(await page.getAttribute('#term_date', 'aria-describedby'), 'err-term_date');
      assert.equal(await page.locator('#err-term_date').isVisible(), true);
      assert.equal(await page.locator('#fold-benefits').getAttribute('open'), null, 'the others stay folded');
      await page.locator('#fold-personal-more').screenshot({ path: join(ARTIFACTS, 'long-forms-00-new-employee-refused.png') });
      await page.checkAccessibility();
      // Put right, saved, and back to an empty form for the next person.
      await page.fill('#term_date', '');
      await submit(page, '#employee-form button:has-text("Save and add another") >> nth=0');
      assert.equal(new URL(page.url()).pathname, '/employees/new');
      assert.match(await flashText(page), /Employee added: Avery Stone\. The form is empty for the next one\./);
      assert.equal(await page.inputValue('#first_name'), '');
      assert.equal(await page.inputValue('#last_name'), '');
      assert.equal(await page.locator('#term_date').isVisible(), false);
      await snap(page, 'long-forms-00-new-employee-another');
      // The one added is on the list.
      await fromMenu(page, 'Employees');
      assert.match(await page.textContent('main'), /Stone/);
      await page.setViewportSize({ width: 1200, height: 900 });
      assert.deepEqual(await leave(page, dialogs), []);

      // The employee page: its sections, the cards below the form among them.
      await openEmployee(page, seeded.employees[0]);
      await page.checkAccessibility();
      const empLinks = await sectionLinks(page);
      assert.deepEqual(empLinks.filter((l) => !l.there), []);
      for (const id of ['personal', 'federal', 'city-tax-fields', 'banks', 'deductions', 'garnishments'])
        assert.ok(empLinks.some((l) => l.id === id), id);
      await snap(page, 'long-forms-03-employee-sections');
      await page.locator('nav.on-this-page').screenshot({ path: join(ARTIFACTS, 'long-forms-03-employee-sections-close.png') });
      await page.click('nav.on-this-page a:has-text("Direct deposit")');
      const banks = await page.locator('#banks').boundingBox();
      assert.ok(banks.y >= -2 && banks.y < 200, `the Direct deposit card is at the top (y=${banks.y})`);

      // The 24 cities' rates folded until Show.
      assert.equal(await page.locator('#city-rates table').isVisible(), false);
      await page.click('#city-rates > summary:has-text("Show")');
      assert.equal(await page.locator('#city-rates table').isVisible(), true);
      assert.ok(await page.locator('#city-rates tbody tr').count() >= 20);
      await page.locator('#city-rates').screenshot({ path: join(ARTIFACTS, 'long-forms-04-employee-city-rates-open.png') });

      // Leaving after a change asks; leaving unchanged does not.
      assert.deepEqual(await leave(page, dialogs), []);
      await openEmployee(page, seeded.employees[0]);
      await page.click('#city_name');
      await page.fill('#city_name', 'Detroit');
      assert.deepEqual(await leave(page, dialogs), ['beforeunload']);

      // Step 3 as the form's dollars: the boxes for the counts give way to the dollar boxes.
      await openEmployee(page, seeded.employees[0]);
      assert.equal(await page.locator('#w4_children_amount').isVisible(), false);
      await page.check('#w4_step3_as_dollars');
      assert.equal(await page.locator('#w4_children').isVisible(), false);
      assert.equal(await page.locator('#w4_children_amount').isVisible(), true);
      await page.fill('#w4_children_amount', '4,500');
      await page.fill('#w4_other_deps_amount', '500');
      await page.checkAccessibility();
      dialogs.length = 0;
      await submit(page, 'button:has-text("Save employee")');
      assert.deepEqual(dialogs, []);
      // Refused beside its box, with what was typed kept and the dollar boxes still chosen.
      const why = await page.getAttribute('#w4_children_amount', 'aria-describedby');
      assert.equal(why, 'err-w4_children_amount');
      assert.match(await page.textContent(`#${why}`),
        /^Step 3 amount for children under 17 must be a multiple of \$2,200 \(\$2,200 for each qualifying child under 17\); \$4,500 isn't$/);
      assert.equal(await page.inputValue('#w4_children_amount'), '4,500');
      assert.equal(await page.isChecked('#w4_step3_as_dollars'), true);
      assert.equal(await page.locator('#w4_children_amount').isVisible(), true);
      await page.checkAccessibility();
      await page.locator('#w4-step3').screenshot({ path: join(ARTIFACTS, 'long-forms-05-step3-refused.png') });
      // Nothing of it is saved, so leaving now asks, untouched as the page is.
      assert.deepEqual(await leave(page, dialogs), ['beforeunload']);

      // Typed right, saved as the counts the amounts stand for.
      await openEmployee(page, seeded.employees[0]);
      await page.check('#w4_step3_as_dollars');
      await page.fill('#w4_children_amount', '4,400');
      await page.fill('#w4_other_deps_amount', '$500');
      await submit(page, 'button:has-text("Save employee")');
      assert.match(await flashText(page), /Employee saved\./);
      assert.equal(await page.inputValue('#w4_children'), '2');
      assert.equal(await page.inputValue('#w4_other_deps'), '1');
      await page.locator('#w4-step3').screenshot({ path: join(ARTIFACTS, 'long-forms-06-step3-saved.png') });
      assert.deepEqual(await leave(page, dialogs), []);
    } finally {
      await browser.close();
      await prog.stop();
      prog.cleanup();
    }
  });
