// The employee page in a real browser: a new employee refused with every problem listed and the
// typed values kept, then added with the new-hire reminder; an employee's page shows the SSN
// masked, saves, and its source never holds the full number; a refused save marks its box.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startSignedIn, snap, submit, flashText, ARTIFACTS, fromMenu, openEmployee } from './lib/program.mjs';

const PASSWORD = 'Harbor-Lantern-Quill-Mosaic-42';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

test('adding and saving an employee in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({
    prefix: 'tw-e2e-employee-', password: PASSWORD, env: ENV, viewport: { width: 1200, height: 900 },
  });
  const { page, seeded } = walk;
  try {

    // Every problem at once, with what was typed kept.
    await fromMenu(page, 'Employees');
    const res = await submit(page, 'main a:text-is("New employee")');
    assert.equal(res.status(), 200);
    await page.checkAccessibility();
    await page.fill('#first_name', 'Dana');
    await page.fill('#last_name', 'Drake');
    await page.fill('#state', 'mich');
    await page.fill('#hourly_rate', '0');
    await submit(page, 'button:has-text("Add employee")');
    const problems = await flashText(page);
    assert.match(problems, /State must be a 2-letter postal code like MI \(MICH isn't one\)/);
    assert.match(problems, /Hourly rate must be greater than zero/);
    assert.equal(new URL(page.url()).pathname, '/employees/new');
    assert.equal(await page.inputValue('#state'), 'mich');
    assert.equal(await page.inputValue('#first_name'), 'Dana');
    await snap(page, 'employee-01-problems');

    // Fixed and added, with the reminder to report the new hire.
    await page.fill('#state', 'MI');
    await page.fill('#hourly_rate', '17.25');
    await submit(page, 'button:has-text("Add employee")');
    const added = await flashText(page);
    assert.match(added, /Employee added\./);
    assert.match(added, /Report this new hire to the Michigan New Hire Operations Center by \d\d\/\d\d\/\d{4} \(within 20 days of the hire date\)\./);
    assert.match(new URL(page.url()).pathname, /^\/employees\/\d+$/);
    await snap(page, 'employee-02-added');

    // A stored SSN shows masked, survives a save, and never reaches the page.
    await openEmployee(page, seeded.employees[0]);
    await page.checkAccessibility();
    assert.equal(await page.inputValue('#ssn'), 'XXX-XX-6789');
    await submit(page, 'button:has-text("Save employee")');
    assert.match(await flashText(page), /Employee saved\./);
    assert.equal(await page.inputValue('#ssn'), 'XXX-XX-6789');
    const source = await page.content();
    assert.ok(!source.includes('123-45-6789') && !source.includes('123456789'));
    await snap(page, 'employee-03-saved');

    // A refused save marks its box and says why beside it, keeping what was typed (the SSN too,
    // in its own box); the date put right as the pages show dates is taken.
    await page.fill('#hire_date', '2026-02-30');
    await page.fill('#ssn', '987-65-4321');
    await page.fill('#hourly_rate', '15.125');
    await submit(page, 'button:has-text("Save employee")');
    assert.equal(await page.getAttribute('#hire_date', 'aria-invalid'), 'true');
    const described = await page.getAttribute('#hire_date', 'aria-describedby');
    assert.equal(described, 'err-hire_date');
    assert.match(
      await page.textContent(`#${described}`),
      /^Hire date is not a day on the calendar; check the month and day\.$/,
    );
    // The sentence stands right under its box, not off at the end of the row.
    const box = await page.locator('#hire_date').boundingBox();
    const said = await page.locator(`#${described}`).boundingBox();
    assert.ok(said.y >= box.y + box.height - 1, 'the sentence is below the box');
    assert.ok(Math.abs(said.x - box.x) < 4, 'the sentence starts where the box starts');
    assert.equal(await page.inputValue('#hire_date'), '2026-02-30');
    assert.equal(await page.inputValue('#ssn'), '987-65-4321');
    assert.equal(await page.inputValue('#hourly_rate'), '15.125');
    await page.checkAccessibility();
    await snap(page, 'employee-04-refused-beside-its-box');
    // The personal details up close: the refused box outlined, its sentence beside it.
    await page.locator('#employee-form .fields:has(#hire_date)').screenshot({
      path: join(ARTIFACTS, 'employee-04-refused-beside-its-box-close.png'),
    });
    await page.fill('#hire_date', '01/15/2026');
    await submit(page, 'button:has-text("Save employee")');
    assert.match(await flashText(page), /Employee saved\./);
    assert.equal(await page.inputValue('#hire_date'), '2026-01-15');
    assert.equal(await page.inputValue('#hourly_rate'), '15.125');
    assert.equal(await page.inputValue('#ssn'), 'XXX-XX-4321');
  } finally {
    await walk.close();
  }
});
