// A new owner's first minutes in a real browser: the fresh start opens on the demo company, whose
// Dashboard says it is for practice and leads to adding one's own company; the "?" beside a field
// opens its help and a second press, Escape or a click elsewhere closes it; the help's manual link
// answers even while the manual isn't shipped; a box whose meaning follows another field shows the
// help that fits the choice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, ARTIFACTS, firstRun, fromMenu } from './lib/program.mjs';
import { newCheckedPage, describeViolations, analyze } from './lib/axe.mjs';

const PASSWORD = 'Willow-Ember-Granite-Harbor-31';

// A picture of one part of the page, where a whole long page would shrink the help out of sight.
async function snapPart(locator, name) {
  await locator.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

// An open help lies inside the window and nothing covers or cuts it: the point at its middle
// belongs to it.
async function assertReadable(pop, what) {
  const seen = await pop.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      inside: r.left >= 0 && r.top >= 0 && r.right <= document.documentElement.clientWidth
        && r.bottom <= window.innerHeight,
      mine: Boolean(hit && el.contains(hit)),
    };
  });
  assert.deepEqual(seen, { inside: true, mine: true }, what);
}

// The open help is checked too: the walk's own check sees each document only as it loaded.
async function checkOpenHelp(page, what) {
  assert.equal(describeViolations(await analyze(page)), '', `accessibility with ${what} open`);
}

