// The Backup page, opened as a user does: the Dashboard's "Backup and restore" link.
import assert from 'node:assert/strict';
import { fromMenu, submit } from './program.mjs';

export async function openBackupPage(page) {
  await fromMenu(page, 'Dashboard');
  await submit(page, '#dash-backup a:has-text("Backup and restore")');
  assert.equal(new URL(page.url()).pathname, '/backup/');
}
