// The punch clock in a real browser while the program is locked: Ann Baker (clock PIN set by the
// seeding program) clocks in and out on /clock/, a wrong PIN is refused, a form whose session is
// gone comes back to the clock; then the owner signs in and the two punches are in the database,
// taken in at the unlock; from the Dashboard the Time clock menu leads to the built-in clock's
// page, which lists them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn, SEED } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Lantern-Harbor-Quartz-Meadow-63';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

function punchesIn(dataDir) {
  const out = execFileSync(SEED, [dataDir, PASSWORD, '--punches'], {
    env: { ...process.env, ...ENV, PAYROLL_DATA_DIR: dataDir },
  }).toString();
  return JSON.parse(out);
}

async function punch(page, pin, button) {
  await page.fill('#pin', pin);
  await submit(page, `button:has-text("${button}")`);
  return flashText(page);
}

test('punch clock: punches while locked reach the database at the unlock', { timeout: 280000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-punch-clock-', PASSWORD, ENV, ['--punch-clock']);
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 820, height: 900 } });

    // a. The clock page opens without signing in: the company, the time, a PIN box; nothing of
    // the people or the data folder.
    await page.goto(`${prog.base}/clock/`);
    assert.equal(new URL(page.url()).pathname, '/clock/');
    const html = await page.content();
    assert.match(html, /Birch Lane Bakery/);
    assert.doesNotMatch(html, /\bAnn\b|Baker\b/);
    assert.ok(!html.includes(dataDir), 'the data folder is not on the page');
    await snap(page, 'punch-clock-page');

    // b. Clock in with Ann's PIN.
    assert.match(await punch(page, seeded.pin, 'Clock in'), /^Ann B\. clocked in at \d{1,2}:\d\d [AP]M\.$/);
    await snap(page, 'punch-clock-in');

    // c. A wrong PIN gets the one fixed sentence.
    assert.equal((await punch(page, '90909', 'Clock in')).trim(), "That PIN isn't anyone's. Try again.");
    await snap(page, 'punch-clock-wrong-pin');

    // d. A form whose session is gone (as after a restart) comes back to the clock, not to an
    // error page, and records nothing.
    await page.context().clearCookies();
    await page.fill('#pin', seeded.pin);
    await submit(page, 'button:has-text("Clock out")');
    assert.equal(new URL(page.url()).pathname, '/clock/');
    assert.match(await flashText(page), /That form had expired/);
    await snap(page, 'punch-clock-expired');

    // e. Clock out: the hours since the clock-in.
    assert.match(await punch(page, seeded.pin, 'Clock out'),
      /^Ann B\. clocked out at \d{1,2}:\d\d [AP]M\. In since \d{1,2}:\d\d [AP]M \(0\.\d\d hours\)\.$/);
    await snap(page, 'punch-clock-out');

    // f. Nothing reached the database while locked; both punches wait sealed in the clock folder.
    assert.deepEqual(punchesIn(dataDir), []);
    assert.ok(existsSync(join(dataDir, 'timeclock', 'punches.log')));

    // g. The owner signs in: the punches are taken in at the unlock.
    const owner = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });
    await signIn(owner, prog, PASSWORD);
    assert.notEqual(new URL(owner.url()).pathname, '/login');
    const punches = punchesIn(dataDir);
    assert.deepEqual(punches.map((p) => [p.employee_id, p.kind, p.source]),
      [[seeded.ann, 'in', 'clock'], [seeded.ann, 'out', 'clock']]);
    assert.match(punches[0].punch_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$/);
    assert.ok(!existsSync(join(dataDir, 'timeclock', 'punches.log')));
    assert.ok(!existsSync(join(dataDir, 'timeclock', 'punches.importing')));

    // h. From the Dashboard the Time clock menu leads to the built-in clock, whose page lists
    // Ann's two punches; its switch says what ticking it does, the clock's state beside it.
    await owner.goto(`${prog.base}/`);
    await submit(owner, 'nav.mainnav a:has-text("Time clock")');
    assert.equal(new URL(owner.url()).pathname, '/timeclock/');
    const menu = owner.locator('nav.tc-menu');
    assert.deepEqual(await menu.locator('a').allInnerTexts(),
      ["Import a clock's file", 'Built-in time clock', 'Time settings']);
    assert.equal(await menu.locator('a[aria-current="page"]').innerText(), "Import a clock's file");
    await snap(owner, 'punch-clock-menu');
    await submit(owner, 'nav.tc-menu a:has-text("Built-in time clock")');
    assert.equal(new URL(owner.url()).pathname, '/timeclock/builtin');
    assert.equal(await owner.locator('nav.tc-menu a[aria-current="page"]').innerText(), 'Built-in time clock');
    assert.equal((await owner.locator('label[for="f_clock_on"]').innerText()).trim(), 'Turn the time clock on');
    const on = await owner.isChecked('#f_clock_on');
    assert.match(await owner.locator('#clock-state').innerText(), on ? /^The clock is on/ : /^The clock is off/);
    assert.equal(await owner.locator('#clock-punches tbody tr:has-text("Ann")').count(), 2);
    await snap(owner, 'punch-clock-builtin');
    await owner.checkAccessibility();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