test('field help, the demo banner and the manual link in a browser', { timeout: 480000 }, async () => {
  const prog = await startProgram({ env: { PAYROLL_KDF_LOG_N: '14' } });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 860 } });
    await firstRun(page, prog.base, PASSWORD);

    // The fresh start works in the demo company, and its Dashboard says so first.
    await page.goto(`${prog.base}/`);
    assert.equal(new URL(page.url()).pathname, '/');
    const banner = page.locator('#dash-demo');
    assert.equal(await banner.count(), 1, 'the demo banner');
    assert.match(await banner.textContent(), /This is a practice company/);
    const first = await page.locator('.dash > section').first().getAttribute('id');
    assert.equal(first, 'dash-demo', 'the banner stands at the top');
    await snap(page, 'field-help-01-demo-dashboard');
    await page.checkAccessibility();

    // "Set up your company" opens the Companies page at its add form.
    await submit(page, '#dash-demo a:has-text("Set up your company")');
    const landed = new URL(page.url());
    assert.equal(landed.pathname, '/companies');
    assert.equal(landed.hash, '#add-company');
    assert.ok(await page.locator('#add-company input[name=name]').isVisible());
    await snap(page, 'field-help-02-add-company');

    // The "?" of the company name: it starts closed.
    const button = page.locator('#add-company button.tip');
    const pop = page.locator('#tip-companies-name');
    assert.equal(await button.count(), 1);
    assert.equal(await button.getAttribute('aria-expanded'), 'false');
    assert.equal(await pop.isVisible(), false);
    assert.equal(await page.getAttribute('#add-company input[name=name]', 'aria-describedby'),
      'tip-companies-name');

    // A press opens it; Escape closes it and leaves the focus on the button.
    await button.click();
    assert.equal(await pop.isVisible(), true);
    assert.equal(await button.getAttribute('aria-expanded'), 'true');
    assert.match(await pop.textContent(), /Name of the new company to add/);
    await assertReadable(pop, 'the company name help');
    await snap(page, 'field-help-03-open');
    await checkOpenHelp(page, 'the company name help');
    await page.keyboard.press('Escape');
    assert.equal(await pop.isVisible(), false);
    assert.equal(await button.getAttribute('aria-expanded'), 'false');
    assert.equal(await button.evaluate((b) => document.activeElement === b), true);

    // A second press closes it.
    await button.click();
    assert.equal(await pop.isVisible(), true);
    await button.click();
    assert.equal(await pop.isVisible(), false);
    assert.equal(await button.getAttribute('aria-expanded'), 'false');

    // A click elsewhere closes it; a click inside it doesn't.
    await button.click();
    await pop.click({ position: { x: 10, y: 10 } });
    assert.equal(await pop.isVisible(), true, 'reading the help keeps it open');
    await page.click('.co-page h1');
    assert.equal(await pop.isVisible(), false);
    assert.equal(await button.getAttribute('aria-expanded'), 'false');

    // One help at a time: opening another closes the first.
    const another = await page.evaluate(() => {
      const tip = Array.from(document.querySelectorAll('button.tip'))
        .find((b) => !b.closest('#add-company') && b.offsetParent !== null);
      if (tip) tip.dataset.walk = 'other';
      return Boolean(tip);
    });
    await button.click();
    if (another) {
      await page.click('button.tip[data-walk=other]');
      assert.equal(await pop.isVisible(), false, 'the first help closed');
      assert.equal(await button.getAttribute('aria-expanded'), 'false');
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.tip-pop:visible').count(), 0);

    // The help's manual link answers with where help is while the manual isn't shipped.
    await button.click();
    const manual = pop.locator('a:has-text("More in the User\'s Manual")');
    assert.equal(await manual.getAttribute('href'), '/help/guide#multi-company');
    const [answer] = await Promise.all([page.waitForNavigation(), page.click('#tip-companies-name a')]);
    assert.equal(answer.status(), 200);
    assert.equal(new URL(page.url()).pathname, '/help/guide');
    if (await page.locator('.guide-page').count() === 0) {
      assert.match(await page.textContent('main'),
        /The User's Manual is not in this version of Tallyworth\. Help is on the Help page, and Send to support makes a support file/);
      assert.equal(await page.locator('main a[href="/help"]').count(), 1);
      assert.equal(await page.locator('main a[href="/help/support"]').count(), 1);
    }
    await snap(page, 'field-help-04-manual');
    await page.checkAccessibility();

    // A "?" inside a tick box's label: pressing it and reading the help never ticks the box.
    await fromMenu(page, 'Company Setup');
    const marked = await page.evaluate(() => {
      for (const label of document.querySelectorAll('label')) {
        const box = label.querySelector('input[type=checkbox]');
        const tip = label.querySelector('button.tip');
        if (box && tip && tip.offsetParent !== null) {
          label.dataset.walk = 'tick';
          return true;
        }
      }
      return false;
    });
    if (marked) {
      const label = page.locator('label[data-walk=tick]');
      const box = label.locator('input[type=checkbox]');
      const before = await box.isChecked();
      await label.locator('button.tip').click();
      const open = label.locator('.tip-pop');
      assert.equal(await open.isVisible(), true);
      await open.click({ position: { x: 10, y: 10 } });
      assert.equal(await box.isChecked(), before, 'the box is as it was');
      await snap(page, 'field-help-05-checkbox-help');
      await snapPart(label.locator('xpath=ancestor::*[self::fieldset or self::section][1]'),
        'field-help-05b-checkbox-help-close');
      await page.keyboard.press('Escape');
      assert.equal(await open.isVisible(), false);
      assert.equal(await box.isChecked(), before);
    }

    // The Amount of a leave adjustment: its help follows the Type chosen beside it.
    await fromMenu(page, 'Employees');
    const employee = await page.locator('a[href^="/employees/"]').evaluateAll((links) =>
      links.map((a) => a.getAttribute('href')).find((h) => /^\/employees\/\d+$/.test(h)));
    assert.ok(employee, 'a demo employee to open');
    await submit(page, `main a[href="${employee}"] >> nth=0`);
    await page.click('#leave details.add-box summary');
    const form = page.locator('#leave details.add-box form');
    const amount = form.locator('input[name=hours]');
    const sick = form.locator('.tipvar[data-variant="adj_hours_sick"]');
    const vacation = form.locator('.tipvar[data-variant^="adj_hours_vacation"]');
    assert.equal(await sick.isVisible(), true);
    assert.equal(await vacation.isVisible(), false);
    assert.equal(await amount.getAttribute('aria-describedby'), await sick.getAttribute('data-tipid'));
    await form.locator('select[name=kind]').selectOption('vacation');
    assert.equal(await sick.isVisible(), false);
    assert.equal(await vacation.isVisible(), true);
    assert.equal(await amount.getAttribute('aria-describedby'), await vacation.getAttribute('data-tipid'));
    await vacation.locator('button.tip').click();
    const vpop = vacation.locator('.tip-pop');
    assert.equal(await vpop.isVisible(), true);
    assert.match(await vpop.textContent(), /Vacation (hours|weeks) to add|vacation is tracked in weeks/);
    await assertReadable(vpop, 'the vacation amount help');
    await snap(page, 'field-help-06-vacation-help');
    await snapPart(page.locator('#leave'), 'field-help-06b-vacation-help-close');
    await checkOpenHelp(page, 'the vacation amount help');
    // Switching back while it is open closes it and shows the sick help again.
    await form.locator('select[name=kind]').selectOption('sick');
    assert.equal(await vpop.isVisible(), false);
    assert.equal(await vacation.isVisible(), false);
    assert.equal(await sick.isVisible(), true);
    assert.equal(await amount.getAttribute('aria-describedby'), await sick.getAttribute('data-tipid'));
    await page.checkAccessibility();

    // A row's Edit form sits in a table that scrolls sideways: its help still shows whole, and
    // it is the help of the row's own Type.
    await amount.fill('1');
    await submit(page, '#leave details.add-box button:has-text("Record")');
    // The demo's people start the year with balances, so the row just recorded is the newest.
    await page.locator('#leave table details summary').first().click();
    const row = page.locator('#leave table details form').first();
    const rowTip = row.locator('.tipvar:not([hidden]) button.tip');
    assert.equal(await rowTip.count(), 1);
    assert.equal(await row.locator('.tipvar:not([hidden])').getAttribute('data-variant'), 'adj_hours_sick');
    await rowTip.click();
    const rowPop = row.locator('.tipvar:not([hidden]) .tip-pop');
    assert.equal(await rowPop.isVisible(), true);
    await assertReadable(rowPop, 'the help of a row in a scrolling table');
    await page.screenshot({ path: join(ARTIFACTS, 'field-help-07-row-help.png') });
    await page.keyboard.press('Escape');
    assert.equal(await rowPop.isVisible(), false);
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
