// Starts the real program on a free loopback port with a fresh data folder, and stops it.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';

export const BINARY = process.env.TW_BINARY;
export const ARTIFACTS = process.env.TW_E2E_ARTIFACTS || join(tmpdir(), 'tallyworth-e2e');
export const SEED = process.env.TW_E2E_SEED
  || join(process.env.TW_BUILD_DIR || 'build/test', 'tw_e2e_seed');

// A new data folder filled by the seeding program (a signed-up owner with `password`, a company and
// its employees; `args` choose another set, such as ['--timesheet']); answers the folder and what
// the seeding program made.
export function seededData(prefix, password, env = {}, args = []) {
  const dataDir = mkdtempSync(join(tmpdir(), prefix));
  const out = execFileSync(SEED, [dataDir, password, ...args], {
    env: { ...process.env, ...env, PAYROLL_DATA_DIR: dataDir },
  }).toString();
  return { dataDir, seeded: JSON.parse(out) };
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

export async function waitFor(check, { timeoutMs = 15000, stepMs = 50 } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      const v = await check();
      if (v) return v;
    } catch { /* not yet */ }
    if (Date.now() > end) throw new Error('timed out waiting');
    await new Promise((r) => setTimeout(r, stepMs));
  }
}

// Starts the program; `dataDir` reuses a folder (for restarts), else a new one is made;
// `binary` runs another copy of the program (an installed one).
export async function startProgram({ dataDir, env = {}, binary = BINARY } = {}) {
  if (!binary) throw new Error('TW_BINARY is not set');
  const dir = dataDir || mkdtempSync(join(tmpdir(), 'tw-e2e-'));
  const port = await freePort();
  const child = spawn(binary, ['--no-browser', '--no-window', '--port', String(port)], {
    env: { ...process.env, PAYROLL_DATA_DIR: dir, PAYROLL_NO_AUTO_UPDATE: '1', NO_AUTO_BACKUP: '1', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/_ledgerbay/instance`)).ok);
  return {
    base, port, dataDir: dir, child, exited,
    output: () => output,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      return exited;
    },
    cleanup() { rmSync(dir, { recursive: true, force: true }); },
  };
}

export async function launchBrowser() {
  const { chromium } = await import('playwright-core');
  return chromium.launch({
    executablePath: process.env.TW_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Saves a screenshot of the page as a test artefact under a readable name.
export async function snap(page, name) {
  if (!existsSync(ARTIFACTS)) mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`), fullPage: true });
}

// Clicks what submits a form and waits for the page it leads to (`timeout` in ms, else the
// page's default).
export async function submit(page, selector, timeout = undefined) {
  const opts = timeout === undefined ? {} : { timeout };
  await Promise.all([page.waitForNavigation(opts), page.click(selector, opts)]);
}

// Opens every folded heading of a long form (Company Setup, a new employee), as a person does
// before typing into a box that waits under one.
export async function openFolds(page) {
  await page.$$eval('details.fold', (folds) => folds.forEach((d) => { d.open = true; }));
}

// The first set-up of a data folder builds the practice company's year of payrolls before it
// answers: on a loaded machine under the sanitizers that takes far longer than a page.
export const FIRST_UNLOCK_MS = 180000;

// Finalize on a payroll page: its button asks in a dialog first; answers "Yes, finalize" and
// waits for the page it leads to. Answers the question as the dialog said it.
export async function finalizePayroll(page) {
  // In the last days of a year the pay date falls in a year without its tax table yet: the page
  // then asks for the tick that pays with the table in force, as a user in late December would.
  const olderTable = page.locator('#tt-confirm input[name=confirm_table]');
  if (await olderTable.count()) await olderTable.check();
  await page.click('button:has-text("3. Finalize payroll")');
  const dialog = page.locator('#finalize-dialog');
  await dialog.waitFor({ state: 'visible' });
  const question = (await dialog.locator('#finalize-question').innerText()).trim();
  await Promise.all([page.waitForNavigation(), dialog.locator('button:has-text("Yes, finalize")').click()]);
  return question;
}

// Every message the page flashed, one a line.
// Signs in on the program's sign-in page with the owner's password.
export async function signIn(page, prog, password) {
  await page.goto(`${prog.base}/login`);
  await page.fill('#password', password);
  await submit(page, 'button:has-text("Sign in")');
}

export async function flashText(page) {
  return (await page.locator('.flash').allTextContents()).join('\n');
}

// A bank file downloaded by clicking its link: its suggested name and its records, blank lines
// dropped.
export async function downloadRecords(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: file.suggestedFilename(), lines: readFileSync(await file.path(), 'latin1').split('\n').filter((l) => l) };
}
