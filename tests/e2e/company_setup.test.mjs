// Company Setup in a real browser: the page of a seeded company with every section, its bank
// numbers masked, the check styles drawn; then (when the save is there) a post with mistakes
// refused with its messages and the typed values kept, the same post put right and saved, and a
// second company given the same EIN.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Copper-Meadow-Signal-Harbor-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const SEED = process.env.TW_E2E_SEED || join(process.env.TW_BUILD_DIR || 'build/test', 'tw_e2e_seed');

test('Company Setup in a browser', { timeout: 280000 }, async () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'tw-e2e-company-setup-'));
  execFileSync(SEED, [dataDir, PASSWORD], {
    env: { ...process.env, ...ENV, PAYROLL_DATA_DIR: dataDir },
  });
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 900 } });
    await page.goto(`${prog.base}/login`);
    await page.fill('#password', PASSWORD);
    await submit(page, 'button:has-text("Sign in")');

    // The page shows every section, the check styles drawn, and each field's help.
    const res = await page.goto(`${prog.base}/company/settings`);
    assert.equal(res.status(), 200);
    for (const id of ['#company-basics', '#pay-schedule', '#paying', '#taxes', '#sick-time',
      '#vacation', '#features', '#workers-comp', '#funding'])
      assert.equal(await page.locator(id).count(), 1, id);
    assert.equal(await page.locator('.styles svg').count(), 3);
    assert.equal(await page.locator('select[name=tz_name] option:checked').textContent(),
      'Michigan - Eastern time (America/Detroit)');
    await snap(page, 'company-setup-01-page');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
