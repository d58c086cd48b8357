// The employee list in a real browser: the three employees of the seeded company, a search by
// name and by the last 4 digits of the SSN, sorting by number, no full SSN on the page, and the
// finder's answers to a name too short and to digits that are not 4.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSignedIn, snap, submit, fromMenu } from './lib/program.mjs';

const PASSWORD = 'Juniper-Ledger-Harbor-Quill-42';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

async function names(page) {
  return page.locator('.employees-page tbody tr td:first-child').allInnerTexts();
}

test('the employee list and the finder in a browser', { timeout: 240000 }, async () => {
  const walk = await startSignedIn({ prefix: 'tw-e2e-emplist-', password: PASSWORD, env: ENV });
  const { page, prog } = walk;
  try {

    const first = await fromMenu(page, 'Employees');
    assert.equal(first.status(), 200, 'the list answers');
    assert.deepEqual(await names(page), ['Able, Ann', 'Baker, Ben', 'Cole, Cara']);
    assert.match(await page.textContent('#emp-count'), /3 found/);
    const html = await page.content();
    assert.ok(!html.includes('123-45-6789') && !html.includes('123456789'), 'no full SSN');
    assert.match(html, /\u2022\u2022\u20226789/, 'the SSN shown as its last 4');
    await snap(page, 'employees-01-list');

    await page.fill('#emp_q', 'bak');
    await submit(page, '.employees-page form.search button[type=submit]');
    assert.deepEqual(await names(page), ['Baker, Ben']);
    await page.fill('#emp_q', '6789');
    await submit(page, '.employees-page form.search button[type=submit]');
    assert.equal((await names(page)).length, 3, 'the last 4 of the SSN finds all three');

    // The finder answers names and ids only, and says what it needs.
    for (const [query, error] of [
      ['q=Al', 'Type at least 3 letters of the name.'],
      ['q=12a4', 'Type the last 4 digits of the Social Security number.'],
    ]) {
      const answer = await page.request.get(`${prog.base}/employees/find?${query}`);
      assert.equal(answer.status(), 400, query);
      assert.equal(answer.headers()['cache-control'], 'no-store');
      assert.deepEqual(await answer.json(), { error }, query);
    }
    const found = await (await page.request.get(`${prog.base}/employees/find?q=6789`)).json();
    assert.deepEqual(found.matches.map((m) => m.last), ['Able', 'Baker', 'Cole']);
    assert.ok(!JSON.stringify(found).includes('6789'), 'no SSN digit in the answer');
    await page.checkAccessibility();
  } finally {
    await walk.close();
  }
});
