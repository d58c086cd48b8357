// My pay in a real browser, for a seeded weekly company (Birch Lane Bakery) whose employee Ann
// Able ($20 an hour, Monday to Friday 8 hours, 40 hours of vacation given) signs in as "ann":
// she sees her finished paycheck, asks for a vacation day in the week of the draft payroll and
// cancels a second request; the owner sees the request in who's off, approves it, and finishes
// the payroll that pays it; Ann then sees the new paycheck and 8 hours less vacation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, seededData, signIn, finalizePayroll, ARTIFACTS, fromMenu, openPayroll } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { keepPdf, pdfWords } from './lib/pdf.mjs';
import { us } from './lib/dates.mjs';

const PASSWORD = 'Ember-Quartz-Meadow-Falcon-29';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

function tidy(t) {
  return t.replace(/\s+/g, ' ').trim();
}

async function signInAs(page, prog, user, password) {
  await page.goto(`${prog.base}/login`);
  await page.fill('#username', user);
  await page.fill('#password', password);
  await submit(page, 'button:has-text("Sign in")');
}

async function signOut(page) {
  await submit(page, 'header button:has-text("Lock")');
  assert.match(await flashText(page), /Signed out\./);
}

// The rows of the home page's paycheck table, cell by cell.
async function paychecks(page) {
  return page.locator('section[aria-labelledby=me-checks-title] tbody tr').evaluateAll(
    (rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim())));
}

// The balance row of one kind on the home page: [kind, balance, held, free].
async function balanceRow(page, label) {
  const row = page.locator('section[aria-labelledby=me-bal-title] tbody tr', { hasText: label });
  return row.evaluate((r) => [...r.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim()));
}

// A PDF fetched as the browser would open it; kept beside the screenshots.
async function openPdf(page, href, name) {
  const answer = await page.request.get(new URL(href, page.url()).href);
  assert.equal(answer.status(), 200, href);
  assert.equal(answer.headers()['content-type'], 'application/pdf', href);
  const bytes = await answer.body();
  assert.deepEqual(keepPdf(bytes, name), [], `${name}: words over words`);
  return pdfWords(join(ARTIFACTS, `${name}.pdf`));
}

// The words printed on the line of the PDF that begins with `first`, left to right.
function pdfLine(words, first) {
  const w = words.find((x) => x.text === first);
  assert.ok(w, `${first} in ${words.map((x) => x.text).join(' ')}`);
  return words.filter((x) => x.page === w.page && Math.abs(x.yMin - w.yMin) < 2)
    .sort((a, b) => a.xMin - b.xMin).map((x) => x.text);
}

