// A new data folder walked through in a real browser: agreement, set-up, the Recovery Key hold,
// sign-out, the wrong-password throttle, a restart, sign-in, and Quit stopping the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, waitFor, flashText, FIRST_UNLOCK_MS, submit } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Maple-Harbor-Quiet-Lantern-42';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('first run to quit in a browser', { timeout: 480000 }, async () => {
  let prog = await startProgram({ env: ENV });
  const dataDir = prog.dataDir;
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 860 } });

    // The agreement comes first, and is refused without the tick.
    await page.goto(`${prog.base}/`);
    assert.match(page.url(), /\/agreement\?next=%2F$/);
    await snap(page, '01-agreement');
    await submit(page, 'button:has-text("Accept and continue")');
    assert.match(await flashText(page), /Tick “I have read and agree” to continue/);
    await snap(page, '02-agreement-refused');
    await page.check('#agree');
    await submit(page, 'button:has-text("Accept and continue")');
    assert.ok(existsSync(join(dataDir, 'agreement_accepted.json')));

    // Set-up: a password that is too short is refused and never sent back.
    assert.match(page.url(), /\/setup$/);
    await snap(page, '03-setup');
    await page.fill('#password', 'Short-pw9');
    await page.fill('#password2', 'Short-pw9');
    await page.check('input[name=understand]');
    await submit(page, 'button:has-text("Encrypt and continue")');
    assert.match(await flashText(page), /Use at least 10 characters/);
    assert.equal(await page.inputValue('#password'), '');
    assert.ok(await page.isChecked('input[name=understand]'));
    await snap(page, '04-setup-refused');
    await page.fill('#password', PASSWORD);
    await page.fill('#password2', PASSWORD);
    await submit(page, 'button:has-text("Encrypt and continue")', FIRST_UNLOCK_MS);

    // The Recovery Key page holds the owner until the key is confirmed as saved.
    assert.match(page.url(), /\/recovery-key$/);
    const key = (await page.textContent('#rk')).trim();
    assert.match(key, /^[A-Z2-7]{4}(-[A-Z2-7]{4}){7}$/);
    await snap(page, '05-recovery-key');
    // Until the key is kept, any other page's address leads back to it.
    const held = await page.request.get(`${prog.base}/settings/security`, { maxRedirects: 0 });
    assert.equal(held.status(), 302);
    assert.match(held.headers().location, /\/recovery-key$/);
    await page.reload();
    assert.match(page.url(), /\/recovery-key$/);
    await submit(page, 'button:has-text("Continue")');
    assert.match(page.url(), /\/recovery-key$/);
    assert.match(await flashText(page), /Tick the box once you have printed/);
    await page.check('#saved');
    await submit(page, 'button:has-text("Continue")');
    // The landing page after confirming (the dashboard's address).
    assert.equal(new URL(page.url()).pathname, '/');

    // Sign out from the header.
    await submit(page, 'header a:text-is("Quit")');
    await submit(page, 'form[action="/logout"] button');
    assert.match(page.url(), /\/login$/);
    assert.match(await flashText(page), /Signed out\. Your data is locked\./);
    await snap(page, '06-signed-out');

    // Wrong passwords until the throttle asks to wait.
    for (let i = 1; i <= 5; i += 1) {
      await page.fill('#password', `not-the-password-${i}`);
      await submit(page, 'button:has-text("Sign in")');
      const said = await flashText(page);
      if (i < 5) assert.match(said, /Wrong password\. Passwords are case-sensitive/);
      else assert.match(said, /Too many wrong tries\. Wait 30 seconds and try again\./);
    }
    await snap(page, '07-throttled');

    // A restart forgets the throttle and every sign-in.
    assert.equal(await prog.stop(), 0);
    prog = await startProgram({ dataDir, env: ENV });
    await page.goto(`${prog.base}/login`);
    await page.fill('#password', PASSWORD);
    await submit(page, 'button:has-text("Sign in")');
    assert.equal(new URL(page.url()).pathname, '/');

    // Quit from the page stops the program.
    await submit(page, 'header a:text-is("Quit")');
    await snap(page, '08-quit-confirm');
    await page.click('button:has-text("Quit Tallyworth")');
    await page.waitForSelector('text=Tallyworth has closed');
    await snap(page, '09-stopped');
    await page.checkAccessibility();
    const code = await Promise.race([prog.exited, new Promise((r) => setTimeout(() => r('timeout'), 20000))]);
    assert.equal(code, 0);
    await waitFor(async () => {
      try { await fetch(`${prog.base}/_ledgerbay/instance`); return false; } catch { return true; }
    });
    assert.ok(!existsSync(join(dataDir, 'instance.json')));
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
