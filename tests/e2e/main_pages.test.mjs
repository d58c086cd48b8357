// The company list in a real browser: adding companies, switching between them (the demo company
// too, and a number that names none) and deleting one after its backup, refused first for a name
// typed in other letter case; then Help with the reminders' snooze and the version check, the
// support page, and a supervisor who lands on their own start page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, firstRun, fromMenu, openSetup } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Maple-Harbor-Quartz-Lantern-42';
const literally = (text) => new RegExp(text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));

test('companies, help and support in a browser', { timeout: 480000 }, async () => {
  const backups = mkdtempSync(join(tmpdir(), 'tw-e2e-backups-'));
  const prog = await startProgram({ env: { PAYROLL_KDF_LOG_N: '14', PAYROLL_BACKUP_DIR: backups } });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 860 } });
    await firstRun(page, prog.base, PASSWORD);

    // A blank name is refused on the page itself.
    await fromMenu(page, 'Companies');
    await page.fill('input[name=name]', '   ');
    await submit(page, 'button:has-text("Add company")');
    assert.match(await flashText(page), /Company name is required\./);
    assert.equal(new URL(page.url()).pathname, '/companies');

    // Two companies; each new one becomes the current company and opens Company Setup.
    for (const name of ['Acme Tool', 'Birch Bakery']) {
      await fromMenu(page, 'Companies');
      await page.fill('input[name=name]', `  ${name}  `);
      await submit(page, 'button:has-text("Add company")');
      assert.equal(new URL(page.url()).pathname, '/company/settings');
    }
    await fromMenu(page, 'Companies');
    assert.match(await page.textContent('tbody'), /Birch Bakery\s*current/);
    await snap(page, 'main-00-companies');

    // The demo company, made at the first sign-in, is one switch away as well.
    const demoRow = page.locator('tbody tr:has(.badge:text-is("demo"))');
    if (await demoRow.count() === 0) {
      await submit(page, 'button:has-text("Add the demo company")');
      await fromMenu(page, 'Companies');
    }
    const demoName = (await demoRow.locator('td').first().evaluate((td) => td.firstChild.textContent)).trim();
    if (await demoRow.locator('button').count() > 0) {
      await submit(page, `button[aria-label="Switch to this company: ${demoName}"]`);
      assert.match(await flashText(page), literally(`You are now in ${demoName}. Payroll and employees on screen are this company's.`));
    }
    assert.match(await page.textContent('.topbar'), literally(demoName));
    await snap(page, 'main-01-demo');

    // A number that names no company changes nothing.
    await page.locator('form:has(button[aria-label="Switch to this company: Acme Tool"]) input[name=company_id]')
      .evaluate((input) => { input.value = 'abc'; });
    await submit(page, 'button[aria-label="Switch to this company: Acme Tool"]');
    assert.equal(new URL(page.url()).pathname, '/companies');
    assert.match(await flashText(page), /That company wasn't found\. Nothing was changed\./);
    assert.match(await page.textContent('.topbar'), literally(demoName));

    // Switching from the list comes back to it, in the other company.
    await submit(page, 'button[aria-label="Switch to this company: Acme Tool"]');
    assert.equal(new URL(page.url()).pathname, '/companies');
    assert.match(await flashText(page), /You are now in Acme Tool\. Payroll and employees on screen are this company's\./);
    assert.match(await page.textContent('.topbar'), /Acme Tool/);
    await snap(page, 'main-02-switched');

    // Deleting needs the exact name, letter case and all; then a backup is made first.
    await page.fill('input[name=confirm]', 'acme tool');
    await submit(page, 'button:has-text("Delete company")');
    assert.match(await flashText(page), /Type the exact company name to confirm deletion\./);
    await fromMenu(page, 'Companies');
    assert.match(await page.textContent('tbody'), /Acme Tool\s*current/);
    await page.fill('input[name=confirm]', 'Acme Tool');
    await submit(page, 'button:has-text("Delete company")');
    assert.equal(new URL(page.url()).pathname, '/companies');
    assert.match(await flashText(page), /Company deleted\. A backup made just before is in .*keep it 4 years/);
    assert.doesNotMatch(await page.textContent('tbody'), /Acme Tool/);
    assert.equal(readdirSync(backups, { recursive: true }).some((f) => String(f).includes('before-deleting-company')), true);
    await snap(page, 'main-03-deleted');

    // Help: the reminders' snooze comes back to Help; the version check says it couldn't reach
    // the website and lands on the versions block.
    await fromMenu(page, 'Help');
    await snap(page, 'main-04-help');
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
    await snap(page, 'main-05-version-check');

    // The support page offers the download while the company has no mail settings.
    await submit(page, 'main a:text-is("Send to support")');
    assert.equal(await page.locator('button[value=email]').count(), 0);
    await page.fill('textarea[name=what]', 'The payroll page froze.');
    await snap(page, 'main-06-support');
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

    // "Setup > Tax-table updates", as the messages name it: Setup at the top of the Dashboard,
    // then the page of that name.
    await fromMenu(page, 'Dashboard');
    await fromMenu(page, 'Setup');
    assert.equal(new URL(page.url()).pathname, '/setup-pages');
    assert.match(await page.textContent('main h1'), /^\s*Setup\s*$/);
    await snap(page, 'main-06b-setup-menu');
    await submit(page, 'nav.setup a:has(strong:text-is("Tax-table updates"))');
    assert.match(new URL(page.url()).pathname, /\/updates$/);
    await page.checkAccessibility();

    // A supervisor: their own password first, then "/" and Company Setup send them to their own
    // start page, while Help opens.
    await openSetup(page, 'Users');
    await page.fill('#add-person input[name=username]', 'sam');
    await page.fill('#add-person input[name=display_name]', 'Sam Reyes');
    await page.selectOption('#add-person select[name=role]', 'supervisor');
    await page.fill('#add-person input[name=new_password]', 'first-password-1');
    await page.fill('#add-person input[name=new_password2]', 'first-password-1');
    await submit(page, '#add-person button:has-text("Add person")');
    assert.match(await flashText(page), /Sam Reyes can now sign in with the user name sam/);
    const context = await browser.newContext({ viewport: { width: 1200, height: 860 } });
    const sam = await context.newPage();
    await sam.goto(`${prog.base}/login`);
    await sam.fill('#username', 'sam');
    await sam.fill('#password', 'first-password-1');
    await submit(sam, 'button:has-text("Sign in")');
    assert.match(await flashText(sam), /Choose your own password now/);
    await sam.fill('input[name=current_password]', 'first-password-1');
    await sam.fill('#new_password', 'Heron-Velvet-Canyon-77');
    await sam.fill('#new_password2', 'Heron-Velvet-Canyon-77');
    await submit(sam, 'button:has-text("Change password")');
    // Neither is in the supervisor's menu; their addresses, asked for as such, lead to the
    // supervisor's own start page.
    assert.equal(await sam.locator('nav.mainnav a:text-is("Dashboard")').count(), 0);
    assert.equal(await sam.locator('nav.mainnav a:text-is("Company Setup")').count(), 0);
    for (const path of ['/', '/company/settings']) {
      const away = await sam.request.get(`${prog.base}${path}`, { maxRedirects: 0 });
      assert.equal(away.status(), 302, path);
      const landed = new URL(away.headers().location, prog.base).pathname;
      assert.ok(['/timesheet/', '/your-pages'].includes(landed), `${path} -> ${landed}`);
    }
    await snap(sam, 'main-07-supervisor-start');
    const help = await fromMenu(sam, 'Help');
    assert.equal(help.status(), 200);
    assert.equal(new URL(sam.url()).pathname, '/help');
    await snap(sam, 'main-08-supervisor-help');
    await context.close();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
    rmSync(backups, { recursive: true, force: true });
  }
});
