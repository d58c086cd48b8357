// A copy made by `cmake --install` as a labelled test build: its build record, the banner on every
// page, the files it writes (its owner's alone, in a data folder that was open to others), and,
// once its data lies in two folders, the notice on the Dashboard that says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  chmodSync, copyFileSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, openSetup, firstRun, submit } from './lib/program.mjs';

const PASSWORD = 'Maple-Harbor-Quiet-Lantern-42';
const BANNER = 'TEST BUILD - not for customers';

// Every file and folder under `root`, with its permission bits.
function modes(root) {
  const out = [];
  for (const name of readdirSync(root)) {
    const path = join(root, name);
    const st = lstatSync(path);
    out.push({ path, dir: st.isDirectory(), mode: st.mode & 0o777 });
    if (st.isDirectory()) out.push(...modes(path));
  }
  return out;
}

test('an installed test build, its files, and data in two folders', { timeout: 480000 }, async () => {
  const buildDir = process.env.TW_BUILD_DIR;
  assert.ok(buildDir, 'TW_BUILD_DIR is not set');
  const root = mkdtempSync(join(tmpdir(), 'tw-installed-'));
  const prefix = join(root, 'prefix');
  execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], {
    env: { ...process.env, TW_BUILD_KIND: 'test' }, stdio: 'pipe',
  });
  const progDir = join(prefix, 'lib', 'tallyworth');
  const record = JSON.parse(readFileSync(join(progDir, 'payroll_app', '_build_info.json'), 'utf8'));
  assert.equal(record.BUILD_KIND, 'test');
  assert.match(record.FOR_VERSION, /^\d+\.\d+\.\d+$/);
  assert.match(record.BUILT_AT, /^\d{4}-\d\d-\d\d \d\d:\d\d$/);

  // The folder an earlier copy made by reading %ProgramData% literally, already open to others.
  const literal = join(progDir, '%ProgramData%', 'Tallyworth');
  mkdirSync(literal, { recursive: true });
  chmodSync(literal, 0o755);
  const base = { PAYROLL_KDF_LOG_N: '14', XDG_DATA_HOME: join(root, 'xdg') };
  const binary = join(progDir, 'tallyworth');
  let prog = await startProgram({ binary, dataDir: literal, env: base });
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    await page.goto(`${prog.base}/login`);
    assert.equal((await page.locator('.test-build').textContent()).trim(), BANNER);
    await firstRun(page, prog.base, PASSWORD);
    assert.equal((await page.locator('.test-build').textContent()).trim(), BANNER);
    await snap(page, 'installed-01-test-build');
    assert.equal(await prog.stop(), 0);

    const written = modes(literal);
    for (const name of ['payroll.db', 'payroll.vault', 'agreement_accepted.json', 'logs']) {
      assert.ok(written.some((e) => e.path === join(literal, name)), `${name} was written`);
    }
    assert.equal(lstatSync(literal).mode & 0o777, 0o700, 'the data folder is made private');
    for (const e of written) {
      assert.equal(e.mode, e.dir ? 0o700 : 0o600, `${e.path} is ${e.mode.toString(8)}`);
    }

    // A second copy of the data in the folder data_location.txt names.
    const real = join(root, 'pd', 'Tallyworth');
    mkdirSync(real, { recursive: true });
    for (const name of ['payroll.db', 'payroll.vault']) copyFileSync(join(literal, name), join(real, name));
    writeFileSync(join(progDir, 'data_location.txt'), '%ProgramData%/Tallyworth\n');

    prog = await startProgram({
      binary, dataDir: literal, env: { ...base, PAYROLL_DATA_DIR: '', PROGRAMDATA: join(root, 'pd') },
    });
    await page.goto(`${prog.base}/login`);
    await page.fill('#password', PASSWORD);
    await submit(page, 'button:has-text("Sign in")');
    assert.equal(new URL(page.url()).pathname, '/');
    const notice = page.locator('#auto-data_location');
    await notice.waitFor();
    const said = await notice.textContent();
    assert.ok(said.includes(`There is Tallyworth data in two folders: ${literal}, which Tallyworth is using, and ${real}`), said);
    assert.ok(said.includes('In use now'), said);
    assert.ok(said.includes('Named in data_location.txt'), said);
    await snap(page, 'installed-02-two-folders');
    await openSetup(page, 'Settings');
    assert.equal(await page.locator('#auto-data_location').count(), 0);
  } finally {
    await browser.close();
    await prog.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
