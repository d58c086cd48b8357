// The Backup page in a real browser, reached from the Dashboard: backups made by hand with a keep
// of three (the newest three files listed, every run logged, the Dashboard's last backup), and
// the extra backup passphrase refused, saved and removed, never shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, signIn, seededData, fromMenu } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { openBackupPage } from './lib/backup.mjs';

const PASSWORD = 'Harbor-Violet-Kettle-Pine-47';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('backups made by hand and the passphrase rules', { timeout: 280000 }, async () => {
  const backups = mkdtempSync(join(tmpdir(), 'tw-e2e-backups-'));
  const env = { ...ENV, PAYROLL_BACKUP_DIR: backups };
  const { dataDir } = seededData('tw-e2e-backup-', PASSWORD, env);
  const prog = await startProgram({ dataDir, env });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);
    await openBackupPage(page);
    assert.match(await page.textContent('#backup-status'), /No backup has been made yet\./);
    await snap(page, 'backup-01-page');
    await page.checkAccessibility();

    // Keep 3, the server off, saved.
    await page.uncheck('#f_backup_remote_enabled');
    await page.fill('#f_backup_keep', '3');
    await submit(page, 'button[value=save]');
    assert.match(await flashText(page), /Backup settings saved\./);
    assert.equal(await page.inputValue('#f_backup_keep'), '3');

    // Back up now, four times: each says where it went.
    const saved = [];
    for (let i = 0; i < 4; ++i) {
      await submit(page, 'button[value=now]', 120000);
      const said = /Saved (Tallyworth-backup-\d{8}-\d{6}(-\d+)?\.zip) in /.exec(await flashText(page));
      assert.ok(said, await flashText(page));
      saved.push(said[1]);
    }
    const files = await page.locator('#local-files tbody tr td:first-child').allTextContents();
    const onDisk = readdirSync(backups).filter((n) => n.endsWith('.zip'));
    assert.equal(files.length, onDisk.length, `${files} / ${onDisk}`);
    // The keep of three: the three made last, newest first.
    assert.deepEqual(files, [saved[3], saved[2], saved[1]]);
    const log = await page.locator('#backup-log tbody tr').allTextContents();
    assert.equal(log.length, 4, log.join('\n'));
    for (const row of log) assert.match(row, /manual/);
    assert.match(await page.textContent('#backup-status'), /Last backup \d\d\/\d\d\/\d{4} \d{1,2}:\d\d [AP]M E[SD]T\./);
    await snap(page, 'backup-02-four-backups');
    await page.checkAccessibility();

    await fromMenu(page, 'Dashboard');
    assert.match(await page.textContent('#dash-backup'), /Last backup \d\d\/\d\d\/\d{4}/);
    await snap(page, 'backup-03-dashboard');

    // The passphrase: too short, typed twice differently, then a good one.
    await openBackupPage(page);
    await page.fill('#f_backup_passphrase', 'Nine-char');
    await page.fill('#f_backup_passphrase2', 'Nine-char');
    await submit(page, 'button[value=save]');
    assert.match(await flashText(page), /Use a passphrase of at least 10 characters/);
    assert.match(await page.textContent('#e_backup_passphrase'), /Use a passphrase of at least 10 characters/);
    assert.equal(await page.getAttribute('#f_backup_passphrase', 'aria-invalid'), 'true');
    await snap(page, 'backup-04-passphrase-short');
    await page.checkAccessibility();

    await page.fill('#f_backup_passphrase', 'Copper-Lantern-Meadow-19');
    await page.fill('#f_backup_passphrase2', 'Copper-Lantern-Meadow-91');
    await submit(page, 'button[value=save]');
    assert.match(await page.textContent('#e_backup_passphrase2'),
      /The two passphrases do not match; the passphrase was not changed/);
    assert.match(await page.textContent('#s_backup_passphrase'), /No extra passphrase is stored/);

    await page.fill('#f_backup_passphrase', 'Copper-Lantern-Meadow-19');
    await page.fill('#f_backup_passphrase2', 'Copper-Lantern-Meadow-19');
    await submit(page, 'button[value=save]');
    assert.match(await flashText(page), /Backup settings saved\./);
    assert.match(await page.textContent('#s_backup_passphrase'), /A passphrase is stored/);
    assert.doesNotMatch(await page.content(), /Copper-Lantern-Meadow-19/);
    assert.equal(await page.inputValue('#f_backup_passphrase'), '');
    await snap(page, 'backup-05-passphrase-stored');

    await page.check('#f_clear_passphrase');
    await submit(page, 'button[value=save]');
    assert.match(await flashText(page), /Backup settings saved\./);
    assert.match(await page.textContent('#s_backup_passphrase'), /No extra passphrase is stored/);
    assert.equal(await page.locator('#f_clear_passphrase').count(), 0);
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
    rmSync(backups, { recursive: true, force: true });
  }
});