test('my pay: an employee asks for a day off, the owner approves it and the payroll pays it', { timeout: 280000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-my-pay-', PASSWORD, ENV, ['--my-pay']);
  const [ann, ben] = seeded.employees;
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 } });

    // a. Ann lands on her own page: last week's paycheck, 40 hours x $20 = $800.00 gross, her
    // 40 hours of vacation, and the SSN only as its last four digits.
    await signInAs(page, prog, seeded.user, seeded.user_password);
    assert.equal(new URL(page.url()).pathname, '/me/');
    assert.equal(tidy(await page.locator('h1').innerText()), 'My pay');
    const body = await page.content();
    assert.ok(body.includes('\u2022\u2022\u20226789'), 'the last four of the SSN');
    assert.ok(!body.includes('123-45-6789') && !body.includes('123456789'), 'no full SSN');
    assert.ok(!/\b20\.00\b/.test(await page.locator('main').innerText()), 'no pay rate');
    const first = await paychecks(page);
    // This week's paycheck, then last year's (December)
    assert.equal(first.length, 2, JSON.stringify(first));
    assert.equal(first[0][2], '$800.00');
    assert.deepEqual((await balanceRow(page, 'Vacation')).slice(1), ['40 hours', '0 hours', '5 days (40 hrs)']);
    const stubHref = await page.locator('section[aria-labelledby=me-checks-title] a:has-text("Pay stub")').first().getAttribute('href');
    // the earnings row: label, hours, rate, this check (the taxes table shares its line)
    assert.deepEqual(pdfLine(await openPdf(page, stubHref, 'my-pay-01-stub'), 'Regular').slice(0, 4),
      ['Regular', '40.00', '20.00', '800.00']);
    // Last year's W-2 by its link on the home page: the employee's own copies, SSN masked.
    const w2Href = await page.locator('section[aria-labelledby=me-w2-title] a', { hasText: `W-2 for ${seeded.w2_year}` }).getAttribute('href');
    const w2Words = (await openPdf(page, w2Href, 'my-pay-01-w2')).map((w) => w.text);
    assert.ok(w2Words.includes('Able') && w2Words.includes('XXX-XX-6789'), 'her own W-2');
    assert.ok(!w2Words.some((w) => w.includes('123-45') || w.includes('123456789')), 'SSN masked');
    await snap(page, 'my-pay-01-home');
    await page.checkAccessibility();

    // b. She asks for 8 hours of vacation on a day of the draft payroll's week.
    await submit(page, 'a:has-text("Ask for time off")');
    assert.equal(new URL(page.url()).pathname, '/me/time-off');
    await page.selectOption('#tor-kind', 'vacation');
    await page.fill('#tor-start', seeded.ask_day);
    await page.fill('#tor-amount', '8');
    await page.fill('#tor-note', 'Family visit');
    await snap(page, 'my-pay-02-asking');
    await submit(page, 'button:has-text("Send request")');
    assert.match(await flashText(page),
      /^Your request was sent\. It waits for approval; this page shows when it is decided\./);
    const asked = page.locator('tr[id^=req-]', { hasText: us(seeded.ask_day) });
    assert.equal(await asked.count(), 1, await page.locator('main').innerText());
    assert.match(tidy(await asked.innerText()), /^Vacation .*1 day \(8 hrs\) Waiting/);
    assert.equal(await asked.locator('button:has-text("Cancel")').count(), 1);
    assert.ok(!(await page.content()).includes('123-45-6789'), 'no full SSN');
    await snap(page, 'my-pay-03-asked');
    await page.checkAccessibility();

    // A second request, an unpaid day a week later, is cancelled while it waits.
    await page.selectOption('#tor-kind', 'unpaid');
    await page.fill('#tor-start', seeded.other_day);
    await page.fill('#tor-amount', '8');
    await submit(page, 'button:has-text("Send request")');
    const other = page.locator('tr[id^=req-]', { hasText: us(seeded.other_day) });
    assert.match(tidy(await other.innerText()), /^Unpaid absence .* Waiting/);
    await submit(page, `#${await other.getAttribute('id')} button:has-text("Cancel")`);
    assert.equal(await flashText(page), 'Request cancelled.');
    const cancelled = page.locator('tr[id^=req-]', { hasText: us(seeded.other_day) });
    assert.match(tidy(await cancelled.innerText()), /Cancelled/);
    assert.equal(await cancelled.locator('button').count(), 0);
    await snap(page, 'my-pay-04-cancelled');
    await page.checkAccessibility();
    await signOut(page);

    // c. The owner sees it waiting in who's off and approves it from there. My pay isn't the
    // owner's: it answers not found.
    await signIn(page, prog, PASSWORD);
    assert.equal((await page.request.get(`${prog.base}/me/`)).status(), 404);
    assert.equal((await page.goto(`${prog.base}/`)).status(), 200);
    const card = page.locator('#dash-whos-off');
    const line = card.locator('li', { hasText: 'Ann Able' });
    assert.equal(await line.count(), 1, await card.innerText());
    assert.match(tidy(await line.innerText()), /Ann Able - Vacation · .*8 h.* · waiting for approval$/);
    await card.screenshot({ path: join(ARTIFACTS, 'my-pay-05-whos-off-waiting.png') });
    await page.checkAccessibility();
    await submit(page, '#dash-whos-off li:has-text("Ann Able") a');
    const at = new URL(page.url());
    assert.equal(at.pathname, '/timeoff/');
    assert.match(at.hash, /^#req-\d+$/);
    assert.match(tidy(await page.locator(at.hash).innerText()), /Ann Able.*Vacation.*Waiting/);
    await submit(page, `${at.hash} button[value="approve"]`);
    assert.match(await flashText(page), /^Approved\. Added to the draft payroll for /);
    assert.match(tidy(await page.locator(at.hash).innerText()), /Approved/);
    await snap(page, 'my-pay-06-approved');
    await page.checkAccessibility();

    // d. Who's off shows it approved.
    await fromMenu(page, 'Dashboard');
    const approvedLine = tidy(await page.locator('#dash-whos-off li', { hasText: 'Ann Able' }).innerText());
    assert.match(approvedLine, /Ann Able - Vacation/);
    assert.ok(!/waiting/.test(approvedLine), approvedLine);
    await page.locator('#dash-whos-off').screenshot({ path: join(ARTIFACTS, 'my-pay-07-whos-off-approved.png') });
    await snap(page, 'my-pay-07-dashboard');

    // e. The draft payroll of that week carries the 8 hours on Ann's line, and pays them.
    const runPath = `/payroll/${seeded.run_id}`;
    assert.equal((await openPayroll(page, seeded.run_id)).status(), 200);
    assert.equal(await page.inputValue(`input[name=vacation_hours_${ann}]`), '8');
    assert.equal(await page.inputValue(`input[name=hours_wk1_${ann}]`), '32');
    assert.equal(await page.inputValue(`input[name=vacation_hours_${ben}]`), '0');
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    const gross = async (name) => tidy(await page.locator('#preview-card tbody tr', { hasText: name }).locator('td').nth(2).innerText());
    // Ann: 32 hours worked x $20 = $640.00 + 8 vacation hours x $20 = $160.00, $800.00 in all.
    // Ben: 40 hours x $22 = $880.00.
    assert.equal(await gross('Ann Able'), '$800.00');
    assert.equal(await gross('Ben Baker'), '$880.00');
    await snap(page, 'my-pay-08-payroll');
    await page.checkAccessibility();
    // Near New Year the pay date falls in a year whose tax table isn't shipped yet: the owner
    // ticks to use the one there is (finalizePayroll does), and Finalize asks its one question.
    await finalizePayroll(page);
    assert.match(await flashText(page), /Payroll finalized and locked\./);
    assert.equal(await gross('Ann Able'), '$800.00');
    await snap(page, 'my-pay-09-finalized');
    await page.checkAccessibility();
    await signOut(page);

    // f. Ann sees the new paycheck first, its stub paying the 8 vacation hours ($160.00), and
    // 40 - 8 = 32 hours of vacation left.
    await signInAs(page, prog, seeded.user, seeded.user_password);
    assert.equal(new URL(page.url()).pathname, '/me/');
    const after = await paychecks(page);
    assert.equal(after.length, 3, JSON.stringify(after));
    assert.match(after[0][0], new RegExp(`^${us(seeded.pay_date)}`));
    assert.equal(after[0][2], '$800.00');
    assert.deepEqual((await balanceRow(page, 'Vacation')).slice(1), ['32 hours', '0 hours', '4 days (32 hrs)']);
    const newStub = await page.locator('section[aria-labelledby=me-checks-title] tbody tr').first()
      .locator('a:has-text("Pay stub")').getAttribute('href');
    const words = await openPdf(page, newStub, 'my-pay-10-stub');
    assert.deepEqual(pdfLine(words, 'Regular').slice(0, 4), ['Regular', '32.00', '20.00', '640.00']);
    assert.deepEqual(pdfLine(words, 'Vacation').slice(0, 4), ['Vacation', '8.00', '20.00', '160.00']);
    assert.equal(await page.locator('section[aria-labelledby=me-bal-title] li').count(), 0, 'nothing waiting');
    await snap(page, 'my-pay-10-home');
    await page.checkAccessibility();

    // The approved request can't be cancelled from My pay, not even by a hand-made post.
    await submit(page, 'a:has-text("Ask for time off")');
    const done = page.locator('tr[id^=req-]', { hasText: us(seeded.ask_day) });
    assert.match(tidy(await done.innerText()), /Approved/);
    assert.equal(await done.locator('button').count(), 0);
    const csrf = await page.inputValue('form.me-form input[name=csrf_token]');
    const rid = (await done.getAttribute('id')).slice('req-'.length);
    const posted = await page.request.post(`${prog.base}/me/time-off`,
      { form: { action: 'cancel', rid, csrf_token: csrf }, maxRedirects: 0 });
    assert.equal(posted.status(), 302);
    await page.reload();
    assert.equal(await flashText(page), "This request was approved meanwhile, so it can't be cancelled here; ask the office to take it back.");
    assert.match(tidy(await page.locator(`#req-${rid}`).innerText()), /Approved/);
    await snap(page, 'my-pay-11-approved-stays');
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
