// The official forms in a real browser: a Form 940 for 2026 that a monthly check downloaded and
// installed shows on the Dashboard as a notice, which its button dismisses for good, and on Tax
// tables > Updates among the forms that can be filled, with the last check form by form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, seededData, signIn } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Cedar-Lantern-Orbit-Meadow-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const ADDED = 'Tallyworth added the official Form 940 for 2026 from the IRS website.';

test('an installed official form on the Dashboard and the Updates page', { timeout: 240000 }, async () => {
  const { dataDir } = seededData('tw-e2e-forms-', PASSWORD, ENV, ['--forms']);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    await page.goto(`${prog.base}/`);
    const notice = page.locator('.notice', { hasText: ADDED });
    assert.equal(await notice.count(), 1, 'the Dashboard shows the notice once');
    await snap(page, 'forms-01-dashboard-notice');
    await page.checkAccessibility();
    await submit(page, '.notice:has-text("Form 940 for 2026") button');
    assert.equal(await page.locator('.notice', { hasText: ADDED }).count(), 0, 'dismissed');
    await page.goto(`${prog.base}/`);
    assert.equal(await page.locator('.notice', { hasText: ADDED }).count(), 0, 'it stays dismissed');

    await page.goto(`${prog.base}/tax-tables/updates#forms`);
    const forms = page.locator('#forms');
    const text = await forms.innerText();
    assert.match(text, /Form 940\s+2026/);
    assert.match(text, /Form 941\s+none yet: use the worksheet with the agency's form/);
    assert.match(text, /New official forms were added: Form 940 for 2026\./);
    assert.match(text, /Form 940: Added Form 940 for 2026: same layout as before, so Tallyworth can fill it in\./);
    assert.match(text, /Downloaded forms[\s\S]*Form 940 for 2026\s+2026/);
    await forms.scrollIntoViewIfNeeded();
    await snap(page, 'forms-02-updates');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
