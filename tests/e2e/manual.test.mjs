// The User's Manual in a browser, on an installed copy whose PDF is built by the program's own
// --build-guide-pdf (as the installer does): Dashboard -> Help -> the manual page with its
// numbered contents -> a field's "?" help link, which lands on its section's heading -> the PDF
// download from the manual page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  startProgram, launchBrowser, snap, submit, flashText, ARTIFACTS, firstRun,
} from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { keepPdf } from './lib/pdf.mjs';

const PASSWORD = 'Cedar-Lantern-Orchard-Basin-58';

// The window as the user sees it (not the whole page), to show where a link landed.
async function snapWindow(page, name) {
  if (!existsSync(ARTIFACTS)) mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

// Used only when the copy ships no manual of its own: enough of one for the walk's steps.
const SMALL_MANUAL = `# Tallyworth User's Manual

Version {{VERSION}}.

## Quick start {#quick-start}

Before you add a second company, {{ref:multi-company}}.

# Setting up

## Several companies {#multi-company}

One database holds every company you pay.

<!-- FIELDS:multi-company -->

### Switching companies

Pick the company at the top of any page.
`;

test('the manual page, a field help link into it and its PDF', { timeout: 600000 }, async () => {
  const buildDir = process.env.TW_BUILD_DIR;
  assert.ok(buildDir, 'TW_BUILD_DIR is not set');
  const root = mkdtempSync(join(tmpdir(), 'tw-manual-'));
  const prefix = join(root, 'prefix');
  execFileSync('cmake', ['--install', buildDir, '--prefix', prefix], { stdio: 'pipe' });
  const progDir = join(prefix, 'lib', 'tallyworth');
  const docs = join(progDir, 'docs');
  const shipped = existsSync(join(docs, 'Users_Manual.md')) || existsSync(join(docs, 'guide_src.md'));
  if (!shipped) {
    mkdirSync(docs, { recursive: true });
    writeFileSync(join(docs, 'guide_src.md'), SMALL_MANUAL);
  }
  const binary = join(progDir, 'tallyworth');
  const env = { ...process.env, PAYROLL_DATA_DIR: join(root, 'data'), XDG_DATA_HOME: join(root, 'xdg') };

  // The installer's step: the PDF and its page index into the docs folder, nothing started.
  const made = spawnSync(binary, ['--build-guide-pdf'], { env, encoding: 'utf8', timeout: 300000 });
  const pdfPath = join(docs, 'Tallyworth_Users_Manual.pdf');
  const built = made.status === 0;
  if (built) {
    assert.equal(made.stdout, `wrote ${pdfPath}\n`);
    assert.ok(existsSync(join(docs, 'manual_index.json')), 'the page index beside it');
  } else {
    // A build without the PDF layout says so in one line and ends with 1.
    assert.equal(made.status, 1, made.stdout + made.stderr);
    assert.match(made.stdout, /^User's Manual PDF not built: .+\n$/);
    assert.equal(existsSync(pdfPath), false);
  }
  assert.equal(existsSync(join(root, 'data')), false, 'the option makes no data folder');

  const prog = await startProgram({ binary, env: { PAYROLL_KDF_LOG_N: '14', XDG_DATA_HOME: join(root, 'xdg') } });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 860 }, acceptDownloads: true });
    await firstRun(page, prog.base, PASSWORD);
    assert.equal(new URL(page.url()).pathname, '/');

    // Dashboard -> Help: the manual is offered, with its PDF.
    await submit(page, 'nav.mainnav a:has-text("Help")');
    assert.equal(new URL(page.url()).pathname, '/help');
    assert.equal(await page.locator('main a[href="/help/guide.pdf"]').count(), 1, 'the PDF is offered');
    await snap(page, 'manual-01-help');
    await page.checkAccessibility();

    // The manual page: its contents list of numbered sections, each a link to its heading.
    await submit(page, 'main a[href="/help/guide"]');
    assert.equal(new URL(page.url()).pathname, '/help/guide');
    const toc = page.locator('nav.toc');
    assert.ok(await toc.isVisible(), 'the contents list');
    const entries = await toc.locator('li.l2 a').allTextContents();
    assert.ok(entries.length >= 2, entries.join(' | '));
    assert.match(entries[0], /^1\. /);
    assert.match(entries[1], /^2\. /);
    const multi = toc.locator('a[href="#multi-company"]');
    assert.equal(await multi.count(), 1, 'the section the field help links to is listed');
    const heading = page.locator('article.doc h2#multi-company');
    assert.equal(await heading.count(), 1);
    assert.match(await heading.textContent(), /^\d+\. /, 'the heading shows its number');
    await snap(page, 'manual-02-page');
    await page.checkAccessibility();

    // A contents line takes the reader to its heading.
    await multi.click();
    await page.waitForFunction(() => location.hash === '#multi-company');
    assert.ok(await heading.isVisible());

    // Back to the Dashboard, then to the Companies page's "?" help, and its manual link.
    await submit(page, 'nav.mainnav a:has-text("Dashboard")');
    await submit(page, '#dash-demo a:has-text("Set up your company")');
    assert.equal(new URL(page.url()).pathname, '/companies');
    await page.click('#add-company button.tip');
    const link = page.locator('#tip-companies-name a:has-text("More in the User\'s Manual")');
    assert.equal(await link.getAttribute('href'), '/help/guide#multi-company');
    const [answer] = await Promise.all([page.waitForNavigation(), link.click()]);
    assert.equal(answer.status(), 200);
    const landed = new URL(page.url());
    assert.equal(landed.pathname, '/help/guide');
    assert.equal(landed.hash, '#multi-company');
    // The heading is in the window, near its top (a scroll may leave it a fraction of a pixel
    // above the edge).
    const top = await heading.evaluate((h) => h.getBoundingClientRect().top);
    assert.ok(top > -1 && top < 200, `the heading stands at ${top}px`);
    await snapWindow(page, 'manual-03-landed');

    // The PDF from the manual page's contents card.
    const pdfLink = page.locator('nav.toc a:has-text("Download as PDF")');
    assert.equal(await pdfLink.count(), 1);
    if (built) {
      const [file] = await Promise.all([page.waitForEvent('download'), pdfLink.click()]);
      assert.equal(file.suggestedFilename(), 'Tallyworth_Users_Manual.pdf');
      const bytes = readFileSync(await file.path());
      assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
      assert.deepEqual(bytes, readFileSync(pdfPath), 'the docs folder\'s PDF is the one served');
      // The title, contents and first sections are looked at; every page is read for overlaps.
      keepPdf(bytes, 'manual-04-pdf', 6);
    } else {
      // No PDF can be made by this build: the page says so instead of an error page.
      const [reply] = await Promise.all([page.waitForNavigation(), pdfLink.click()]);
      assert.equal(reply.status(), 200);
      assert.equal(new URL(page.url()).pathname, '/help/guide');
      assert.match(await flashText(page), /The User's Manual PDF couldn't be made: /);
      await snap(page, 'manual-04-no-pdf');
      await page.checkAccessibility();
    }
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
    rmSync(root, { recursive: true, force: true });
  }
});
