// The Backup page, opened as a user does: the Dashboard's "Backup and restore" link.
import assert from 'node:assert/strict';
import { submit } from './program.mjs';

export async function openBackupPage(page, prog) {
  await page.goto(`${prog.base}/`);
  await submit(page, '#dash-backup a:has-text("Backup and restore")');
  assert.equal(new URL(page.url()).pathname, '/backup/');
}
