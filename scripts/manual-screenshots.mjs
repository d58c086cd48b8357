// The User's Manual's screenshots, taken from the program itself: a fresh data folder filled by
// the walks' seeding program (a made-up company with finished payrolls and a draft), each page
// reached by clicks from the Dashboard as a reader would, and saved into docs/images at device
// scale 1 and 1200 pixels wide, which keeps them small and their colours flat for the PDF's
// palette pass. Run it through scripts/manual-screenshots.
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  seededData, startProgram, launchBrowser, signIn, FIRST_UNLOCK_MS,
} from '../tests/e2e/lib/program.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const OUT = process.env.TW_MANUAL_IMAGES || join(ROOT, 'docs', 'images');
const PASSWORD = 'Lantern-Orchard-Pebble-Harbor-36';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const WIDTH = 1200;
const HEIGHT = 760;

// Clicks a link or button by its text and waits for the page it opens.
async function follow(page, role, name, where = page) {
  const target = where.getByRole(role, { name, exact: true }).first();
  await Promise.all([page.waitForNavigation({ timeout: FIRST_UNLOCK_MS }), target.click()]);
}

// The top menu's link to a page.
async function menu(page, name) {
  await follow(page, 'link', name, page.locator('nav.mainnav'));
}

// The part of the page a picture shows: the window from `selector` down (the top of the page
// when none), never the whole of a long page.
async function shoot(page, name, selector) {
  if (selector) {
    await page.locator(selector).first().scrollIntoViewIfNeeded();
    await page.evaluate((sel) => {
      const el = document.querySelector(sel);
      if (el) window.scrollTo(0, el.getBoundingClientRect().top + window.scrollY - 12);
    }, selector);
  } else {
    await page.evaluate(() => window.scrollTo(0, 0));
  }
  await page.screenshot({ path: join(OUT, `${name}.png`), fullPage: false });
  console.log(`wrote ${join(OUT, `${name}.png`)}`);
}

async function main() {
  mkdirSync(OUT, { recursive: true });
  const { dataDir } = seededData('tw-manual-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({
      viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1, colorScheme: 'light',
    });
    const page = await context.newPage();
    page.setDefaultTimeout(FIRST_UNLOCK_MS);

    await page.goto(`${prog.base}/login`);
    await shoot(page, 'sign_in');
    await signIn(page, prog, PASSWORD);
    await shoot(page, 'dashboard');

    await menu(page, 'Company Setup');
    await shoot(page, 'company_setup');

    await menu(page, 'Employees');
    await shoot(page, 'employees');
    await follow(page, 'link', /^.+, .+$/, page.locator('table'));
    await shoot(page, 'employee');

    await menu(page, 'Payrolls');
    await shoot(page, 'payrolls');
    // The list shows drafts first: the first payroll is the draft, the next a finished one.
    await follow(page, 'link', /^#\d+$/, page.locator('table tbody tr').nth(0));
    await shoot(page, 'payroll_draft');
    await follow(page, 'button', '2. Calculate & preview');
    await shoot(page, 'payroll_preview', '#preview-card');
    await menu(page, 'Payrolls');
    await follow(page, 'link', /^#\d+$/, page.locator('table tbody tr').nth(1));
    await shoot(page, 'payroll_final');

    await menu(page, 'Timesheet');
    await shoot(page, 'timesheet');
    await menu(page, 'Time off');
    await shoot(page, 'time_off');
    await menu(page, 'Holidays');
    await shoot(page, 'holidays');

    await menu(page, 'Tax payments');
    await shoot(page, 'tax_payments');
    await menu(page, 'Reports');
    await shoot(page, 'reports');
    await follow(page, 'button', 'W-2 file for SSA and copies');
    await shoot(page, 'w2_file');
    await menu(page, 'Calculator');
    await shoot(page, 'calculator');

    await menu(page, 'Dashboard');
    await follow(page, 'link', 'Backup and restore');
    await shoot(page, 'backup');
    await menu(page, 'Dashboard');
    await follow(page, 'link', /^Users/, page.locator('nav.setup'));
    await shoot(page, 'users');
    await menu(page, 'Help');
    await shoot(page, 'help');
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
}

main().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
