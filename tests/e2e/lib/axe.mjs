// Accessibility checks for browser walks: every HTML document a walk acts on is checked with
// axe-core before the walk's next step, and a serious or critical violation fails the walk.
import assert from 'node:assert/strict';
import { AxeBuilder } from '@axe-core/playwright';

const FAILING_IMPACTS = new Set(['serious', 'critical']);

// Rules axe-core ships switched off that the walks check all the same: a control's accessible
// name holds the words it shows (WCAG 2.5.3, label in name), so a person who says what they see
// reaches it.
const EXTRA_RULES = { 'label-content-name-mismatch': { enabled: true } };

// The violations axe-core finds on the page's document as it stands, the extra rules included.
export async function analyze(page) {
  const { violations } = await new AxeBuilder({ page }).options({ rules: EXTRA_RULES }).analyze();
  return violations;
}

// Page methods that act on the document (or leave it): the document is checked before each.
const ACTIONS = new Set([
  'goto', 'reload', 'goBack', 'goForward', 'click', 'dblclick', 'fill', 'type', 'press', 'check',
  'uncheck', 'selectOption', 'setInputFiles', 'hover', 'focus', 'tap', 'dragAndDrop', 'close',
]);

// A readable list of the violations that fail a walk, or '' when there are none.
export function describeViolations(violations) {
  return violations
    .filter((v) => FAILING_IMPACTS.has(v.impact))
    .map((v) => `${v.impact} ${v.id}: ${v.help}\n${v.nodes
      .map((n) => `    ${n.target.join(' ')}: ${n.failureSummary.replace(/\n\s*/g, '; ')}`)
      .join('\n')}`)
    .join('\n');
}

// Checks the page's current document now, once per document; fails on serious or critical
// violations. Documents that are not HTML (a JSON answer) are left alone.
async function checkDocument(page, seen) {
  await page.waitForLoadState('load');
  const doc = await page.evaluate(() => {
    if (document.contentType !== 'text/html') return null;
    window.__twAxeDoc ??= `${Date.now()}-${Math.random()}`;
    return window.__twAxeDoc;
  });
  if (doc === null || seen.has(doc)) return;
  seen.add(doc);
  const failing = describeViolations(await analyze(page));
  assert.equal(failing, '', `accessibility violations on ${page.url()}:\n${failing}`);
}

// The page with an accessibility check before every action and `checkAccessibility()` for the
// last document of a walk; also for a tab the walk's page opened.
export function withAxe(page) {
  const seen = new Set();
  return new Proxy(page, {
    get(target, prop) {
      if (prop === 'checkAccessibility') return () => checkDocument(target, seen);
      const value = Reflect.get(target, prop, target);
      if (typeof value !== 'function') return value;
      if (!ACTIONS.has(prop)) return value.bind(target);
      return async (...args) => {
        if (!target.isClosed() && target.url() !== 'about:blank') await checkDocument(target, seen);
        return value.apply(target, args);
      };
    },
  });
}

// A new page of its own browser context (the checker needs one), checked as `withAxe` says.
export async function newCheckedPage(browser, options = {}) {
  const context = await browser.newContext(options);
  return withAxe(await context.newPage());
}
