// Certified payroll in a real browser, reached by clicks from the Dashboard: the menu offers it
// only once Company Setup turns it on; a job added (a blank name refused with the typed boxes
// kept), two classifications from the wage determination, a fringe benefit plan, and the credit
// grid refused whole for one bad box, then saved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, fromMenu, flashText, openFolds, ARTIFACTS } from './lib/program.mjs';

const PASSWORD = 'Granite-Willow-Beacon-Lantern-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('certified payroll: a job, its classifications, a plan and the credits', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-certified-', password: PASSWORD, env: ENV, args: ['--no-payrolls'],
  });
  try {
    const { page, prog } = walk;

    // Off by default: no page links to it (the menu does not offer it), and its address, asked
    // for as such (an old bookmark), leads to Company Setup with the sentence that says how to
    // turn it on.
    assert.equal(await page.locator('nav.mainnav a:has-text("Certified payroll")').count(), 0);
    const refused = await page.request.get(`${prog.base}/certified/`, { maxRedirects: 0 });
    assert.equal(refused.status(), 302);
    const away = refused.headers().location;
    assert.match(away, /\/company\/settings#features$/);
    const setup = await page.request.get(new URL(away, prog.base).href);
    assert.equal(setup.status(), 200);
    assert.match(await setup.text(), /Turn on Certified payroll in Company Setup \(Benefits and features\) first\./);

    // From the Dashboard: Company Setup, tick Certified payroll under Benefits and features.
    await fromMenu(page, 'Company Setup');
    await openFolds(page);
    await page.check('#f_feature_certified');
    await submit(page, 'button:has-text("Save company settings")');
    assert.match(await flashText(page), /Company settings saved\./);
    await openFolds(page);
    // Only the section: the whole page is long and its Save bar sticks over what it covers.
    await page.locator('#features').screenshot({ path: join(ARTIFACTS, 'certified-00-company-setup.png') });
    // Company Setup now links to the pages, and so does the menu.
    assert.equal(await page.locator('#features a:has-text("Open Certified payroll")').count(), 1);
    await submit(page, 'nav.mainnav a:has-text("Certified payroll")');
    assert.match(page.url(), /\/certified\/$/);
    assert.match(await page.textContent('h1'), /Certified payroll/);
    await page.checkAccessibility();
    await snap(page, 'certified-01-empty');

    // A job without a name is refused beside its box, with what was typed kept.
    await page.fill('#j_location', 'Lansing, MI');
    await page.fill('#j_wage_det', 'MI20260001');
    await submit(page, 'button:has-text("Add the job")');
    assert.match(await flashText(page), /Type the project name\./);
    assert.match(await page.textContent('#j_name-error'), /Type the project name\./);
    assert.equal(await page.inputValue('#j_location'), 'Lansing, MI');
    assert.equal(await page.inputValue('#j_wage_det'), 'MI20260001');
    await snap(page, 'certified-02-job-refused');
    await page.checkAccessibility();

    await page.fill('#j_name', 'Main St Bridge');
    await page.fill('#j_project_no', 'DTFH-61-26');
    await page.selectOption('#j_role', 'sub');
    await page.fill('#j_prime_name', 'Great Lakes Prime Inc');
    await page.fill('#j_cert_name', 'Dana Kowalski');
    await page.fill('#j_cert_title', 'Owner');
    await submit(page, 'button:has-text("Add the job")');
    assert.match(await flashText(page), /Job added\. Now add its classifications from the wage determination\./);
    assert.match(page.url(), /\/certified\/\d+$/);
    assert.match(await page.textContent('h1'), /Main St Bridge/);
    await page.checkAccessibility();

    // Two classifications; a rate typed with a decimal comma is refused, never read as 125.
    await page.fill('#cls_name_new', 'Electrician');
    await page.fill('#cls_base_new', '38,5');
    await submit(page, 'button:has-text("Add the classification")');
    assert.match(await flashText(page), /The basic hourly rate must be a rate in dollars an hour\. A comma may only separate thousands/);
    assert.equal(await page.inputValue('#cls_base_new'), '38,5', 'kept as typed');
    assert.equal(await page.getAttribute('#cls_base_new', 'aria-invalid'), 'true');
    assert.equal(await page.locator('form.cls').count(), 0);
    for (const [name, base, fringe] of [['Electrician', '$38.50', '21.15'], ['Laborer', '24.10', '15.40']]) {
      await page.fill('#cls_name_new', name);
      await page.fill('#cls_base_new', base);
      await page.fill('#cls_fringe_new', fringe);
      await submit(page, 'button:has-text("Add the classification")');
      assert.match(await flashText(page), /Classification saved\./);
    }
    assert.equal(await page.locator('form.cls').count(), 2);
    assert.equal(await page.inputValue('form.cls >> nth=0 >> input[name=cls_base]'), '38.50');
    assert.equal(await page.inputValue('form.cls >> nth=1 >> input[name=cls_fringe]'), '15.40');
    assert.match(await page.textContent('#cp-weeks'), /No certified weeks yet/);
    await snap(page, 'certified-03-job');
    await page.checkAccessibility();

    // Back to the list: a fringe benefit plan.
    await submit(page, 'a:has-text("All jobs, plans and credits")');
    assert.match(await page.textContent('#cp-jobs'), /Main St Bridge/);
    await page.fill('#plan_name_new', 'Blue Cross health plan');
    await page.fill('#plan_kind_new', 'Health');
    await page.fill('#plan_no_new', 'BC-1200');
    await submit(page, 'button:has-text("Add the plan")');
    assert.match(await flashText(page), /Fringe benefit plan saved\./);
    assert.match(page.url(), /#cp-plans$/);
    assert.equal(await page.locator('#cp-plans form.plan').count(), 1);
    await page.checkAccessibility();

    // The credit grid: one bad box refuses the whole grid, every value kept as typed.
    const boxes = page.locator('#cp-credits input[name^="cr_"]');
    const count = await boxes.count();
    assert.ok(count >= 2, `${count} credit boxes`);
    await boxes.nth(0).fill('6.40');
    await boxes.nth(1).fill('abc');
    await submit(page, 'button:has-text("Save the credits")');
    assert.match(await flashText(page), /The hourly credit must be a rate in dollars an hour, like 18\.50\. Nothing in the grid was saved\./);
    assert.equal(await page.inputValue('#cp-credits input[name^="cr_"] >> nth=0'), '6.40');
    assert.equal(await page.inputValue('#cp-credits input[name^="cr_"] >> nth=1'), 'abc');
    assert.equal(await page.locator('#cp-credits .field-error').count(), 1);
    await page.locator('#cp-credits').scrollIntoViewIfNeeded();
    await snap(page, 'certified-04-credits-refused');
    await page.checkAccessibility();
    // Nothing was stored: a fresh look from the menu shows the grid empty.
    await fromMenu(page, 'Certified payroll');
    assert.equal(await page.inputValue('#cp-credits input[name^="cr_"] >> nth=0'), '');

    await page.locator('#cp-credits input[name^="cr_"]').nth(0).fill('6.40');
    await page.locator('#cp-credits input[name^="cr_"]').nth(1).fill('$8.2');
    await submit(page, 'button:has-text("Save the credits")');
    assert.match(await flashText(page), /Hourly credits saved\./);
    assert.match(page.url(), /#cp-credits$/);
    assert.equal(await page.inputValue('#cp-credits input[name^="cr_"] >> nth=0'), '6.40');
    assert.equal(await page.inputValue('#cp-credits input[name^="cr_"] >> nth=1'), '8.20');
    await snap(page, 'certified-05-saved');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
