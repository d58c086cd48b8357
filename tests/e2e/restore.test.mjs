// A backup made on another computer restored from the Welcome page in a real browser: a wrong
// password is refused, the Recovery Key with a new password restores it, and after Quit and a
// restart the new password signs in while the old one does not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, launchBrowser, snap, waitFor, flashText, submit } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const BACKUP = join(HERE, '..', 'backup', 'data', 'Tallyworth-backup-20261217-220644.zip');
const OLD_PASSWORD = 'Cedar-Lantern-Harbor-71';
const RECOVERY = 'CE6T-Q7AQ-QPG2-I3KQ-7DMI-D5RS-77JM-7AG2';
const NEW_PASSWORD = 'Quiet-Meadow-Copper-58';

test('restore on a new computer in a browser', { timeout: 240000 }, async () => {
  let prog = await startProgram();
  const dataDir = prog.dataDir;
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 860 } });
    await page.goto(`${prog.base}/`);
    await page.check('#agree');
    await submit(page, 'button:has-text("Accept and continue")');
    assert.match(page.url(), /\/setup$/);

    await page.setInputFiles('#restore_file', BACKUP);
    await page.fill('#backup_password', 'Not-The-Password-99');
    await submit(page, 'button:has-text("Restore the backup")');
    assert.match(page.url(), /\/setup$/);
    assert.match(await flashText(page), /Wrong password or Recovery Key for this backup\. Use the password/);
    await snap(page, 'restore-01-wrong-password');

    await page.setInputFiles('#restore_file', BACKUP);
    await page.click('summary');
    await page.fill('#backup_recovery', RECOVERY.toLowerCase());
    await page.fill('#restore_new_password', NEW_PASSWORD);
    // The restore derives two keys and rewrites the data folder: on a loaded test machine that
    // takes longer than a click's usual wait.
    await submit(page, 'button:has-text("Restore the backup")', 120000);
    assert.match(page.url(), /\/settings\/security\?restored=1$/);
    assert.match(await flashText(page), /Restored the backup from 12\/17\/2026 10:06 PM EST with your Recovery Key/);
    await snap(page, 'restore-02-restored');
    assert.ok(existsSync(join(dataDir, 'payroll.vault')));
    assert.ok(!existsSync(join(dataDir, 'payroll.db.restoring')));

    // Quit deletes uploads that wait for a restore confirmation.
    mkdirSync(join(dataDir, 'restore_staging'));
    writeFileSync(join(dataDir, 'restore_staging', 'waiting.zip'), 'uploaded backup');
    await submit(page, 'header a:text-is("Quit")');
    await page.click('button:has-text("Quit Tallyworth")');
    await page.waitForSelector('text=Tallyworth has closed');
    assert.equal(await prog.exited, 0);
    assert.deepEqual(readdirSync(join(dataDir, 'restore_staging')), []);

    prog = await startProgram({ dataDir });
    await page.goto(`${prog.base}/login`);
    await page.fill('#password', OLD_PASSWORD);
    await submit(page, 'button:has-text("Sign in")');
    assert.match(await flashText(page), /Wrong password/);
    await page.fill('#password', NEW_PASSWORD);
    await page.click('button:has-text("Sign in")');
    await waitFor(async () => !/\/login/.test(page.url()));
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
