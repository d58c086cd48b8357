// The tax-table self-update in a real browser. The agencies' websites are a loopback HTTPS
// stand-in (tests/support/https_server.py) serving this year's publications, which repeat the
// shipped 2026 figures, and next year's, a plausible rise; the test build reaches it at the real
// addresses through its fetch seams. "Check for updates now" installs the 2027 table, which the
// Dashboard announces; Undo takes it back and a second check says the figures were undone; with
// automatic installation off a changed figure is only reported, as a warning; with the sites gone
// the check says it could not reach them and the last time they were reached stays. Then the
// publisher's signed file (a key pair made here, its public half handed to the test build)
// installs a table from a file:// address, an unsigned copy is only offered, and Settings warns
// beside a plain http:// update address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { generateKeyPairSync, sign } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startProgram, launchBrowser, snap, submit, seededData, signIn, waitFor, SEED, fromMenu, openSetup } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { clockNow, onDay } from './lib/dates.mjs';

const SOURCE = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const PASSWORD = 'Harbor-Quill-Saffron-Ledge-62';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const HOSTS = ['www.irs.gov', 'irs.gov', 'www.michigan.gov', 'michigan.gov', 'www.ssa.gov', 'oui.doleta.gov'];
// A check reads seven publications for each of two years; under the sanitizers that takes a while.
const CHECK_MS = 150000;

// December 2026: the sites publish 2026 and 2027, and from October a check reads this year and
// the next.
onDay('2026-12-10T10:00:00');

