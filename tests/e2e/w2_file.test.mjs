// The W-2 file page in a real browser: the EFW2 form of the seeded company, a wrong signature
// PIN refused with its message, the choices kept after a refusal from the writer, and no full
// SSN or PIN on the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Maple-Harbor-Signal-Tundra-58';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('the W-2 file page in a browser', { timeout: 240000 }, async () => {
  const { dataDir } = seededData('tw-e2e-w2file-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    const first = await page.goto(`${prog.base}/reports/w2-file?year=2026`);
    assert.equal(first.status(), 200, 'the page answers');
    assert.match(await page.textContent('h1'), /W-2 file for 2026/);
    await snap(page, 'w2file-01-page');

    await page.fill('#bso_user_id', 'AB12CD34');
    await page.fill('#efw2_contact_name', 'Mary Baker');
    await page.fill('#efw2_contact_phone', '517-555-0142');
    await page.fill('#efw2_contact_email', 'mary@example.com');
    await page.fill('#efw2_signature_pin', 'S-123456-7');
    await submit(page, 'button:has-text("Make the EFW2 file")');
    assert.match(await flashText(page), /the SSA Employer Signature PIN must be exactly S-XXXXXX-Y/);
    assert.equal(await page.inputValue('#bso_user_id'), '', 'a refused PIN stores nothing');
    await snap(page, 'w2file-02-pin-refused');

    await page.fill('#bso_user_id', 'AB12CD34');
    await page.fill('#efw2_contact_name', 'Mary Baker');
    await submit(page, 'button:has-text("Make the EFW2 file")');
    assert.match(await flashText(page), /EFW2 file not made: /);
    assert.equal(await page.inputValue('#bso_user_id'), 'AB12CD34', 'the choices are kept');
    const html = await page.content();
    assert.ok(!html.includes('123-45-6789') && !html.includes('123456789'), 'no full SSN');
    assert.ok(!html.includes('S-123456'), 'no PIN');
    await snap(page, 'w2file-03-kept');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
