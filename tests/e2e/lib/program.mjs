// Starts the real program on a free loopback port with a fresh data folder, and stops it.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import { newCheckedPage } from './axe.mjs';
import { clockEnv } from './dates.mjs';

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
    env: { ...process.env, ...clockEnv(), ...env, PAYROLL_DATA_DIR: dataDir },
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
// `binary` runs another copy of the program (an installed one); `clock` starts it on another
// moment than the walks' clock ("YYYY-MM-DDTHH:MM:SS", local time; see onDay in dates.mjs).
export async function startProgram({ dataDir, env = {}, binary = BINARY, clock = undefined } = {}) {
  if (!binary) throw new Error('TW_BINARY is not set');
  const dir = dataDir || mkdtempSync(join(tmpdir(), 'tw-e2e-'));
  const port = await freePort();
  const child = spawn(binary, ['--no-browser', '--no-window', '--port', String(port)], {
    env: {
      ...process.env, ...clockEnv(), PAYROLL_DATA_DIR: dir, PAYROLL_NO_AUTO_UPDATE: '1',
      NO_AUTO_BACKUP: '1', ...env, ...(clock ? { TW_TEST_CLOCK: clock } : {}),
    },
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

// Clicks what submits a form (or a link) and waits for the page it leads to (`timeout` in ms,
// else the page's default); answers that page's response.
export async function submit(page, selector, timeout = undefined) {
  const opts = timeout === undefined ? {} : { timeout };
  const [response] = await Promise.all([page.waitForNavigation(opts), page.click(selector, opts)]);
  return response;
}

// Double-clicks a submit button as a person does and answers once the page of the last post it
// sent is shown and loaded. The second click's post aborts the first's page load (the server
// still answers both), so no one navigation is waited for: every post the clicks sent must have
// ended, and the page shown after the last of them must have loaded; a post sent late by a busy
// machine is waited for too.
export async function dblclickSubmit(page, selector, timeoutMs = 60000) {
  const main = page.mainFrame();
  const posts = new Map(); // each post the clicks sent, and whether it ended
  let step = 0;
  let lastEnd = -1;
  let shown = -1;
  let loaded = -1;
  const onRequest = (rq) => {
    if (rq.method() === 'POST' && rq.isNavigationRequest() && rq.frame() === main) posts.set(rq, false);
  };
  const onEnd = (rq) => {
    if (posts.has(rq)) {
      posts.set(rq, true);
      lastEnd = ++step;
    }
  };
  const onShown = (frame) => { if (frame === main) shown = ++step; };
  const onLoad = () => { loaded = ++step; };
  const events = [['request', onRequest], ['requestfinished', onEnd], ['requestfailed', onEnd],
    ['framenavigated', onShown], ['load', onLoad]];
  for (const [name, f] of events) page.on(name, f);
  const settled = () => posts.size > 0 && [...posts.values()].every(Boolean) && shown > lastEnd &&
    loaded > shown;
  try {
    await page.locator(selector).dblclick();
    await waitFor(settled, { timeoutMs });
    await page.waitForLoadState('networkidle');
    await waitFor(settled, { timeoutMs });
  } finally {
    for (const [name, f] of events) page.off(name, f);
  }
  return posts.size;
}

// Opens a page of the main menu by its label ("Dashboard", "Payrolls", "Company Setup"), as a
// person does from any page; answers the page's response.
export async function fromMenu(page, label, timeout = undefined) {
  return submit(page, `nav.mainnav a:text-is("${label}")`, timeout);
}

// Clicks a link that leads to another page if the page shows it, else turns to the next page
// of a list by `more` ("Older payrolls", "Next page") and looks again.
async function clickThroughPages(page, selector, more, what, timeout) {
  for (;;) {
    if (await page.locator(selector).count()) return submit(page, `${selector} >> nth=0`, timeout);
    if (!(await page.locator(`a:text-is("${more}")`).count())) throw new Error(`${what} is not listed`);
    await submit(page, `a:text-is("${more}")`, timeout);
  }
}

// A payroll's page by its number, from Payrolls in the menu; answers the page's response.
export async function openPayroll(page, runId, timeout = undefined) {
  await fromMenu(page, 'Payrolls', timeout);
  return clickThroughPages(page, `main table a:text-is("#${runId}")`, 'Older payrolls',
    `payroll #${runId}`, timeout);
}

// Turns a page of one year (its heading ends in the year: "Holidays 2027") to `year` by its
// "← 2026" and "2028 →" links.
export async function turnToYear(page, year, heading = 'h1') {
  for (let turns = 0; turns < 100; turns += 1) {
    const shown = Number(((await page.textContent(heading)) || '').trim().slice(-4));
    if (shown === year) return;
    await submit(page, shown > year ? `main a:has-text("\u2190 ${shown - 1}")` : `main a:has-text("${shown + 1} \u2192")`);
  }
  throw new Error(`the page doesn't turn to ${year}`);
}

// The Holidays page of a year, from the menu.
export async function openHolidays(page, year) {
  const res = await fromMenu(page, 'Holidays');
  await turnToYear(page, year, '#hol-title');
  return res;
}

// A page of the Dashboard's Setup links by its title ("Users", "E-mail settings", "Settings",
// "Password & security"); answers its response.
export async function openSetup(page, title) {
  await fromMenu(page, 'Dashboard');
  return submit(page, `nav.setup a:has(strong:text-is("${title}"))`);
}

// A report from Reports in the menu: its row's choices picked (`year`, `quarter`, ... by the
// boxes' names) and Open pressed; answers the report page's response.
export async function openReport(page, kind, choices = {}) {
  await fromMenu(page, 'Reports');
  const form = `form[action="/reports/${kind}"]`;
  for (const [name, value] of Object.entries(choices)) {
    const box = page.locator(`${form} [name=${name}]`);
    if (await box.evaluate((el) => el.tagName === 'SELECT')) await box.selectOption(String(value));
    else await box.fill(String(value));
  }
  return submit(page, `${form} button[type=submit]`);
}

// Time clock from the menu, its file meant for the draft payroll `runId` (chosen in the form).
export async function openTimeClock(page, runId) {
  const res = await fromMenu(page, 'Time clock');
  await page.selectOption('#f_time_run', String(runId));
  return res;
}

// The W-2 file page of a year, from Reports > Year end: W-2s.
export async function openW2File(page, year) {
  await fromMenu(page, 'Reports');
  await page.selectOption('#year-end-w2-year', String(year));
  return submit(page, '#year-end-w2 button:text-is("W-2 file for SSA and copies")');
}

// The New payroll page, from Payrolls in the menu; answers its response.
export async function openNewPayroll(page) {
  await fromMenu(page, 'Payrolls');
  return submit(page, 'main a:text-is("New payroll")');
}

// A finished payroll's Email pay stubs page, by the button on its payroll page.
export async function openStubEmail(page, runId) {
  await openPayroll(page, runId);
  const res = await submit(page, 'main a:text-is("Email pay stubs")');
  if (new URL(page.url()).pathname !== `/payroll/${runId}/email`) throw new Error(`not the e-mail page of payroll #${runId}: ${page.url()}`);
  return res;
}

// The check register, from Payrolls in the menu.
export async function openCheckRegister(page) {
  await fromMenu(page, 'Payrolls');
  return submit(page, 'main a:text-is("Check register")');
}

// An employee's page from Employees in the menu; with `card`, the page's own "On this page" link
// to that card is followed too. Answers the employee page's response.
export async function openEmployee(page, empId, card = undefined) {
  await fromMenu(page, 'Employees');
  const res = await clickThroughPages(page, `main table a[href$="/employees/${empId}"]`, 'Next page',
    `employee ${empId}`);
  if (card) await page.click(`nav.on-this-page a[href="#${card}"]`);
  return res;
}

// Opens every folded heading of a long form (Company Setup, a new employee), as a person does
// before typing into a box that waits under one.
export async function openFolds(page) {
  await page.$$eval('details.fold', (folds) => folds.forEach((d) => { d.open = true; }));
}

// The first set-up of a data folder builds the practice company's year of payrolls before it
// answers: on a loaded machine under the sanitizers that takes far longer than a page.
export const FIRST_UNLOCK_MS = 180000;

// The first start of a new data folder as a person goes through it: the agreement, the password
// typed twice with its warning ticked, the Recovery Key marked as saved; ends on the Dashboard.
export async function firstRun(page, base, password) {
  await page.goto(`${base}/`);
  await page.check('#agree');
  await page.click('button:has-text("Accept and continue")');
  await page.fill('#password', password);
  await page.fill('#password2', password);
  await page.check('input[name=understand]');
  await submit(page, 'button:has-text("Encrypt and continue")', FIRST_UNLOCK_MS);
  await page.check('#saved');
  await submit(page, 'button:has-text("Continue")');
}

// A small JPEG the browser draws itself: a disc of `disc` on `ground`, `width` by `height`.
export async function drawnJpeg(page, width, height, ground, disc) {
  const data = await page.evaluate(({ width, height, ground, disc }) => {
    const c = document.createElement('canvas');
    c.width = width;
    c.height = height;
    const g = c.getContext('2d');
    g.fillStyle = ground;
    g.fillRect(0, 0, width, height);
    g.fillStyle = disc;
    g.beginPath();
    g.arc(width / 2, height * 0.46, Math.min(width, height) * 0.3, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL('image/jpeg', 0.9);
  }, { width, height, ground, disc });
  return Buffer.from(data.split(',')[1], 'base64');
}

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

// Signs in on the program's sign-in page with the owner's password.
export async function signIn(page, prog, password) {
  await page.goto(`${prog.base}/login`);
  await page.fill('#password', password);
  await submit(page, 'button:has-text("Sign in")');
}

// The start every walk shares: a data folder seeded under `prefix` (`args` choose the set,
// `seedEnv` is added to the seeding's environment), `prepare(dataDir)` run on it before the
// program starts (a file a user would put there), the program started on it, and a checked
// page signed in as the owner, on the Dashboard. Answers { prog, browser, page, seeded, dataDir,
// close }; close() shuts the browser and the program and removes the folder. Whatever was
// started is stopped again when a step of the start fails.
export async function startSignedIn({
  prefix, password, env = {}, seedEnv = {}, args = [], prepare = undefined,
  viewport = { width: 1280, height: 900 }, pageOptions = {},
}) {
  const { dataDir, seeded } = seededData(prefix, password, { ...env, ...seedEnv }, args);
  let prog;
  let browser;
  const close = async () => {
    if (browser) await browser.close();
    if (prog) {
      await prog.stop();
      prog.cleanup();
    } else {
      rmSync(dataDir, { recursive: true, force: true });
    }
  };
  try {
    if (prepare) await prepare(dataDir);
    prog = await startProgram({ dataDir, env });
    browser = await launchBrowser();
    const page = await newCheckedPage(browser, { viewport, ...pageOptions });
    await signIn(page, prog, password);
    return { prog, browser, page, seeded, dataDir, close };
  } catch (e) {
    await close();
    throw e;
  }
}

// Every message the page flashed, one a line.
export async function flashText(page) {
  return (await page.locator('.flash').allTextContents()).join('\n');
}

// Each message the page flashed, one a line, exactly.
export async function flashLines(page) {
  const text = await flashText(page);
  return text === '' ? [] : text.split('\n');
}

// A screenshot of one part of the page, scrolled into view (a whole-page one draws the sticky
// Save bar over whatever sits under it).
export async function snapPart(page, selector, name) {
  const part = page.locator(selector);
  await part.evaluate((el) => el.scrollIntoView({ block: 'center' }));
  await part.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

// A bank file downloaded by clicking its link: its suggested name and its records, blank lines
// dropped.
export async function downloadRecords(page, selector) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: file.suggestedFilename(), lines: readFileSync(await file.path(), 'latin1').split('\n').filter((l) => l) };
}

// Clicks what opens its answer in a new tab (a form or link with target="_blank"), as a person
// does, and answers the tab with what the program sent it: { tab, status, headers, body }. The
// answer is kept on its way to the tab, since the tab's PDF viewer shows a file, not its bytes;
// a redirect is left for the tab to follow. `url` matches the address the click asks for.
export async function clickIntoNewTab(page, selector, url) {
  const context = page.context();
  let answer;
  const keep = async (route) => {
    const response = await route.fetch({ maxRedirects: 0 });
    answer = {
      asked: route.request().url(), status: response.status(), headers: response.headers(),
      body: await response.body(),
    };
    await route.fulfill({ response });
  };
  await context.route(url, keep);
  try {
    const before = new Set(context.pages());
    await page.click(selector);
    await waitFor(() => answer, { timeoutMs: 60000 });
    // The tab opens blank first, and the program's pages keep their window to themselves (the
    // browser then swaps the blank tab for a new one): the tab is the new one that shows the
    // page the program sent it on to.
    const { asked, ...rest } = answer;
    const shown = answer.headers.location ? new URL(answer.headers.location, asked).href : asked;
    const tab = await waitFor(() => context.pages().find((p) => !before.has(p) && !p.isClosed() && p.url() === shown),
      { timeoutMs: 60000 });
    await tab.waitForLoadState();
    return { tab, ...rest };
  } finally {
    await context.unroute(url, keep);
  }
}
