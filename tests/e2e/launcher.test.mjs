// The real program answers its instance probe in a browser and stops cleanly on SIGTERM.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

test('program serves the instance probe to a browser and stops on SIGTERM', async () => {
  const prog = await startProgram();
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser);
    const res = await page.goto(`${prog.base}/_ledgerbay/instance`);
    assert.equal(res.status(), 200);
    const body = JSON.parse(await page.textContent('body'));
    assert.equal(body.app, 'ledger-bay');
    assert.match(body.data, /^[0-9a-f]{16}$/);
    assert.ok(existsSync(join(prog.dataDir, 'instance.json')));
    await page.checkAccessibility();
  } finally {
    await browser.close();
    assert.equal(await prog.stop(), 0);
    assert.ok(!existsSync(join(prog.dataDir, 'instance.json')));
    prog.cleanup();
  }
});
