// The company list in a real browser: adding companies, switching between them and deleting one
// after its backup; then Help with the reminders' snooze and the version check, and the support
// page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Maple-Harbor-Quartz-Lantern-42';

test('companies, help and support in a browser', { timeout: 240000 }, async () => {
  const backups = mkdtempSync(join(tmpdir(), 'tw-e2e-backups-'));
  const prog = await startProgram({ env: { PAYROLL_KDF_LOG_N: '14', PAYROLL_BACKUP_DIR: backups } });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 860 } });
    await page.goto(`${prog.base}/`);
    await page.check('#agree');
    await page.click('button:has-text("Accept and continue")');
    await page.fill('#password', PASSWORD);
    await page.fill('#password2', PASSWORD);
    await page.check('input[name=understand]');
    await submit(page, 'button:has-text("Encrypt and continue")');
    await page.check('#saved');
    await submit(page, 'button:has-text("Continue")');

    // A blank name is refused on the page itself.
    await page.goto(`${prog.base}/companies`);
    await page.fill('input[name=name]', '   ');
    await submit(page, 'button:has-text("Add company")');
    assert.match(await flashText(page), /Company name is required\./);
    assert.equal(new URL(page.url()).pathname, '/companies');

    // Two companies; each new one becomes the current company and opens Company Setup.
    for (const name of ['Acme Tool', 'Birch Bakery']) {
      await page.goto(`${prog.base}/companies`);
      await page.fill('input[name=name]', `  ${name}  `);
      await submit(page, 'button:has-text("Add company")');
      assert.equal(new URL(page.url()).pathname, '/company/settings');
    }
    await page.goto(`${prog.base}/companies`);
    assert.match(await page.textContent('tbody'), /Birch Bakery\s*current/);
    await snap(page, 'main-00-companies');

    // Switching from the list comes back to it, in the other company.
    await submit(page, 'button[aria-label="Switch to Acme Tool"]');
    assert.equal(new URL(page.url()).pathname, '/companies');
    assert.match(await flashText(page), /You are now in Acme Tool\. Payroll and employees on screen are this company's\./);
    assert.match(await page.textContent('.topbar'), /Acme Tool/);
    await snap(page, 'main-01-switched');

    // Deleting needs the exact name; then a backup is made first.
    await page.fill('input[name=confirm]', 'Acme Tool');
    await submit(page, 'button:has-text("Delete company")');
    assert.equal(new URL(page.url()).pathname, '/companies');
    assert.match(await flashText(page), /Company deleted\. A backup made just before is in .*keep it 4 years/);
    assert.doesNotMatch(await page.textContent('tbody'), /Acme Tool/);
    assert.equal(readdirSync(backups, { recursive: true }).some((f) => String(f).includes('before-deleting-company')), true);
    await snap(page, 'main-02-deleted');

    // Help: the reminders' snooze comes back to Help; the version check says it couldn't reach
    // the website and lands on the versions block.
    await page.goto(`${prog.base}/help`);
    await snap(page, 'main-03-help');
    await page.fill('input[name=days]', '10');
    await submit(page, 'button:has-text("Snooze reminders")');
    assert.equal(new URL(page.url()).pathname, '/help');
    assert.match(await flashText(page), /Reminder snoozed for 10 days\./);
    await page.fill('input[name=days]', '400');
    await submit(page, 'button:has-text("Snooze reminders")');
    assert.match(await flashText(page), /Snooze for a whole number of days from 1 to 365\./);
    await submit(page, 'button:has-text("Check now")');
    assert.equal(new URL(page.url()).hash, '#help_newer');
    assert.match(await flashText(page), /Couldn't check for a newer Tallyworth: .*Try again later\./);
    await snap(page, 'main-04-version-check');

    // The support page offers the download while the company has no mail settings.
    await page.goto(`${prog.base}/help/support`);
    assert.equal(await page.locator('button[value=email]').count(), 0);
    await page.fill('textarea[name=what]', 'The payroll page froze.');
    await snap(page, 'main-05-support');
    // The file the button asks for, fetched with the page's own form token.
    const token = await page.inputValue('form[action="/help/support"] input[name=csrf_token]');
    const zip = await page.request.post(`${prog.base}/help/support`, {
      form: { what: 'The payroll page froze.', action: 'download', csrf_token: token },
      headers: { Referer: `${prog.base}/help/support` },
    });
    assert.equal(zip.status(), 200, await zip.text());
    assert.equal(zip.headers()['content-type'], 'application/zip');
    assert.match(zip.headers()['content-disposition'],
      /^attachment; filename="Tallyworth support \d{4}-\d{2}-\d{2} \d{4}\.zip"$/);
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
    rmSync(backups, { recursive: true, force: true });
  }
});
