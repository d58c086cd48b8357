// The Pay groups and E-mail settings pages of Setup in a real browser: a pay group added and
// given another schedule, a schedule change the open draft refuses, and the mail settings saved
// with a mistake, then put right.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, flashText, openSetup } from './lib/program.mjs';

const PASSWORD = 'Willow-Harbor-Pixel-Copper-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('pay groups and e-mail settings in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-setup-', password: PASSWORD, env: ENV, viewport: { width: 1200, height: 860 },
  });
  const { page } = walk;
  try {

    // Pay groups: the company's one schedule, then a group added for the salaried staff.
    const res = await openSetup(page, 'Pay groups');
    assert.equal(res.status(), 200);
    assert.equal(await page.getAttribute('#group_name_0', 'placeholder'), 'All employees');
    await snap(page, 'setup-01-pay-groups');
    await page.fill('#new_group_name', 'Salaried');
    await page.selectOption('#new_group_freq', 'semimonthly');
    await submit(page, '#pg-add button[type=submit]');
    assert.match(await flashText(page), /Pay group Salaried added\./);
    assert.equal(await page.getAttribute('#group_name_0', 'placeholder'), 'Main pay schedule');
    const salaried = page.locator('select[aria-label="Pay schedule of Salaried"]');
    assert.equal(await salaried.inputValue(), 'semimonthly');

    // Its schedule changes; the main schedule can't while its draft payroll is open.
    await salaried.selectOption('monthly');
    await page.selectOption('#group_freq_0', 'weekly');
    await submit(page, 'button:has-text("Save pay groups")');
    const said = await flashText(page);
    assert.match(said, /Main pay schedule's pay schedule can't change while it has a draft payroll\./);
    assert.match(said, /The other changes were saved\./);
    assert.equal(await page.locator('select[aria-label="Pay schedule of Salaried"]').inputValue(), 'monthly');
    assert.equal(await page.inputValue('#group_freq_0'), 'biweekly');
    await snap(page, 'setup-02-pay-groups-saved');
    await page.checkAccessibility();

    // E-mail settings: a server typed as an address is refused, then the right name is saved.
    assert.equal((await openSetup(page, 'E-mail settings')).status(), 200);
    await page.selectOption('#preset', 'gmail');
    assert.equal(await page.inputValue('#email_smtp_host'), 'smtp.gmail.com');
    assert.match(await page.textContent('#preset-help'), /App Password/);
    await page.fill('#email_smtp_host', 'payroll@gmail.com');
    await page.fill('#email_username', 'payroll@maplebakery.example');
    await page.fill('#email_password', 'abcd efgh ijkl mnop');
    await page.fill('#email_from_address', 'payroll@maplebakery.example');
    await submit(page, 'button:has-text("Save email settings")');
    assert.match(await flashText(page),
      /The SMTP server looks like an email address\. A server name has dots instead of @, for example payroll\.gmail\.com\./);
    assert.equal(await page.locator('text=A password is saved').count(), 0, 'a refused form saves nothing');
    await snap(page, 'setup-03-email-refused');

    await page.fill('#email_smtp_host', 'smtp.gmail.com');
    await page.fill('#email_username', 'payroll@maplebakery.example');
    await page.fill('#email_password', 'abcd efgh ijkl mnop');
    await page.fill('#email_from_address', 'payroll@maplebakery.example');
    await submit(page, 'button:has-text("Save email settings")');
    assert.match(await flashText(page), /Email settings saved\./);
    assert.equal(await page.inputValue('#email_smtp_host'), 'smtp.gmail.com');
    assert.equal(await page.inputValue('#email_password'), '', 'the password is never shown again');
    assert.equal(await page.locator('text=A password is saved').count(), 1);
    assert.doesNotMatch(await page.content(), /abcd efgh/);
    await snap(page, 'setup-04-email-saved');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
