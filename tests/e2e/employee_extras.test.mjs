// The rest of an employee's page in a real browser: electronic W-2 consent refused without an
// e-mail address and for tomorrow's date, then recorded and withdrawn; a photo refused for a file
// that is no picture, then saved and removed (its address then finds nothing); and a supervisor,
// once signed in, refused on the employee list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, openEmployee, fromMenu, openSetup, drawnJpeg } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { clockNow } from './lib/dates.mjs';

const PASSWORD = 'Willow-Beacon-Garnet-Tundra-58';
const SUPERVISOR_FIRST = 'first-password-for-sue';
const SUPERVISOR_OWN = 'Sue-Own-Password-Lantern-9';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// The date `days` from today as the date box takes it (the program's own clock is local time).
function isoDate(days) {
  const d = clockNow();
  d.setDate(d.getDate() + days);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

// The page and the card the step worked on, close up.
async function snapCard(page, name, card) {
  await snap(page, name);
  await page.locator(card).screenshot({ path: join(ARTIFACTS, `${name}-card.png`) });
}


test('W-2 consent, photo and a supervisor in a browser', { timeout: 280000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-extras-', password: PASSWORD, env: ENV, viewport: { width: 1200, height: 900 },
  });
  const { page, prog, browser, seeded } = walk;
  const ann = seeded.employees[0];
  try {
    const empUrl = `${prog.base}/employees/${ann}`; // the photo's own address is beneath it

    // W-2 consent: without an e-mail address on file it is refused.
    await openEmployee(page, ann, 'w2-consent');
    await page.checkAccessibility();
    await page.fill('#w2_consent_date', isoDate(0));
    await submit(page, '#w2-consent button:has-text("Record consent")');
    assert.match(await flashText(page),
      /Enter Ann's email address first \(Personal details\) and save the employee\./);
    await snapCard(page, 'extras-01-w2-no-email', '#w2-consent');

    // With the address saved, tomorrow's date is refused, today's recorded.
    await page.fill('#email', 'ann.able@example.com');
    await submit(page, 'button:has-text("Save employee")');
    assert.match(await flashText(page), /Employee saved\./);
    await openEmployee(page, ann, 'w2-consent');
    await page.fill('#w2_consent_date', isoDate(1));
    await submit(page, '#w2-consent button:has-text("Record consent")');
    assert.match(await flashText(page), /Enter the date the consent was given \(today or earlier\)\./);
    await snapCard(page, 'extras-02-w2-tomorrow', '#w2-consent');
    await page.fill('#w2_consent_date', isoDate(0));
    await submit(page, '#w2-consent button:has-text("Record consent")');
    assert.match(await flashText(page), /Electronic W-2 consent recorded for Ann\./);
    assert.equal(await page.locator('#w2-consent button:has-text("Withdraw consent")').count(), 1);
    await snapCard(page, 'extras-03-w2-recorded', '#w2-consent');
    await page.checkAccessibility();

    // Withdrawn: the button to withdraw is gone with it.
    await submit(page, '#w2-consent button:has-text("Withdraw consent")');
    assert.match(await flashText(page), /Consent withdrawn: Ann's W-2 goes on paper from now on\./);
    assert.equal(await page.locator('#w2-consent button:has-text("Withdraw consent")').count(), 0);
    await snapCard(page, 'extras-04-w2-withdrawn', '#w2-consent');

    // Photo: a text file is no picture.
    await openEmployee(page, ann, 'photo');
    await page.setInputFiles('#photo-file', {
      name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture at all\n'),
    });
    await submit(page, '#photo button:has-text("Save photo")');
    assert.match(await flashText(page), /That file isn't a JPG, PNG or WebP picture\./);
    assert.equal(await page.locator('#photo img.photo-round').count(), 0);
    await snapCard(page, 'extras-05-photo-refused', '#photo');

    // A JPEG is saved and shown.
    await page.setInputFiles('#photo-file', {
      name: 'ann.jpg', mimeType: 'image/jpeg', buffer: await drawnJpeg(page, 120, 90, '#3a7bd5', '#f5c542'),
    });
    await submit(page, '#photo button:has-text("Save photo")');
    assert.match(await flashText(page), /Photo saved\./);
    const shown = page.locator('#photo img.photo-round');
    assert.equal(await shown.count(), 1);
    assert.ok(await shown.evaluate((img) => img.complete && img.naturalWidth === 256),
      'the stored 256 x 256 photo is shown');
    const photoUrl = `${empUrl}/photo.jpg`;
    const stored = await page.request.get(photoUrl);
    assert.equal(stored.status(), 200);
    assert.equal(stored.headers()['content-type'], 'image/jpeg');
    await snapCard(page, 'extras-06-photo-saved', '#photo');
    await page.checkAccessibility();

    // Removed: the page shows the initials again and the photo's address finds nothing.
    await submit(page, '#photo button:has-text("Remove photo")');
    assert.match(await flashText(page), /Photo removed\./);
    assert.equal(await page.locator('#photo img.photo-round').count(), 0);
    assert.equal((await page.request.get(photoUrl)).status(), 404);
    await snapCard(page, 'extras-07-photo-removed', '#photo');

    // A supervisor added on the Users page signs in elsewhere and is refused the employee list.
    await openSetup(page, 'Users');
    await page.fill('#add-person input[name=username]', 'sue');
    await page.fill('#add-person input[name=display_name]', 'Sue Field');
    await page.selectOption('#add-person select[name=role]', 'supervisor');
    await page.fill('#add-person input[name=locations]', 'North');
    await page.fill('#add-person input[name=new_password]', SUPERVISOR_FIRST);
    await page.fill('#add-person input[name=new_password2]', SUPERVISOR_FIRST);
    await submit(page, '#add-person button:has-text("Add person")');
    assert.match(await flashText(page), /Sue Field can now sign in with the user name sue/);

    const other = await newCheckedPage(browser, { viewport: { width: 1200, height: 900 } });
    await other.goto(`${prog.base}/login`);
    await other.fill('#username', 'sue');
    await other.fill('#password', SUPERVISOR_FIRST);
    await submit(other, 'button:has-text("Sign in")');
    // The first password is the owner's choice: Sue picks her own before anything else.
    assert.equal(new URL(other.url()).pathname, '/settings/security');
    await other.fill('input[name=current_password]', SUPERVISOR_FIRST);
    await other.fill('#new_password', SUPERVISOR_OWN);
    await other.fill('#new_password2', SUPERVISOR_OWN);
    await submit(other, 'button:has-text("Change password")');
    // Her menu has no Employees; the list's address, asked for as such, is refused, and the
    // page she opens next says so.
    assert.equal(await other.locator('nav.mainnav a:text-is("Employees")').count(), 0);
    const refused = await other.request.get(`${prog.base}/employees/`, { maxRedirects: 0 });
    assert.equal(refused.status(), 302);
    const landing = new URL(refused.headers().location, prog.base).pathname;
    assert.notEqual(landing, '/employees/');
    await fromMenu(other, 'Timesheet');
    assert.equal(new URL(other.url()).pathname, landing);
    assert.match(await flashText(other), /Your sign-in \(Supervisor\) can't open that page\./);
    const text = await other.textContent('body');
    assert.doesNotMatch(text, /\b(Able|Baker|Cole)\b/);
    await snap(other, 'extras-08-supervisor-refused');
    await other.checkAccessibility();
    const find = await other.request.get(`${prog.base}/employees/find?q=ann`, { maxRedirects: 0 });
    assert.doesNotMatch(await find.text(), /\bAble\b/);
  } finally {
    await walk.close();
  }
});
