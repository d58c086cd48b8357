// Restores from the Backup page in a real browser: an older backup picked from the folder takes
// the data back to before a payroll was finalized (the box, a wrong password, then the right one;
// the safety copy listed, still signed in), and a backup of another installation opens with the
// password it was made with.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, launchBrowser, snap, submit, flashText, signIn, seededData, finalizePayroll, openPayroll, openSetup } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { openBackupPage } from './lib/backup.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const OTHER_BACKUP = join(HERE, '..', 'backup', 'data', 'Tallyworth-backup-20261217-220644.zip');
const OTHER_PASSWORD = 'Cedar-Lantern-Harbor-71';
const PASSWORD = 'Juniper-Anchor-Pebble-Frost-63';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('restores from the Backup page', { timeout: 290000 }, async () => {
  const backups = mkdtempSync(join(tmpdir(), 'tw-e2e-backups-'));
  const env = { ...ENV, PAYROLL_BACKUP_DIR: backups };
  const { dataDir, seeded } = seededData('tw-e2e-backup-restore-', PASSWORD, env);
  const prog = await startProgram({ dataDir, env });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // Backup B, then the draft finalized after it. The folder is named, as a computer's own.
    await openBackupPage(page);
    await page.fill('#f_backup_local_dir', backups);
    await submit(page, 'button[value=now]', 120000);
    const made = /Saved (Tallyworth-backup-[\d-]+\.zip) in /.exec(await flashText(page));
    assert.ok(made, await flashText(page));
    const chosen = made[1];

    await openPayroll(page, seeded.run_id);
    await submit(page, 'button:has-text("2. Calculate & preview")');
    for (const box of await page.locator('input[name^=review_ack_]').all()) await box.check();
    await finalizePayroll(page);
    assert.match(await flashText(page), /Payroll finalized and locked\./);

    // This computer's server named since B: B's places are no longer this computer's own.
    await openBackupPage(page);
    await page.fill('#f_backup_remote_url', 'https://dav.example.com/new-office/');
    await submit(page, 'button[value=save]');
    assert.match(await flashText(page), /Backup settings saved\./);

    // Restore B from the folder: what it holds is shown first.
    await openBackupPage(page);
    await page.selectOption('#restore_local', chosen);
    await submit(page, '#restore form:has(#restore_local) button');
    assert.match(await page.textContent('#backup-facts'), new RegExp(chosen.replace(/[.]/g, '\\.')));
    // When the backup was made, as every moment is shown: 12-hour clock, no seconds, zone named.
    assert.match(await page.textContent('#made-at'), /^(\d{4}-\d\d-\d\d|\d\d\/\d\d\/\d{4}) \d{1,2}:\d\d [AP]M E[SD]T$/);
    assert.match(await page.textContent('#backup-size'), /\d+(\.\d)? (KB|MB|bytes)/);
    await snap(page, 'backup-restore-01-confirm');
    await page.checkAccessibility();

    // Without the box: back to the Backup page, nothing changed.
    await page.fill('#f_current_password', PASSWORD);
    await submit(page, 'button:has-text("Restore the backup")');
    assert.equal(new URL(page.url()).pathname, '/backup/');
    assert.match(await flashText(page), /Tick the box to confirm that the current data will be replaced\./);

    // A wrong password: the same page again.
    await page.selectOption('#restore_local', chosen);
    await submit(page, '#restore form:has(#restore_local) button');
    await page.check('#f_confirm');
    await page.fill('#f_current_password', 'Not-My-Password-11');
    await submit(page, 'button:has-text("Restore the backup")');
    assert.match(await flashText(page), /Your current password is not right, so nothing was restored\./);
    assert.match(await page.textContent('#backup-facts'), /the same file/);
    await snap(page, 'backup-restore-02-wrong-password');

    await page.check('#f_confirm');
    await page.fill('#f_current_password', PASSWORD);
    await submit(page, 'button:has-text("Restore the backup")', 120000);
    assert.equal(new URL(page.url()).pathname, '/');
    assert.match(await flashText(page), /Restored the backup from \d\d\/\d\d\/\d{4} \d{1,2}:\d\d [AP]M E[SD]T\. A safety copy of the data you had before is in .*Tallyworth-before-restore-/);
    await snap(page, 'backup-restore-03-restored');
    await page.checkAccessibility();

    // The payroll finalized after B is a draft again; the safety copy is in the folder.
    await openPayroll(page, seeded.run_id);
    assert.match(await page.locator('main').innerText(), /2\. Calculate & preview/);
    await openBackupPage(page);
    // The last backup is the restored one, at its own time; its folder waits for an answer.
    // Shown as every moment is: a 12-hour clock to the minute and Michigan's zone named.
    const [, y, mo, d, hh, mi] = /(\d{4})(\d\d)(\d\d)-(\d\d)(\d\d)(\d\d)/.exec(chosen);
    const hour = Number(hh);
    const when = `(${mo}/${d}/${y}|${y}-${mo}-${d}) ${hour % 12 === 0 ? 12 : hour % 12}:${mi} ${hour < 12 ? 'AM' : 'PM'} E[SD]T`;
    assert.match(await page.textContent('#backup-status'), new RegExp(`Last backup ${when}\\.`));
    assert.ok(await page.isChecked('#f_places_new'));
    await snap(page, 'backup-restore-03b-places');
    await page.checkAccessibility();
    await page.check('#f_places_keep');
    await submit(page, '#backup-places button');
    assert.match(await flashText(page), /Backups keep going to the folder and online server the restored data names\./);
    assert.equal(await page.locator('#backup-places').count(), 0);
    const files = await page.locator('#local-files tbody tr td:first-child').allTextContents();
    assert.ok(files.some((n) => /^Tallyworth-before-restore-.*\.zip$/.test(n)), files.join(', '));
    assert.ok(readdirSync(backups).some((n) => n.startsWith('Tallyworth-before-restore-')));
    await openSetup(page, 'Change history');
    assert.match(await page.locator('main').innerText(), /Restored the backup made/);

    // Another installation's backup: its own password opens it.
    await openBackupPage(page);
    await page.setInputFiles('#restore_file', OTHER_BACKUP);
    await submit(page, 'button:has-text("Upload and restore")');
    assert.match(await page.locator('main').innerText(), /This backup was made with another key/);
    await page.check('#f_confirm');
    await page.fill('#f_current_password', PASSWORD);
    await submit(page, 'button:has-text("Restore the backup")', 120000);
    assert.match(await flashText(page), /^Restore failed, nothing was changed: /m);
    assert.match(await page.textContent('#backup-facts'), /the same file/);
    await snap(page, 'backup-restore-04-other-installation');
    await page.check('#f_confirm');
    await page.fill('#f_current_password', PASSWORD);
    await page.fill('#f_backup_password', OTHER_PASSWORD);
    await submit(page, 'button:has-text("Restore the backup")', 120000);
    // That installation had no company yet: the Dashboard sends the owner on to make one.
    assert.ok(['/', '/companies'].includes(new URL(page.url()).pathname), page.url());
    assert.match(await flashText(page), /Restored the backup from 12\/17\/2026 10:06 PM EST\./);
    await snap(page, 'backup-restore-05-other-restored');

    // Signed out and in again with this installation's password.
    await submit(page, 'header button:has-text("Lock")');
    await signIn(page, prog, PASSWORD);
    assert.equal(new URL(page.url()).pathname, '/');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
    rmSync(backups, { recursive: true, force: true });
  }
});
