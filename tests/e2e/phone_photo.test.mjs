// An employee's photo taken with a phone, in real browsers: from the Dashboard to the employee's
// page, "Use my phone" opens the phone link and its code; a second browser, standing in for the
// phone, opens the address, picks a picture and sends it; the computer shows the picture, and
// Accept stores it as the employee's photo. The spent address then finds nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, seededData, signIn, waitFor, ARTIFACTS, drawnJpeg } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';

const PASSWORD = 'Harbor-Quill-Meadow-Falcon-31';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('a photo taken with the phone page lands on the employee page', { timeout: 280000 }, async () => {
  const { dataDir, seeded } = seededData('tw-e2e-phone-', PASSWORD, ENV);
  const ann = seeded.employees[0];
  const prog = await startProgram({ dataDir, env: ENV });
  const browser = await launchBrowser();
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1200, height: 900 } });
    await signIn(page, prog, PASSWORD);
    await Promise.all([page.waitForNavigation(), page.click('nav.mainnav a:text-is("Dashboard")')]);
    await Promise.all([page.waitForNavigation(), page.click('nav.mainnav a:text-is("Employees")')]);
    await Promise.all([page.waitForNavigation(), page.click(`tr[data-emp-id="${ann}"] a`)]);
    const card = page.locator('#photo');
    await card.scrollIntoViewIfNeeded();
    assert.equal(await card.locator('img.photo-round').count(), 0, 'no photo yet');

    // The phone link: its address, its code, and the word that it travels in the clear.
    await page.click('#photo-phone-open');
    const urlBox = page.locator('#photo-phone-url');
    await waitFor(async () => /^http:\/\/[0-9.]+:\d+\/[0-9a-f]{32}$/.test(await urlBox.innerText()));
    const phoneUrl = (await urlBox.innerText()).trim();
    assert.ok(await page.locator('#photo-phone-qr svg title').count(), 'the QR code is drawn');
    assert.match(await page.locator('#photo-phone-clear').innerText(), /unencrypted/);
    assert.match(await page.locator('#photo-phone-status').innerText(), /Waiting for the phone/);
    // Nothing to accept before the phone has sent a picture.
    assert.equal(await page.locator('#photo-phone-accept').isVisible(), false);
    assert.equal(await page.locator('#photo-phone-retake').isVisible(), false);
    await snap(page, 'phone-01-link-open');
    await card.screenshot({ path: join(ARTIFACTS, 'phone-01-link-open-card.png') });
    await page.checkAccessibility();

    // The phone: a browser of its own, on a phone-sized screen.
    const phone = await newCheckedPage(browser, {
      viewport: { width: 390, height: 780 }, isMobile: true, hasTouch: true,
    });
    await phone.goto(phoneUrl);
    assert.equal(await phone.title(), 'Tallyworth photo');
    assert.equal(await phone.locator('#send').isDisabled(), true, 'nothing to send yet');
    assert.doesNotMatch(await phone.locator('body').innerText(), /Able|Ann\b/, 'no name on the phone');
    await snap(phone, 'phone-02-phone-page');
    await phone.setInputFiles('#pick-in', {
      name: 'IMG_0001.jpg', mimeType: 'image/jpeg', buffer: await drawnJpeg(phone, 160, 120, '#2f6f4f', '#f2d16b'),
    });
    await phone.locator('#pv').waitFor({ state: 'visible' });
    // The preview shows before the picture is made ready to send; the status says when it is.
    await phone.locator('#st', { hasText: 'This is the picture' }).waitFor();
    assert.match(await phone.locator('#st').innerText(), /This is the picture/);
    await snap(phone, 'phone-03-picture-chosen');
    await phone.click('#send');
    await phone.locator('text=Photo sent to Tallyworth.').waitFor();
    await snap(phone, 'phone-04-sent');
    await phone.checkAccessibility();

    // The computer shows what came before anything is stored.
    const preview = page.locator('#photo-phone-preview');
    await preview.waitFor({ state: 'visible', timeout: 20000 });
    await waitFor(() => preview.evaluate((img) => img.complete && img.naturalWidth === 256));
    assert.match(await page.locator('#photo-phone-status').innerText(), /The phone sent this picture/);
    assert.equal(await page.locator('#photo-phone-accept').isVisible(), true);
    assert.equal(await page.locator('#photo-phone-hint').innerText(), '', 'no firewall advice once through');
    await snap(page, 'phone-05-picture-received');
    await card.screenshot({ path: join(ARTIFACTS, 'phone-05-picture-received-card.png') });
    await page.checkAccessibility();

    // Accept: the page comes back with the photo on it.
    await Promise.all([page.waitForNavigation(), page.click('#photo-phone-accept')]);
    const shown = page.locator('#photo img.photo-round');
    await shown.waitFor();
    assert.ok(await shown.evaluate((img) => img.complete && img.naturalWidth === 256),
      'the stored 256 x 256 photo is shown');
    assert.match(await page.locator('#photo').innerText(), /Stored /);
    await page.locator('#photo').scrollIntoViewIfNeeded();
    await snap(page, 'phone-06-photo-stored');
    await page.locator('#photo').screenshot({ path: join(ARTIFACTS, 'phone-06-photo-stored-card.png') });
    await page.checkAccessibility();

    // The address was good for one picture: it finds nothing now, or nobody listens.
    const again = await fetch(phoneUrl).then((r) => r.status).catch(() => 'refused');
    assert.ok(again === 404 || again === 'refused', `the spent address answered ${again}`);
    await phone.context().close();
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