// The stand-in for the agencies' sites, serving `folder`/site; answers its port and a stop.
async function startSites(folder) {
  const child = spawn('python3', [join(SOURCE, 'tests/support/https_server.py'), '--folder', folder,
    '--names', HOSTS.join(',')], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const port = await waitFor(() => existsSync(join(folder, 'port'))
    && readFileSync(join(folder, 'port'), 'utf8').trim(), { timeoutMs: 30000 });
  return {
    port,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

// Writes the agencies' documents into `folder`/site (see tw_e2e_seed --publications).
function publish(folder, flags = []) {
  execFileSync(SEED, ['--publications', folder, ...flags]);
}

// The fetch seams of the test build: trust the stand-in's authority, and send every agency
// host's port 443 to `port` on loopback.
function fetchSeams(folder, port) {
  return {
    TW_TEST_FETCH_CA: join(folder, 'ca.pem'),
    TW_TEST_FETCH_CONNECT_TO: HOSTS.map((h) => `${h}:443:127.0.0.1:${port}`).join(','),
  };
}

// A loopback port nothing listens on: a check sent there finds no web server at once.
async function closedPort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// The messages the last action flashed (not the banners, nor the Updates page's own record of
// the last check), each with its kind.
async function flashes(page) {
  return page.locator('main.page > .flash:not(.notice)').evaluateAll((els) => els.map((e) => ({
    kind: [...e.classList].find((c) => c.startsWith('flash-')),
    text: e.textContent.trim(),
  })));
}

async function flashed(page, pattern) {
  const all = await flashes(page);
  const hit = all.find((f) => pattern.test(f.text));
  assert.ok(hit, `a flash matching ${pattern}; got ${JSON.stringify(all)}`);
  return hit;
}

async function checkNow(page, prog) {
  await openSetup(page, 'Tax-table updates');
  await submit(page, 'button:has-text("Check for updates now")', CHECK_MS);
}

// The Updates page's row of a year: its outcome and its details.
async function yearRow(page, year) {
  const row = page.locator('tr', { has: page.locator('td:first-child', { hasText: new RegExp(`^${year}$`) }) });
  assert.equal(await row.count(), 1, `one row for ${year}`);
  return {
    row,
    outcome: (await row.locator('td').nth(1).innerText()).trim(),
    details: await row.locator('td').nth(2).innerText(),
  };
}

// The Tax tables page's installed tables, one text a row.
async function installedTables(page, prog) {
  await openSetup(page, 'Tax tables');
  const card = page.locator('section.card', { has: page.locator('h2', { hasText: 'Installed tables' }) });
  return card.locator('tbody tr').allInnerTexts();
}

// When the official sites were last reached, to the minute, as the Tax tables page says it.
async function lastReached(page, prog) {
  await openSetup(page, 'Tax tables');
  const line = page.locator('p', { hasText: 'Automatic check last reached the official sources:' });
  return (await line.innerText()).trim();
}

// Waits until the program's clock is in a later minute than `since`: pages show times to the
// minute, so two checks tell apart only a minute apart.
async function laterMinute(since) {
  while (Math.floor(clockNow().getTime() / 60000) <= Math.floor(since.getTime() / 60000))
    await new Promise((r) => setTimeout(r, 250));
}

test('the official publications update the tax tables, and an undo sticks', { timeout: 900000 }, async () => {
  const sites = mkdtempSync(join(tmpdir(), 'tw-e2e-sites-'));
  publish(sites);
  const server = await startSites(sites);
  let serverStopped = false;
  const { dataDir } = seededData('tw-e2e-taxupd-', PASSWORD, ENV, ['--no-payrolls']);
  const prog = await startProgram({ dataDir, env: { ...ENV, ...fetchSeams(sites, server.port) } });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(CHECK_MS);
    await signIn(page, prog, PASSWORD);
    const before = await installedTables(page, prog);

    await openSetup(page, 'Tax-table updates');
    assert.match(await page.textContent('main'), /No check has run yet\./);
    await snap(page, 'tax-updates-01-before');

    // 1. The check installs next year's first table; this year's figures match the shipped ones.
    await checkNow(page, prog);
    const installed = await flashed(page, /the 2027 tax table \(version 2027\.1-official\)/);
    assert.equal(installed.kind, 'flash-success');
    assert.match(installed.text, /from the official sources\. See what changed below; you can undo it with one click\./);
    let next = await yearRow(page, 2027);
    assert.equal(next.outcome, 'Installed');
    // Its changes in words, as a user opens them: the wage base and the bracket lines.
    await next.row.locator('details.tu-changes summary').click();
    next = await yearRow(page, 2027);
    assert.match(next.details, /The figures that differ \(\d+\)/);
    assert.match(next.details, /Social Security wage base\s+\$184,500\s+\$190,800/);
    assert.match(next.details, /over \$[\d,]+: \$[\d,.]+ plus \d+(\.\d+)?%/);
    assert.match(next.details, /Michigan personal exemption\s+\$5,800\s+\$5,900/);
    // Every publication read is named with what was found, and its note holds no address.
    await next.row.locator('details.tu-sources summary').click();
    const sources = await next.row.locator('details.tu-sources li').allInnerTexts();
    assert.equal(sources.length, 7, sources.join('\n'));
    for (const s of sources) {
      assert.match(s, /: found(\.|$)/, s);
      assert.doesNotMatch(s, /https?:\/\/|www\./, s);
    }
    assert.match(sources[0], /^IRS Publication 15-T: found/);
    // In the page source no address is left outside the links' own href.
    const source = (await page.content()).replace(/href="[^"]*"/g, '');
    assert.doesNotMatch(source, /https?:\/\//);
    // Before the new year this year is checked too, and its figures are the shipped ones.
    assert.equal((await yearRow(page, 2026)).outcome, 'Matches the installed table');
    await page.locator('h1').first().scrollIntoViewIfNeeded();
    await snap(page, 'tax-updates-02-installed');
    await page.locator('h2', { hasText: 'What changed' }).scrollIntoViewIfNeeded();
    await snap(page, 'tax-updates-03-what-changed');
    const reachedFirst = await lastReached(page, prog);
    const reachedFirstAt = clockNow();
    assert.match(reachedFirst, /\d\d\/\d\d\/\d{4} \d{1,2}:\d\d [AP]M E[SD]T$/);

    await fromMenu(page, 'Dashboard');
    const banner = page.locator('#auto-auto_installed');
    assert.equal(await banner.count(), 1, 'the Dashboard announces the new table');
    assert.match(await banner.innerText(),
      /A new 2027 tax table was installed automatically from the official sources \(version 2027\.1-official, takes effect January 1, 2027\)\. \d+ figures? changed\./);
    await snap(page, 'tax-updates-04-dashboard-banner');

    // 2. Undo: the table goes, the banner with it, and the same figures aren't taken again.
    await openSetup(page, 'Tax-table updates');
    await submit(page, 'button:has-text("Undo this installation")');
    const undone = await flashed(page, /^Undone\./);
    assert.equal(undone.kind, 'flash-success');
    assert.match(await page.textContent('main'), /You undid it\./);
    assert.equal((await yearRow(page, 2027)).outcome, 'Installed, then undone');
    assert.match(await page.locator('section.card', { hasText: 'What changed' }).innerText(), /Undone: 2027 v2027\.1-official/);
    await snap(page, 'tax-updates-05-undone');
    await fromMenu(page, 'Dashboard');
    assert.equal(await page.locator('#auto-auto_installed').count(), 0, 'the banner is gone');
    const afterUndo = await installedTables(page, prog);
    assert.equal(afterUndo.length, before.length + 1);
    assert.match(afterUndo.find((r) => r.includes('2027.1-official')), /rolled back/);

    await checkNow(page, prog);
    const declined = await flashed(page, /The official 2027 figures are the ones you undid, so they were not installed again\./);
    assert.doesNotMatch(declined.text, /Your 2027 tax table matches|The 2027 table is installed and current/);
    assert.equal((await yearRow(page, 2027)).outcome, 'Not installed again (you undid it)');
    assert.deepEqual(await installedTables(page, prog), afterUndo, 'nothing installed');
    await openSetup(page, 'Tax-table updates');
    await snap(page, 'tax-updates-06-declined');

    // 3. Automatic installation off, and one figure changed at the agencies: only reported.
    await page.uncheck('input[name=tt_auto_enabled]');
    await submit(page, 'button:has-text("Save")');
    await flashed(page, /^Automatic installation is off\./);
    publish(sites, ['--changed-2026']);
    await laterMinute(reachedFirstAt);
    const reachedBeforeAt = clockNow();
    await checkNow(page, prog);
    const available = await flashed(page,
      /An update of the 2026 tax table is available from the official publications; automatic installation is off, so review and install it on Setup > Tax-table updates\./);
    assert.equal(available.kind, 'flash-warning');
    // Figures that differ are never reported as a table that matches.
    assert.doesNotMatch(available.text, /tax table matches the official publications/);
    const changed = await yearRow(page, 2026);
    assert.equal(changed.outcome, 'Available (automatic installation is off)');
    assert.match(changed.details, /To install it, turn automatic installation on below and click Check for updates now/);
    await changed.row.locator('details.tu-changes summary').click();
    assert.match((await yearRow(page, 2026)).details,
      /W-4 amount per qualifying child under 17\s+\$2,200\s+\$2,250/);
    await snap(page, 'tax-updates-07-available');
    assert.deepEqual(await installedTables(page, prog), afterUndo, 'nothing installed');
    const reachedBefore = await lastReached(page, prog);
    assert.notEqual(reachedBefore, reachedFirst, 'a check that reached the sites says so');

    // 4. The sites gone: the check says so and the last time they were reached stays.
    await server.stop();
    serverStopped = true;
    await laterMinute(reachedBeforeAt); // a later minute than the last check's
    await checkNow(page, prog);
    const offline = await flashed(page, /Could not reach the IRS, SSA, Department of Labor or Michigan web sites\./);
    assert.equal(offline.kind, 'flash-warning');
    assert.match(offline.text, /Payroll keeps working with the installed tables/);
    // Nothing was read, so no year claims a publication is missing.
    for (const year of [2026, 2027]) {
      const row = await yearRow(page, year);
      assert.equal(row.outcome, 'Not checked');
      // The flash says once that no site was reached; the year's row doesn't say it again.
      assert.doesNotMatch(row.details, /couldn't be reached|not published yet|Failed to connect/);
    }
    const said = (await page.locator('main').innerText()).split('Could not reach the IRS').length - 1;
    assert.equal(said, 1, 'the failed check is said once');
    await snap(page, 'tax-updates-08-offline');
    await page.checkAccessibility();
    assert.equal(await lastReached(page, prog), reachedBefore);
    assert.deepEqual(await installedTables(page, prog), afterUndo, 'nothing installed');
    await snap(page, 'tax-updates-09-tax-tables');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    if (!serverStopped) await server.stop();
    prog.cleanup();
    rmSync(sites, { recursive: true, force: true });
  }
});

// The shipped 2026 document as the publisher would send it, at `version` with its wage base.
function publisherTable(version, ssWageBase) {
  const doc = JSON.parse(readFileSync(join(SOURCE, 'tax_tables/us_mi_2026.json'), 'utf8'));
  doc.version = version;
  doc.fica.ss_wage_base = ssWageBase;
  return doc;
}

async function saveUpdateAddress(page, prog, address) {
  await openSetup(page, 'Settings');
  await page.fill('input[name=update_url]', address);
  await submit(page, 'button:has-text("Save settings")');
  await flashed(page, /^Settings saved\.$/);
}

test('the publisher\'s signed file installs, an unsigned one is only offered', { timeout: 600000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), 'tw-e2e-publisher-'));
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  // The raw 32-byte key is the end of its SubjectPublicKeyInfo.
  const raw = publicKey.export({ type: 'spki', format: 'der' }).subarray(-32);
  const port = await closedPort();
  const { dataDir } = seededData('tw-e2e-publisher-data-', PASSWORD, ENV, ['--no-payrolls']);
  const prog = await startProgram({
    dataDir,
    env: {
      ...ENV,
      TW_TEST_PUBLISHER_KEY: raw.toString('base64'),
      // No agency site answers: the publisher's file is read all the same.
      TW_TEST_FETCH_CONNECT_TO: HOSTS.map((h) => `${h}:443:127.0.0.1:${port}`).join(','),
    },
  });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(CHECK_MS);
    await signIn(page, prog, PASSWORD);

    const file = join(work, 'tables.json');
    const payload = Buffer.from(JSON.stringify({ tables: [publisherTable('2026.2', 190200)] }));
    writeFileSync(file, JSON.stringify({
      format: 'ledger-bay-signed-tables/1',
      payload: payload.toString('base64'),
      signature: sign(null, payload, privateKey).toString('base64'),
    }));
    await saveUpdateAddress(page, prog, pathToFileURL(file).href);
    await snap(page, 'tax-publisher-01-settings');

    await checkNow(page, prog);
    const signedFlash = await flashed(page, /^Also installed from the publisher's signed file: 2026 v2026\.2\.$/);
    assert.equal(signedFlash.kind, 'flash-success');
    await snap(page, 'tax-publisher-02-installed');
    const rows = await installedTables(page, prog);
    const row = rows.find((r) => r.includes('2026.2'));
    assert.ok(row, rows.join('\n'));
    assert.match(row, /active/);
    assert.match(row, /publisher/);

    // An unsigned copy of a later version installs nothing; the reminders offer it.
    writeFileSync(file, JSON.stringify({ tables: [publisherTable('2026.3', 190500)] }));
    await checkNow(page, prog);
    assert.equal((await flashes(page)).filter((f) => /publisher's signed file/.test(f.text)).length, 0);
    const after = await installedTables(page, prog);
    assert.equal(after.length, rows.length, 'nothing installed');
    assert.ok(!after.some((r) => r.includes('2026.3')));
    assert.match(await page.textContent('main'),
      /A newer tax table is available from your update source: 2026 v2026\.3\./);
    await snap(page, 'tax-publisher-03-reminder');
    await page.checkAccessibility();

    // A plain http address is taken, with a warning beside the field.
    await saveUpdateAddress(page, prog, 'http://tables.example.com/tallyworth.json');
    const warning = page.locator('#update_url_plain');
    assert.equal(await warning.count(), 1);
    assert.match(await warning.innerText(), /starts with http:\/\/, so what it sends isn't protected on the way/);
    assert.equal(await page.getAttribute('input[name=update_url]', 'aria-describedby'), 'update_url_plain');
    await warning.scrollIntoViewIfNeeded();
    await snap(page, 'tax-publisher-04-http-warning');
    await page.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
    rmSync(work, { recursive: true, force: true });
  }
});
