// The owner's own pages in a real browser: adding a person on the Users page, the office network
// section refusing a bad port, and the automatic-updates page's switch and checks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, flashText, firstRun, openSetup } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Birch-Canal-Orbit-Velvet-17';
// The agencies' sites are sent to a port nobody listens on, so "Check for updates now" never
// reaches the real ones.
const AGENCY_HOSTS = ['www.irs.gov', 'irs.gov', 'www.ssa.gov', 'oui.doleta.gov', 'www.michigan.gov', 'michigan.gov'];
const ENV = {
  PAYROLL_KDF_LOG_N: '14',
  TW_TEST_FETCH_CONNECT_TO: AGENCY_HOSTS.map((h) => `${h}:443:127.0.0.1:1`).join(','),
};

test('owner pages in a browser', { timeout: 480000 }, async () => {
  const prog = await startProgram({ env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 860 } });
    await firstRun(page, prog.base, PASSWORD);
    // The Dashboard the owner lands on leads to the pages of Setup.
    assert.equal(new URL(page.url()).pathname, '/');
    const setup = await page.locator('.setup a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
    for (const href of ['/company/settings', '/company/pay-groups', '/company/email', '/users/', '/settings/'])
      assert.ok(setup.includes(href), `${href} in ${setup}`);
    await snap(page, 'owner-00-dashboard');

    // Users: a person added with a first password.
    await openSetup(page, 'Users');
    await page.fill('#add-person input[name=username]', 'Pat');
    await page.fill('#add-person input[name=display_name]', 'Pat Lee');
    await page.fill('#add-person input[name=new_password]', 'first-password-1');
    await page.fill('#add-person input[name=new_password2]', 'first-password-1');
    await submit(page, '#add-person button:has-text("Add person")');
    assert.match(await flashText(page), /Pat Lee can now sign in with the user name pat/);
    assert.equal(await page.locator('#user-pat').count(), 1);

    // The office network section refuses a port below 1024 and stays off.
    await page.fill('input[name=network_port]', '1023');
    await page.check('input[name=network_on]');
    await submit(page, '#office-network button:has-text("Save")');
    assert.match(new URL(page.url()).hash, /#office-network/);
    assert.match(await flashText(page), /The port is a number from 1024 to 65535/);
    assert.match(await page.textContent('#office-network'), /Off/);
    await snap(page, 'owner-01-users');

    // Automatic updates: the switch, and a check that says plainly it verified nothing.
    await openSetup(page, 'Tax-table updates');
    await page.uncheck('input[name=tt_auto_enabled]');
    await submit(page, 'form[action$="/updates/settings"] button[type=submit]');
    assert.match(await flashText(page), /Automatic installation is off\./);
    assert.equal(await page.isChecked('input[name=tt_auto_enabled]'), false);
    await submit(page, 'button:has-text("Check for updates now")');
    assert.match(await flashText(page),
      /^Couldn't check: Could not reach the IRS, SSA, Department of Labor or Michigan web sites\./m);
    await snap(page, 'owner-02-updates');

    await openSetup(page, 'Tax tables');
    await snap(page, 'owner-03-tax-tables');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
