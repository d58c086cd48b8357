// The new-version banner in a real browser: the version file served on loopback says 9.9.9 with
// a tax or law fix and one note; Help > Check now reads it and says so on its block, the
// Dashboard shows the banner as a warning linking to the download page, Hide keeps it away on
// every page, and a file saying 9.9.10 brings it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, flashText, fromMenu, openSetup } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Harbor-Willow-Ember-Prism-64';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const DOWNLOAD_PAGE = 'https://www.alderbrook-software.example/tallyworth/download';
const NOTE = 'Fixes the Michigan withholding for pay dates from January 1.';

// The maker's website on loopback: the version file at its usual path, each request kept.
async function startVersionSite() {
  const site = { doc: null, requests: [] };
  const server = http.createServer((req, res) => {
    site.requests.push({ method: req.method, url: req.url, headers: req.headers });
    if (req.url !== '/files/Tallyworth-version.json' || !site.doc) {
      res.writeHead(404, 'Not Found');
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(site.doc));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site.url = `http://127.0.0.1:${server.address().port}/files/Tallyworth-version.json`;
  site.close = () => new Promise((resolve) => server.close(resolve));
  return site;
}

const versionFile = (version) => ({
  product: 'Tallyworth', version, released: '2026-12-28', important: true, notes: [NOTE],
});

test('the new-version banner', { timeout: 240000 }, async () => {
  const site = await startVersionSite();
  let prog;
  let browser;
  try {
    const { dataDir } = seededData('tw-e2e-version-', PASSWORD, ENV);
    prog = await startProgram({ dataDir, env: { ...ENV, TW_TEST_VERSION_URL: site.url } });
    browser = await launchBrowser();
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(page, prog, PASSWORD);

    // Nothing read yet: no banner anywhere, and Help says it hasn't checked.
    await page.goto(`${prog.base}/`);
    assert.equal(await page.locator('#auto-new_version').count(), 0);
    await fromMenu(page, 'Help');
    assert.match(await page.textContent('#help_newer'), /Not checked yet\./);
    const running = (await page.textContent('#help_newer')).match(/This is Tallyworth (\d+(?:\.\d+){1,3})\./)[1];
    await snap(page, 'version-01-help-unchecked');

    // Check now reads the file once, with its three headers, and lands on the versions block.
    site.doc = versionFile('9.9.9');
    await submit(page, 'button:has-text("Check now")');
    assert.equal(new URL(page.url()).pathname, '/help');
    assert.equal(new URL(page.url()).hash, '#help_newer');
    assert.match(await flashText(page), /Tallyworth 9\.9\.9 is out: see below\./);
    const block = await page.textContent('#help_newer');
    assert.match(block, /Tallyworth 9\.9\.9 is out, released 12\/28\/2026\./);
    assert.match(block, /It has a tax or law fix: install it before your next payroll\./);
    assert.match(block, new RegExp(NOTE.replace(/\./g, '\\.')));
    assert.equal(await page.locator('#help_newer a:has-text("Go to the download page")').getAttribute('href'),
      DOWNLOAD_PAGE);
    assert.equal(site.requests.length, 1);
    const [req] = site.requests;
    assert.equal(req.method, 'GET');
    assert.equal(req.headers['user-agent'], 'Tallyworth');
    assert.equal(req.headers.accept, 'application/json');
    assert.equal(req.headers['cache-control'], 'no-cache');
    await snap(page, 'version-02-help-checked');
    await page.checkAccessibility();

    // The Dashboard's banner: a warning with the fix sentence and the first note, linking to the
    // program's own download page.
    await fromMenu(page, 'Dashboard');
    const banner = page.locator('#auto-new_version');
    assert.equal(await banner.count(), 1);
    assert.match(await banner.getAttribute('class'), /flash-warning/);
    assert.equal((await banner.locator('p').first().textContent()).trim(),
      `Tallyworth 9.9.9 is out (you have ${running}). It has a tax or law fix: `
      + `install it before your next payroll. ${NOTE} Go to the download page`);
    assert.equal(await banner.locator('a:has-text("Go to the download page")').getAttribute('href'),
      DOWNLOAD_PAGE);
    await snap(page, 'version-03-dashboard-banner');
    await page.checkAccessibility();

    // Hide: gone from the Dashboard and from every other page.
    await submit(page, '#auto-new_version button:has-text("Hide")');
    assert.equal(new URL(page.url()).pathname, '/');
    assert.equal(await page.locator('#auto-new_version').count(), 0);
    for (const [path, open] of [['/help', () => fromMenu(page, 'Help')],
      ['/employees/', () => fromMenu(page, 'Employees')], ['/payroll/', () => fromMenu(page, 'Payrolls')],
      ['/settings/', () => openSetup(page, 'Settings')]]) {
      const res = await open();
      assert.equal(res.status(), 200, path);
      assert.equal(new URL(page.url()).pathname, path);
      assert.equal(await page.locator('#auto-new_version').count(), 0, path);
    }
    await snap(page, 'version-04-hidden');

    // A newer file brings it back.
    site.doc = versionFile('9.9.10');
    await fromMenu(page, 'Help');
    await submit(page, 'button:has-text("Check now")');
    assert.match(await flashText(page), /Tallyworth 9\.9\.10 is out: see below\./);
    await fromMenu(page, 'Dashboard');
    assert.match(await page.textContent('#auto-new_version'), /Tallyworth 9\.9\.10 is out/);
    await snap(page, 'version-05-back');
    await page.checkAccessibility();

    // A file naming the running version shows no banner and says so on Help.
    site.doc = { product: 'Tallyworth', version: running };
    await fromMenu(page, 'Help');
    await submit(page, 'button:has-text("Check now")');
    assert.match(await flashText(page), /You have the newest Tallyworth\./);
    assert.equal(await page.locator('#auto-new_version').count(), 0);
    await snap(page, 'version-06-newest');
  } finally {
    if (browser) await browser.close();
    if (prog) {
      await prog.stop();
      prog.cleanup();
    }
    await site.close();
  }
});
