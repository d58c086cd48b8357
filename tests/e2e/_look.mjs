import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, submit } from './lib/program.mjs';
const PASSWORD = 'Copper-Meadow-Signal-Harbor-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const dataDir = mkdtempSync(join(tmpdir(), 'tw-look-'));
execFileSync(process.env.TW_BUILD_DIR + '/tw_e2e_seed', [dataDir, PASSWORD], { env: { ...process.env, ...ENV, PAYROLL_DATA_DIR: dataDir } });
const prog = await startProgram({ dataDir, env: ENV });
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${prog.base}/login`);
  await page.fill('#password', PASSWORD);
  await submit(page, 'button:has-text("Sign in")');
  await page.goto(`${prog.base}/company/settings`);
  let i = 0;
  for (const id of ['#co-title', '#company-basics', '#pay-schedule', '#paying', '#taxes', '#sick-time', '#vacation', '#features', '#workers-comp', '#funding'])
    await page.locator(id).first().screenshot({ path: `/tmp/cs2/art/sec${i++}.png` });
  const html = await page.content();
  (await import('node:fs')).writeFileSync('/tmp/cs2/art/page.html', html);
} finally { await browser.close(); await prog.stop(); prog.cleanup(); }
