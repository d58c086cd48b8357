// The office network in a real browser: from the Dashboard to the Users page, the owner turns
// the office network on at a free port; the page names the addresses and the certificate's
// fingerprint, and the office certificate downloads. A second browser that trusts only that
// certificate (installed in its own certificate database, as an office computer's user does
// once) opens the sign-in page and the Dashboard over HTTPS without a warning, while a browser
// without it is refused. Turned off again, the listener stops and the fingerprint stays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Harbor-Copper-Meadow-Lantern-52';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const HERE = dirname(fileURLToPath(import.meta.url));

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '0.0.0.0', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// A home folder whose browser certificate database trusts the DER certificate at `der`.
function homeTrusting(der) {
  const home = mkdtempSync(join(tmpdir(), 'tw-e2e-office-home-'));
  const tool = join(home, 'nss_trust');
  execFileSync('cc', ['-O1', '-I/usr/include/nss', '-I/usr/include/nspr', '-o', tool,
    join(HERE, 'lib', 'nss_trust.c'), '-lnss3', '-lnspr4']);
  const db = join(home, '.pki', 'nssdb');
  mkdirSync(db, { recursive: true });
  execFileSync(tool, [db, der]);
  return home;
}

async function browserAt(home) {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: process.env.TW_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    env: { ...process.env, HOME: home },
  });
}

test('office network: on, the certificate, a trusting browser over HTTPS, off', { timeout: 280000 }, async () => {
  const { dataDir } = seededData('tw-e2e-office-net-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  let office = null;
  let home = null;
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 900 }, acceptDownloads: true });
    await signIn(page, prog, PASSWORD);
    assert.equal(new URL(page.url()).pathname, '/');
    await submit(page, '.setup a[href="/users/"]');
    assert.equal(new URL(page.url()).pathname, '/users/');
    assert.match(await page.textContent('#office-network'), /Off/);

    // On, at a port nothing else holds.
    const port = await freePort();
    await page.fill('input[name=network_port]', String(port));
    await page.check('input[name=network_on]');
    await submit(page, '#office-network button:has-text("Save")');
    assert.match(new URL(page.url()).hash, /#office-network/);
    const said = await flashText(page);
    assert.match(said, new RegExp(`The other computers in the office can now use Tallyworth at https://\\S+:${port}`), said);
    const section = page.locator('#office-network');
    assert.match(await section.innerText(), new RegExp(`Answering on port ${port}`));
    const fingerprint = (await section.locator('.fingerprint').innerText()).trim();
    assert.match(fingerprint, /^([0-9A-F]{2}:){31}[0-9A-F]{2}$/);
    await snap(page, 'office-network-01-on');

    // The office certificate, as the other computers install it.
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      section.locator('a:has-text("Download the office certificate")').click(),
    ]);
    assert.equal(download.suggestedFilename(), 'Tallyworth-office-certificate.crt');
    const der = join(mkdtempSync(join(tmpdir(), 'tw-e2e-office-ca-')), 'office.crt');
    await download.saveAs(der);
    const shown = execFileSync('openssl', ['x509', '-inform', 'DER', '-in', der, '-noout', '-fingerprint', '-sha256']).toString();
    assert.equal(shown.trim().split('=')[1], fingerprint);

    // A browser without it is warned off; one that trusts it is served without a warning.
    const stranger = await browser.newContext({ ignoreHTTPSErrors: false });
    const strangerPage = await stranger.newPage();
    await assert.rejects(strangerPage.goto(`https://localhost:${port}/login`), /ERR_CERT_AUTHORITY_INVALID/);
    await stranger.close();

    home = homeTrusting(der);
    office = await browserAt(home);
    const officePage = await newCheckedPage(office, { viewport: { width: 1200, height: 900 }, ignoreHTTPSErrors: false });
    const base = `https://localhost:${port}`;
    const res = await officePage.goto(`${base}/login`);
    assert.equal(res.status(), 200);
    const tls = await res.securityDetails();
    assert.match(tls.issuer, /Tallyworth office certificate/);
    assert.match(tls.protocol, /^TLS 1\.[23]$/);
    await snap(officePage, 'office-network-02-https-sign-in');
    await signIn(officePage, { base }, PASSWORD);
    assert.equal(new URL(officePage.url()).origin, base);
    assert.equal(new URL(officePage.url()).pathname, '/');
    await snap(officePage, 'office-network-03-https-dashboard');
    await officePage.checkAccessibility();

    // Off again: the listener stops, the certificate and its fingerprint stay.
    await page.uncheck('input[name=network_on]');
    await submit(page, '#office-network button:has-text("Save")');
    assert.match(await flashText(page), /Office network off: Tallyworth answers only on this computer\./);
    assert.match(await section.innerText(), /Off/);
    assert.equal((await section.locator('.fingerprint').innerText()).trim(), fingerprint);
    await assert.rejects(officePage.goto(`${base}/login`), /ERR_CONNECTION_REFUSED/);
    await snap(page, 'office-network-04-off');
    await page.checkAccessibility();
  } finally {
    if (office) await office.close();
    await browser.close();
    await prog.stop();
    prog.cleanup();
    if (home) rmSync(home, { recursive: true, force: true });
  }
});
