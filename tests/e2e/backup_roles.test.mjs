// The Backup page as the payroll role sees it, in a real browser: the owner's settings read-only,
// no restore and no deletion of old backups, and a post that moves the server elsewhere sends
// the stored server password nowhere and drops it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, signIn, seededData, fromMenu, openSetup } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Granite-Willow-Signal-Oak-36';
const PAYROLL_FIRST = 'payroll-first-pass-1';
const PAYROLL_OWN = 'Thistle-Orbit-Canvas-82';
const SERVER_PASSWORD = 'Owner-Server-Secret-55';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// A WebDAV folder on loopback that answers every request as an empty folder and keeps the
// Authorization header of each request.
async function recordingDav() {
  const seen = [];
  const server = http.createServer((req, res) => {
    seen.push({ method: req.method, auth: req.headers.authorization || '' });
    req.resume();
    req.on('end', () => {
      res.writeHead(207, { 'Content-Type': 'application/xml' });
      res.end('<?xml version="1.0"?><d:multistatus xmlns:d="DAV:"><d:response><d:href>/dav/</d:href></d:response></d:multistatus>');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/dav/`, seen, close: () => server.close() };
}

test('the payroll role on the Backup page', { timeout: 280000 }, async () => {
  const backups = mkdtempSync(join(tmpdir(), 'tw-e2e-backups-'));
  const env = { ...ENV, PAYROLL_BACKUP_DIR: backups };
  const { dataDir } = seededData('tw-e2e-backup-roles-', PASSWORD, env);
  const prog = await startProgram({ dataDir, env });
  const saved = await recordingDav();
  const elsewhere = await recordingDav();
  const browser = await launchBrowser();
  try {
    const owner = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(owner, prog, PASSWORD);
    // The owner adds a payroll user, then saves the server with its password and tests it.
    await openSetup(owner, 'Users');
    await owner.fill('#add-person input[name=username]', 'pat');
    await owner.fill('#add-person input[name=display_name]', 'Pat Lee');
    await owner.selectOption('#add-person select[name=role]', 'payroll');
    await owner.fill('#add-person input[name=new_password]', PAYROLL_FIRST);
    await owner.fill('#add-person input[name=new_password2]', PAYROLL_FIRST);
    await submit(owner, '#add-person button:has-text("Add person")');
    assert.match(await flashText(owner), /Pat Lee can now sign in with the user name pat/);

    await fromMenu(owner, 'Dashboard');
    await submit(owner, '#dash-backup a:has-text("Backup and restore")');
    await owner.fill('#f_backup_remote_url', saved.url);
    await owner.fill('#f_backup_remote_user', 'anna');
    await owner.fill('#f_backup_remote_password', SERVER_PASSWORD);
    await submit(owner, 'button[value=test]');
    assert.match(await flashText(owner), /Connected to WebDAV folder .*\. Test passed\./);
    assert.match(await owner.textContent('#s_backup_remote_password'), /A password is stored/);
    const ownerAuth = saved.seen.filter((r) => r.auth).length;
    assert.ok(ownerAuth >= 1, 'the owner\'s test signs in');
    await snap(owner, 'backup-roles-01-owner-server');
    await owner.checkAccessibility();

    // Pat signs in, chooses an own password, and opens the Backup page from the Dashboard.
    const pat = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await pat.goto(`${prog.base}/login`);
    await pat.fill('#username', 'pat');
    await pat.fill('#password', PAYROLL_FIRST);
    await submit(pat, 'button:has-text("Sign in")');
    // The first sign-in leads straight to choosing an own password.
    assert.equal(new URL(pat.url()).pathname, '/settings/security');
    await pat.fill('input[name=current_password]', PAYROLL_FIRST);
    await pat.fill('#new_password', PAYROLL_OWN);
    await pat.fill('#new_password2', PAYROLL_OWN);
    await submit(pat, 'button:has-text("Change password")');
    await fromMenu(pat, 'Dashboard');
    await submit(pat, '#dash-backup a:has-text("Backup and restore")');
    assert.equal(new URL(pat.url()).pathname, '/backup/');
    assert.equal(await pat.locator('#restore').count(), 0, 'no restore form');
    assert.equal(await pat.locator('#legacy').count(), 0, 'no deletion of old backups');
    assert.equal(await pat.locator('#f_backup_remote_url').count(), 0, 'the server is the owner\'s');
    assert.equal(await pat.locator('#f_backup_keep').count(), 0, 'so is the keep');
    assert.match(await pat.textContent('#owner-settings'), new RegExp(saved.url.replace(/[.]/g, '\\.')));
    assert.match(await pat.textContent('#owner-settings'), /stored/);
    assert.doesNotMatch(await pat.content(), new RegExp(SERVER_PASSWORD));
    await snap(pat, 'backup-roles-02-payroll-page');
    await pat.checkAccessibility();

    // Posting to the owner's restore step is refused.
    const token = await pat.inputValue('#backup-form input[name=csrf_token]');
    const refused = await pat.request.post(`${prog.base}/backup/restore`,
      { form: { csrf_token: token, local: 'x.zip' }, maxRedirects: 0 });
    assert.notEqual(refused.status(), 200);
    assert.equal(refused.status(), 302);

    // A form changed by hand to point the server elsewhere, then Test: nothing is sent anywhere,
    // and the stored password is gone.
    await pat.evaluate((url) => {
      const input = document.createElement('input');
      input.type = 'hidden';
      input.name = 'backup_remote_url';
      input.value = url;
      document.getElementById('backup-form').appendChild(input);
    }, elsewhere.url);
    const before = saved.seen.length;
    await submit(pat, 'button[value=test]');
    const said = await flashText(pat);
    assert.match(said, /The saved server password was removed because the server changed; type it again\./);
    assert.match(said, /Only the owner can change the folder, the online server or how many backups are kept/);
    assert.equal(elsewhere.seen.length, 0, 'the other server heard nothing');
    assert.equal(saved.seen.length, before, 'nor did the saved one');
    assert.match(await pat.textContent('#owner-settings'), /Server password\s*none/);
    await snap(pat, 'backup-roles-03-payroll-moved-server');
    await pat.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
    saved.close();
    elsewhere.close();
    rmSync(backups, { recursive: true, force: true });
  }
});
