// The walks' accessibility check itself: a page with a serious violation fails it, a clean page
// passes, and every document acted on is checked before the action.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const html = (body, lang = ' lang="en"') =>
  `data:text/html,${encodeURIComponent(`<!doctype html><html${lang}><head><title>Check</title></head><body><main>${body}</main></body></html>`)}`;

test('accessibility check in a browser', { timeout: 120000 }, async () => {
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser);
    await page.goto(html('<h1>Fine</h1><a href="#x">Go on</a>'));
    await page.checkAccessibility();

    // An unnamed button (critical) is found by the check that runs before the next action.
    await page.goto(html('<h1>Unnamed</h1><button></button>'));
    await assert.rejects(page.click('h1'), /critical button-name/);

    // Grey on white text below the contrast minimum (serious).
    await page.goto(html('<p style="color:#bbb;background:#fff">faint words</p>'));
    await assert.rejects(page.checkAccessibility(), /serious color-contrast/);

    // A page without its language (serious).
    await page.goto(html('<p>No language</p>', ''));
    await assert.rejects(page.checkAccessibility(), /serious html-has-lang/);
  } finally {
    await browser.close();
  }
});
