// The first whole payroll of a new install, through the pages only, from an empty data folder:
// agreement, set-up and the Dashboard; Company Setup for a Detroit restaurant paying every two
// weeks by direct deposit and printed checks; three employees typed on the employee page (an
// hourly Detroit resident with a bank account, a salaried nonresident working in Detroit with a
// 401(k) and a support order, a tipped server living and working outside Detroit); a payroll
// typed, calculated, its warning ticked and finalized; the stubs, the register and the bank file
// downloaded; every figure checked against the hand working beside it; then one paycheck put
// right with Void & correct, and the register showing the voided payroll and its correction.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, launchBrowser, snap, submit, flashText, waitFor, ARTIFACTS, finalizePayroll, FIRST_UNLOCK_MS, openFolds, fromMenu, openEmployee, openPayroll, openCheckRegister } from './lib/program.mjs';
import { newCheckedPage } from './lib/axe.mjs';
import { keepPdf } from './lib/pdf.mjs';

const PASSWORD = 'Walnut-Harbor-Tidal-Compass-61';
const ENV = { PAYROLL_KDF_LOG_N: '14' };

// Tax year 2026, biweekly (26 pay periods). The official figures the working uses:
// - IRS Pub. 15-T (2026), Worksheet 1A and the annual percentage-method tables, STANDARD
//   schedules (Form W-4 2020 or later, Step 2 not checked): line 1g subtracts $8,600 (single)
//   or $12,900 (married filing jointly); Single: $19,900 to $57,900 is $1,240.00 plus 12% of the
//   excess over $19,900; Married filing jointly: $44,100 to $120,100 is $2,480.00 plus 12% of the
//   excess over $44,100. Step 3: $2,200 for each child under 17.
// - Social security 6.2% and Medicare 1.45% of every dollar (far below the $184,500 base and the
//   $200,000 Additional Medicare threshold).
// - Michigan: 4.25% of wages less $5,800 a year for each MI-W4 exemption ($5,800 / 26 = $223.08
//   a period); 401(k) deferrals are not Michigan wages. $5,800 is Treasury's 2025 figure: no
//   2026 figure has been published, and the shipped 2026 table carries it too.
// - City of Detroit (Form 5469): 2.4% for residents, 1.2% for nonresidents working in Detroit,
//   of wages less $600 a year for each exemption ($600 / 26 = $23.08 a period); 401(k)
//   deferrals are city wages, as the shipped 2026 table treats them.
// Every amount is rounded to the cent at the end, half up; the per-period exemption rounded to
// the cent or not gives the same cents for these wages.
const EXPECTED = {
  // 40 + 42 hours at $22.50: 80 x 22.50 = 1,800.00 regular, 2 x 33.75 = 67.50 overtime
  // FIT: 1,867.50 x 26 = 48,555.00 - 8,600 = 39,955.00; 1,240 + 12% x 20,055.00 = 3,646.60;
  //      3,646.60 / 26 = 140.2538 -> 140.25
  // SS 1,867.50 x 6.2% = 115.785 -> 115.79; Medicare x 1.45% = 27.07875 -> 27.08
  // MI (1,867.50 - 223.08) x 4.25% = 1,644.42 x 4.25% = 69.888 -> 69.89
  // Detroit resident (1,867.50 - 23.08) x 2.4% = 1,844.42 x 2.4% = 44.266 -> 44.27
  // Net 1,867.50 - 140.25 - 115.79 - 27.08 - 69.89 - 44.27 = 1,470.22, all by direct deposit
  'Marcus Bell': {
    gross: '1,867.50', fit: '140.25', ss: '115.79', medicare: '27.08', mi: '69.89', city: '44.27',
    deductions: '0.00', net: '1,470.22', deposit: '1,470.22', check: '0.00',
  },
  // 60 hours at the 2026 Michigan tipped cash wage $5.49 = 329.40, plus $900.00 cash tips
  // reported (wages for income tax and FICA): gross 1,229.40. The tips cover the tip credit
  // ($13.73 - $5.49 = $8.24 x 60 h = 494.40), so nothing is topped up.
  // FIT: 1,229.40 x 26 = 31,964.40 - 8,600 = 23,364.40; 1,240 + 12% x 3,464.40 = 1,655.728;
  //      / 26 = 63.6818 -> 63.68
  // SS 1,229.40 x 6.2% = 76.2228 -> 76.22; Medicare x 1.45% = 17.8263 -> 17.83
  // MI (1,229.40 - 223.08) x 4.25% = 1,006.32 x 4.25% = 42.7686 -> 42.77
  // No city tax: she lives in Ferndale and works at the Ferndale restaurant (neither taxes)
  // Check: the cash wages less every tax, 329.40 - 200.50 = 128.90 (the tips are already hers)
  'Tessa Moreno': {
    gross: '1,229.40', fit: '63.68', ss: '76.22', medicare: '17.83', mi: '42.77', city: '0.00',
    deductions: '0.00', net: '128.90', deposit: '0.00', check: '128.90',
  },
  // Salary 2,500.00 a period; 401(k) 4% = 100.00 (off federal and Michigan wages, not FICA or city)
  // FIT: 2,400.00 x 26 = 62,400 - 12,900 = 49,500; 2,480 + 12% x 5,400 = 3,128.00;
  //      less Step 3 2,200 = 928.00; / 26 = 35.6923 -> 35.69
  // SS 2,500.00 x 6.2% = 155.00; Medicare x 1.45% = 36.25
  // MI 3 exemptions: (2,400.00 - 669.24) x 4.25% = 1,730.76 x 4.25% = 73.5573 -> 73.56
  // Detroit nonresident, 3 exemptions: (2,500.00 - 69.24) x 1.2% = 29.169 -> 29.17
  // Support order of 1,200.00, supporting another child, not 12 weeks behind: the CCPA limit
  //   (15 U.S.C. 1673(b)(2)) is 50% of disposable earnings, the pay less the taxes the law
  //   requires (the 401(k) is voluntary and stays in): 2,500.00 - 329.67 = 2,170.33;
  //   50% = 1,085.165, of which 1,085.16 may be taken (a cent more would pass the limit)
  // Deductions 100.00 + 1,085.16 = 1,185.16; net 2,500.00 - 329.67 - 1,185.16 = 985.17 by check
  'Dana Whitfield': {
    gross: '2,500.00', fit: '35.69', ss: '155.00', medicare: '36.25', mi: '73.56', city: '29.17',
    deductions: '1,185.16', net: '985.17', deposit: '0.00', check: '985.17',
  },
};

// Marcus's week 2 was really 44 hours: 80 x 22.50 + 4 x 33.75 = 1,935.00
// FIT: 1,935.00 x 26 = 50,310 - 8,600 = 41,710; 1,240 + 12% x 21,810 = 3,857.20; / 26 = 148.3538
// SS 1,935.00 x 6.2% = 119.97; Medicare x 1.45% = 28.0575 -> 28.06
// MI (1,935.00 - 223.08) x 4.25% = 72.7566 -> 72.76; Detroit (1,935.00 - 23.08) x 2.4% = 45.886
// Net 1,935.00 - 148.35 - 119.97 - 28.06 - 72.76 - 45.89 = 1,519.97
const CORRECTED_MARCUS = {
  gross: '1,935.00', fit: '148.35', ss: '119.97', medicare: '28.06', mi: '72.76', city: '45.89',
  deductions: '0.00', net: '1,519.97', deposit: '1,519.97', check: '0.00',
};

// The register's columns, in its order, for the figures above.
const REGISTER_COLUMNS = [
  ['Gross', 'gross'], ['Fed WH', 'fit'], ['Soc Sec', 'ss'], ['Medicare', 'medicare'], ['MI WH', 'mi'],
  ['City WH', 'city'], ['Deductions', 'deductions'], ['Net Pay', 'net'],
];
// How each paycheck went out, in the register's own table.
const PAYMENT_COLUMNS = [['Direct deposit', 'deposit'], ['Paper check', 'check']];
// Reports write a name last name first: "Bell, Marcus".
const reportName = (name) => {
  const [first, ...rest] = name.split(' ');
  return `${rest.join(' ')}, ${first}`;
};

const PERIOD = { start: '2026-11-29', end: '2026-12-12', pay: '2026-12-18' };
const MARCUS_ACCOUNT = '4455667788';

function cents(text) {
  return Math.round(Number(text.replace(/[$,]/g, '')) * 100);
}

// The texts a PDF draws, in order (the program's PDFs are uncompressed; a string's "(", ")"
// and "#" may be written as octal escapes).
function pdfTexts(bytes) {
  const out = [];
  const all = bytes.toString('latin1');
  const re = /\(((?:\\.|[^\\)])*)\)\s*Tj/g;
  for (let m = re.exec(all); m; m = re.exec(all))
    out.push(m[1].replace(/\\([0-7]{1,3}|.)/g, (_, e) => (/^[0-7]/.test(e)
      ? String.fromCharCode(parseInt(e, 8)) : ({ n: '\n', r: '\r', t: '\t' }[e] ?? e))));
  return out;
}

// The texts of one employee's stub: from the name to the next stub.
function stubTexts(texts, name) {
  const from = texts.findIndex((t) => t === name || t.startsWith(`${name}   #`));
  const to = texts.indexOf('EARNINGS STATEMENT', from);
  return texts.slice(from, to < 0 ? texts.length : to);
}

// Whether `seq` appears in `texts` in order (not necessarily side by side).
function inOrder(texts, seq) {
  let at = 0;
  for (const t of texts) if (t === seq[at]) at += 1;
  return at === seq.length;
}

test('the first payroll of a new install, through the pages', { timeout: 900000 }, async () => {
  const prog = await startProgram({ env: ENV });
  const browser = await launchBrowser();
  let n = 0;
  const shot = async (page, name) => snap(page, `first-payroll-${String(++n).padStart(2, '0')}-${name}`);
  const shotOf = async (page, selector, name) => page.locator(selector).screenshot({
    path: join(ARTIFACTS, `first-payroll-${String(++n).padStart(2, '0')}-${name}.png`) });
  try {
    const page = await newCheckedPage(browser, { viewport: { width: 1280, height: 900 }, acceptDownloads: true });
    const context = page.context();

    // --- 1. A new install: agreement, set-up, the Dashboard, Company Setup ---
    await page.goto(`${prog.base}/`);
    assert.match(page.url(), /\/agreement/);
    await page.check('#agree');
    await submit(page, 'button:has-text("Accept and continue")');
    assert.match(page.url(), /\/setup$/);
    await page.fill('#password', PASSWORD);
    await page.fill('#password2', PASSWORD);
    await page.check('input[name=understand]');
    await shot(page, 'setup');
    await submit(page, 'button:has-text("Encrypt and continue")', FIRST_UNLOCK_MS);
    assert.match(page.url(), /\/recovery-key$/);
    await page.check('#saved');
    await submit(page, 'button:has-text("Continue")');
    assert.equal(new URL(page.url()).pathname, '/');
    assert.match(await page.textContent('main'), /Dashboard/);
    await shot(page, 'dashboard-new-install');

    // A new install opens on the practice company: the real one is added from Companies.
    await submit(page, 'main a:has-text("Company Setup")');
    await submit(page, '.actions a:has-text("Companies")');
    assert.equal(new URL(page.url()).pathname, '/companies');
    await page.fill('input[name=name]', 'Riverside Grill LLC');
    await submit(page, 'form:has(input[name=name]) button[type=submit]');
    assert.equal(new URL(page.url()).pathname, '/company/settings');
    assert.match(await flashText(page), /Company created/);
    assert.equal(await page.inputValue('input[name=name]'), 'Riverside Grill LLC');

    // The bank file and check settings wait under their headings: opened to be filled in.
    await openFolds(page);
    for (const [name, value] of [
      ['address', '2450 Michigan Ave'], ['city', 'Detroit'], ['zip', '48216'], ['phone', '313-555-0142'],
      ['ach_immediate_destination', '072000096'], ['ach_destination_name', 'LAKESHORE BANK'],
      ['ach_immediate_origin', '1384417260'], ['ach_origin_name', 'RIVERSIDE GRILL LLC'],
      ['ach_company_id', '1384417260'], ['ach_odfi_routing', '072000096'],
      ['check_bank_name', 'Lakeshore Bank'], ['check_bank_address', 'Detroit, MI 48226'],
      ['check_routing', '072000096'], ['check_account', '7701234567'],
      ['ein', '38-4417260'], ['mi_withholding_acct', 'TR4417260'], ['mi_uia_acct', '1234567'],
      ['suta_rate_pct', '2.7'],
    ]) await page.fill(`[name=${name}]`, value);
    await page.selectOption('[name=business_type]', 'mmllc');
    await page.selectOption('[name=pay_frequency]', 'biweekly');
    await page.selectOption('[name=payday_day]', '4'); // Friday
    await page.selectOption('[name=workweek_start_day]', '6'); // Sunday
    await page.selectOption('[name=pay_method]', 'dd_printed');
    await page.selectOption('[name=paid_before_app]', 'no');
    await page.check('[name=feature_city_tax]');
    await page.check('[name=feature_tips]');
    await submit(page, 'button:has-text("Save company settings")');
    assert.match(await flashText(page), /Company settings saved\./);
    assert.equal(await page.inputValue('[name=pay_frequency]'), 'biweekly');
    assert.equal(await page.inputValue('[name=pay_method]'), 'dd_printed');
    assert.equal(await page.inputValue('[name=ein]'), '38-4417260');
    assert.ok(await page.isChecked('[name=feature_city_tax]'));
    assert.match(await page.textContent('#paying'), /Your business address is in Detroit/);
    await page.screenshot({ path: join(ARTIFACTS, `first-payroll-${String(++n).padStart(2, '0')}-company-setup-saved.png`) });
    await shotOf(page, '#paying', 'company-setup-paying');
    await fromMenu(page, 'Dashboard');
    await shot(page, 'dashboard-own-company');

    // --- 2. Three employees through the employee page ---
    const people = [
      { first_name: 'Marcus', last_name: 'Bell', ssn: '412-55-0101', birth_date: '1990-04-12',
        address: '1520 Trumbull St', city: 'Detroit', zip: '48216', pay_type: 'hourly',
        hourly_rate: '22.50', filing_status: 'single', w4_children: '0', mi_exemptions: '1',
        city_name: 'Detroit', city_resident: true, city_exemptions: '1' },
      { first_name: 'Dana', last_name: 'Whitfield', ssn: '412-55-0202', birth_date: '1982-09-03',
        address: '24100 Civic Center Dr', city: 'Southfield', zip: '48033', pay_type: 'salary_exempt',
        salary_per_period: '2500.00', filing_status: 'married_jointly', w4_children: '1',
        mi_exemptions: '3', city_name: 'Detroit', city_resident: false, city_exemptions: '3' },
      // Works Friday and Saturday evenings, 6 hours each, as her schedule says.
      { first_name: 'Tessa', last_name: 'Moreno', ssn: '412-55-0303', birth_date: '1998-06-21',
        address: '215 W Nine Mile Rd', city: 'Ferndale', zip: '48220', pay_type: 'hourly',
        hourly_rate: '5.49', min_wage_class: 'tipped', location: 'Ferndale',
        tip_occupation_code1: '102', filing_status: 'single', w4_children: '0', mi_exemptions: '1',
        city_name: '', city_resident: false, city_exemptions: '0',
        schedule: { 4: '6', 5: '6' }, scheduled_hours_week: '12' },
    ];
    const ids = {};
    await page.click('main a:text-is("Employees")');
    await page.waitForLoadState('load');
    for (const p of people) {
      await submit(page, 'a:has-text("New employee")');
      assert.equal(new URL(page.url()).pathname, '/employees/new');
      await openFolds(page);
      for (const [k, v] of Object.entries(p)) {
        if (k === 'schedule') {
          for (let day = 0; day < 7; day += 1) {
            await page.selectOption(`[name=sch_kind_${day}]`, v[day] ? 'fixed' : 'off');
            if (v[day]) await page.fill(`[name=sch_hours_${day}]`, v[day]);
          }
        } else if (typeof v === 'boolean') {
          if (v) await page.check(`[name=${k}]`); else await page.uncheck(`[name=${k}]`);
        } else if (['pay_type', 'filing_status', 'min_wage_class'].includes(k)) {
          await page.selectOption(`#employee-form [name=${k}]`, v);
        } else {
          await page.fill(`#employee-form [name=${k}]`, v);
        }
      }
      await page.fill('#hire_date', '2026-11-23');
      await submit(page, 'button:has-text("Add employee")');
      assert.match(await flashText(page), /Employee added\./);
      const m = new URL(page.url()).pathname.match(/^\/employees\/(\d+)$/);
      assert.ok(m, page.url());
      ids[p.first_name] = Number(m[1]);
      assert.equal(await page.inputValue('#ssn'), `XXX-XX-${p.ssn.slice(-4)}`);
      // The W-4, MI-W4 and city tax fields as saved (the whole page is very long).
      await page.evaluate(() => document.getElementById('federal').scrollIntoView());
      await page.screenshot({ path: join(ARTIFACTS, `first-payroll-${String(++n).padStart(2, '0')}-employee-${p.first_name.toLowerCase()}.png`) });
      await fromMenu(page, 'Employees');
    }
    const [marcus, dana, tessa] = [ids.Marcus, ids.Dana, ids.Tessa];

    // Marcus is paid into his checking account.
    await openEmployee(page, marcus, 'banks');
    await page.fill('#bank_routing', '021000021');
    await page.fill('#bank_account', MARCUS_ACCOUNT);
    await page.fill('#bank_account_confirm', MARCUS_ACCOUNT);
    await submit(page, '#banks button:has-text("Add account")');
    assert.match(await flashText(page), /Bank account added\./);
    assert.equal((await page.locator('#banks .bank-account').first().textContent()).trim(),
      '\u2022\u2022\u20227788');
    await shotOf(page, '#banks', 'marcus-bank');

    // Dana saves 4% in the 401(k), and the Friend of the Court sends a support order.
    await openEmployee(page, dana, 'deductions');
    await page.fill('#ded_name', '401(k)');
    await page.selectOption('#ded_type', 'pretax_401k');
    await page.fill('#ded_percent', '4');
    await submit(page, '#deductions button:has-text("Add deduction")');
    assert.match(await flashText(page), /Deduction added\./);
    assert.match(await page.locator('#deductions tbody').textContent(), /401\(k\)\s*401\(k\) pre-tax\s*4% of gross/);
    await shotOf(page, '#deductions', 'dana-401k');
    await openEmployee(page, dana, 'garnishments');
    await page.click('#garnishments details.add-box > summary');
    await page.selectOption('#g_kind', 'support');
    await page.fill('#g_name', 'Wayne County Friend of the Court');
    await page.fill('#g_case_number', '26-004417-DM');
    await page.fill('#g_payee', 'MiSDU');
    await page.fill('#g_amount', '1200');
    await submit(page, '#garnishments button:has-text("Add order")');
    assert.match(await flashText(page), /Garnishment added\./);
    assert.match(await page.locator('#garnishments tbody').textContent(), /\$1,200\.00/);
    await shotOf(page, '#garnishments', 'dana-support-order');

    // --- 3. The payroll: create, type hours and tips, calculate, tick, finalize ---
    await fromMenu(page, 'Dashboard');
    await submit(page, 'main a:has-text("New payroll")');
    assert.equal(new URL(page.url()).pathname, '/payroll/new');
    await page.fill('#period_start', PERIOD.start);
    await page.fill('#period_end', PERIOD.end);
    await page.fill('#pay_date', PERIOD.pay);
    await shot(page, 'new-payroll');
    await submit(page, 'button:has-text("Create")');
    const runPath = new URL(page.url()).pathname;
    assert.match(runPath, /^\/payroll\/\d+$/);
    const runId = Number(runPath.split('/').pop());
    // The hours table fits the window: nothing is pushed past its right edge.
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 1280);

    await page.fill(`input[name=hours_wk1_${marcus}]`, '40');
    await page.fill(`input[name=hours_wk2_${marcus}]`, '42');
    await page.fill(`input[name=hours_wk1_${dana}]`, '40');
    await page.fill(`input[name=hours_wk2_${dana}]`, '40');
    await page.fill(`input[name=hours_wk1_${tessa}]`, '30');
    await page.fill(`input[name=hours_wk2_${tessa}]`, '30');
    await page.fill(`input[name=week_tips_0_${tessa}]`, '450');
    await page.fill(`input[name=week_tips_1_${tessa}]`, '450');
    await shot(page, 'payroll-typed');
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);

    // Tessa worked far more than her 12 scheduled hours a week: one warning to look at.
    const ready = (await page.locator('ul.ready li').allTextContents()).map((t) => t.replace(/\s+/g, ' ').trim());
    assert.ok(ready.some((t) => /1 "Check this" warning to look at and tick\./.test(t)), ready.join('\n'));
    assert.ok(ready.some((t) => /take-home pay \$2,584\.29 in all/.test(t)), ready.join('\n'));
    const warning = page.locator(`label:has(input[name=review_ack_${tessa}])`);
    assert.match(await warning.textContent(), /Hours worked 60\.00 is more than twice the 24\.00 scheduled/);
    // The preview rows: gross, each tax in its own column (the company has city tax), deductions,
    // net, deposit, check; the foot totals each column.
    assert.deepEqual((await page.locator('#preview-card thead th').allTextContents()).map((t) => t.trim()),
      ['Employee', 'Hours', 'Gross', 'Federal', 'Social security', 'Medicare', 'Michigan',
        'City', 'Deductions', 'Net pay', 'Deposit', 'Check']);
    const preview = await page.locator('#preview-card tbody tr:not(.line-notes)').evaluateAll(
      (rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.trim())));
    const columns = ['gross', 'fit', 'ss', 'medicare', 'mi', 'city', 'deductions', 'net', 'deposit', 'check'];
    for (const [name, e] of Object.entries(EXPECTED)) {
      const row = preview.find((r) => r[0] === name);
      assert.ok(row, `${name} in the preview`);
      assert.deepEqual(row.slice(2).map(cents), columns.map((k) => cents(e[k])), name);
    }
    const foot = await page.locator('#preview-card tfoot td').evaluateAll((tds) => tds.map((c) => c.innerText.trim()));
    assert.deepEqual(foot.slice(2).map(cents),
      columns.map((k) => Object.values(EXPECTED).reduce((s, e) => s + cents(e[k]), 0)), 'totals');
    assert.match(await page.locator('#preview-card').textContent(),
      /Support orders: \$1,085\.16 withheld of \$1,200\.00 ordered/);
    await shot(page, 'payroll-calculated');
    // The cash needed: each tax twice where the employer matches it.
    // Income tax 140.25 + 63.68 + 35.69 = 239.62; social security 2 x (115.79 + 76.22 + 155.00)
    // = 694.02; Medicare 2 x (27.08 + 17.83 + 36.25) = 162.32; 239.62 + 694.02 + 162.32 = 1,095.96
    assert.match(await page.locator('#cash-needed').textContent(),
      /Federal deposit \(Form 941\): income tax \$239\.62, Social Security \$694\.02, Medicare \$162\.32\s*\$1,095\.96/);
    // Its PDF, fetched as the browser would, kept with a picture of each page: no text printed
    // over the federal deposit's amount or any other word.
    const documentPdf = async (label, name) => {
      const href = await page.getAttribute(`#documents a:has-text("${label}")`, 'href');
      const answer = await page.request.get(new URL(href, page.url()).href, { headers: { Referer: page.url() } });
      assert.equal(answer.headers()['content-type'], 'application/pdf', label);
      const bytes = await answer.body();
      assert.deepEqual(keepPdf(bytes, `first-payroll-${name}`), [], `${label}: words over words`);
      return bytes;
    };
    const cashPdf = pdfTexts(await documentPdf('Cash needed (PDF)', 'cash-needed'));
    // A December payday of a monthly depositor is due January 15; a new employer's lookback
    // isn't known, so the note says the schedule is Company Setup's.
    assert.ok(inOrder(cashPdf, ['Taxes to deposit', '1,095.96', '01/15/2027']), cashPdf.join(' | '));
    assert.ok(cashPdf.some((t) => t.startsWith('IRS (EFTPS) - monthly as Company Setup says')),
      cashPdf.join(' | '));

    await page.check(`input[name=review_ack_${tessa}]`);
    // Finalize asks once, with the paychecks and the net pay of the preview:
    // 1,470.22 + 128.90 + 985.17 = 2,584.29.
    assert.equal(Object.values(EXPECTED).reduce((s, e) => s + cents(e.net), 0), 258429);
    const question = `Finalize payroll #${runId}: 3 paychecks, net $2,584.29? This locks it.`;
    const dialog = page.locator('#finalize-dialog');
    await page.click('button:has-text("3. Finalize payroll")');
    await dialog.waitFor({ state: 'visible' });
    assert.equal((await dialog.locator('#finalize-question').innerText()).trim(), question);
    // The window as the owner sees it, the question over the page.
    await page.screenshot({ path: join(ARTIFACTS, `first-payroll-${String(++n).padStart(2, '0')}-finalize-question.png`) });
    await page.checkAccessibility();
    // Dismissed, nothing is finalized: Cancel, and Escape from the keyboard.
    await dialog.locator('button:has-text("Cancel")').click();
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(new URL(page.url()).pathname, runPath);
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '3. Finalize payroll');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'visible' });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    assert.match(await (await page.request.get(`${prog.base}${runPath}`)).text(), /badge badge-draft/);
    // Answered "Yes, finalize".
    assert.equal(await finalizePayroll(page), question);
    assert.match(await flashText(page), /Payroll finalized and locked\./);
    assert.equal(await page.locator('.flash-error').count(), 0);
    // What comes next, with the dates the pay date 12/18/2026 gives: the federal deposit of a
    // monthly depositor by the 15th of the next month, Michigan's monthly return by the 20th.
    // Federal 239.62 + 694.02 + 162.32 = 1,095.96 (the cash needed below); Michigan
    // 69.89 + 42.77 + 73.56 = 186.22; Detroit 44.27 + 29.17 = 73.44; checks 128.90 + 985.17.
    const steps = (await page.locator('#next-steps li').allInnerTexts()).map((s) => s.replace(/\s+/g, ' ').trim());
    const wanted = [
      /^Make the bank deposit file \(\$1,470\.22\) and send it to your bank (by Wed 12\/16\/2026|today): banks need a direct-deposit file one or two banking days before the pay date, Fri 12\/18\/2026/,
      /^Print the 2 checks \(\$1,114\.07\) and hand them out on the pay date, Fri 12\/18\/2026\. Print the checks$/,
      /^Give each employee a pay stub: print them, or e-mail them to those who get theirs by e-mail\. Print pay stubs E-mail pay stubs$/,
      /^Deposit the federal taxes, \$1,095\.96 \(income tax, Social Security and Medicare\), through EFTPS by Fri 01\/15\/2027: as a monthly depositor, by the 15th of the month after the pay date\./,
      /^Pay Michigan Treasury the \$186\.22 of Michigan income tax withheld with your monthly withholding return, due Wed 01\/20\/2027/,
      /^Pay the \$73\.44 of city income tax withheld to Michigan Treasury \(Detroit's, with Form 5323\) by /,
      /^Unemployment taxes \(Michigan UIA, FUTA\) and the deductions to send on are listed under Cash needed\. Cash needed$/,
    ];
    assert.equal(steps.length, wanted.length, steps.join('\n'));
    wanted.forEach((re, i) => assert.match(steps[i], re));
    // Every link of the card is a page of the program, or a card of this page.
    for (const href of await page.locator('#next-steps a').evaluateAll((as) => as.map((a) => a.getAttribute('href')))) {
      if (href.startsWith('#')) assert.equal(await page.locator(href).count(), 1, href);
      else assert.equal((await page.request.get(new URL(href, page.url()).href, { headers: { Referer: page.url() } })).status(), 200, href);
    }
    await shotOf(page, '#next-steps', 'next-steps');
    const checks = await page.locator('#checks table tbody tr').evaluateAll(
      (rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.trim()).join(' ')));
    // Printed checks numbered from 1001 in last-name order; Marcus is paid by deposit.
    assert.deepEqual(checks, ['1001 Tessa Moreno $128.90 12/18/2026 issued',
      '1002 Dana Whitfield $985.17 12/18/2026 issued']);
    await shot(page, 'payroll-finalized');

    // --- 4. Every figure against the hand working: the preview above, the stubs, the register ---
    // The stubs: one page each, with each tax and deduction by name.
    const grab = {};
    await context.route(/\/stubs\.pdf|\/checks\.pdf/, async (route) => {
      const answer = await route.fetch();
      grab[new URL(route.request().url()).pathname] = await answer.body();
      await route.fulfill({ response: answer });
    });
    const [stubTab] = await Promise.all([context.waitForEvent('page'),
      page.click('#documents a:has-text("Pay stubs (PDF)")')]);
    await waitFor(() => grab[`${runPath}/stubs.pdf`]);
    await stubTab.close();
    const stubs = pdfTexts(grab[`${runPath}/stubs.pdf`]);
    assert.deepEqual(keepPdf(grab[`${runPath}/stubs.pdf`], 'first-payroll-stubs'), [], 'stubs: words over words');
    const taxLines = (e) => [['Federal income tax', e.fit], ['Social Security', e.ss],
      ['Medicare', e.medicare], ['Michigan income tax', e.mi],
      ...(e.city === '0.00' ? [] : [['Detroit city tax', e.city]])].flat();
    // each stub: the earnings table to its gross pay, then the taxes and deductions to net pay,
    // then how it was paid
    const stubWants = {
      'Marcus Bell': ['Regular', '80.00', '1,800.00', 'Overtime 1.5x', '2.00', '67.50',
        'GROSS PAY', '1,867.50', ...taxLines(EXPECTED['Marcus Bell']), 'NET PAY', '1,470.22'],
      'Tessa Moreno': ['Regular', '60.00', '329.40', 'Cash tips (reported)', '900.00',
        'GROSS PAY', '1,229.40', ...taxLines(EXPECTED['Tessa Moreno']), 'Less cash tips received',
        '900.00', 'NET PAY', '128.90', 'Paid by check #1001  $128.90'],
      'Dana Whitfield': ['2,500.00', 'GROSS PAY', '2,500.00', ...taxLines(EXPECTED['Dana Whitfield']),
        '401(k) (pre-tax)', '100.00', '1,085.16', 'NET PAY', '985.17', 'Paid by check #1002  $985.17'],
    };
    for (const [name, wants] of Object.entries(stubWants)) {
      const mine = stubTexts(stubs, name);
      assert.ok(inOrder(mine, wants), `${name}'s stub: ${mine.join(' | ')}`);
    }
    assert.ok(!stubTexts(stubs, 'Tessa Moreno').some((t) => t.endsWith(' city tax')), 'no city tax for Tessa');

    // The register: the page, and its CSV download.
    await submit(page, '#documents a:has-text("Payroll register")');
    assert.equal(new URL(page.url()).pathname, `${runPath}/register`);
    const registerRows = async (heading = 'Employee pay') => {
      const table = page.locator(`section.card:has(h2:text-is("${heading}")) table`);
      const heads = (await table.locator('thead th').allTextContents()).map((t) => t.trim());
      const rows = await table.locator('tbody tr').evaluateAll(
        (trs) => trs.map((r) => [...r.cells].map((c) => c.innerText.trim())));
      return Object.fromEntries(rows.map((r) => [r[0], Object.fromEntries(heads.map((h, i) => [h, r[i]]))]));
    };
    const checkRegister = async (expected) => {
      const pay = await registerRows();
      const paid = await registerRows('Payment method');
      for (const [name, e] of Object.entries(expected)) {
        const shown = reportName(name);
        assert.ok(pay[shown], `${shown} in the register`);
        for (const [column, key] of REGISTER_COLUMNS)
          assert.equal(pay[shown][column], e[key], `${name}: ${column}`);
        for (const [column, key] of PAYMENT_COLUMNS)
          assert.equal(paid[shown][column], e[key], `${name}: ${column}`);
      }
    };
    await checkRegister(EXPECTED);
    assert.match(await page.textContent('main'), /Status: FINAL/);
    // Every column shows in the window, none hidden past the card's edge.
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 1280);
    assert.ok(await page.locator('.report-table').first().evaluate((d) => d.scrollWidth <= d.clientWidth),
      'the register fits its card');
    await shot(page, 'register');
    // Its PDF (the link's file, fetched as the browser would), kept beside the screenshots to be
    // looked at: the headings wrap inside their columns.
    const pdfLink = await page.getAttribute('a:has-text("the PDF")', 'href');
    const pdfAnswer = await page.request.get(new URL(pdfLink, page.url()).href, { headers: { Referer: page.url() } });
    assert.equal(pdfAnswer.headers()['content-type'], 'application/pdf');
    grab.register = await pdfAnswer.body();
    assert.deepEqual(keepPdf(grab.register, 'first-payroll-register'), [], 'register: words over words');
    assert.ok(inOrder(pdfTexts(grab.register), ['Employee pay', 'Bell, Marcus', '1,867.50', '140.25']));
    const [csv] = await Promise.all([page.waitForEvent('download'), page.click('a:has-text("the CSV")')]);
    const csvText = readFileSync(await csv.path(), 'utf8');
    // The name holds a comma, so it is quoted; then the five hour columns, gross and income tax.
    const marcusRow = csvText.split(/\r?\n/).find((l) => l.startsWith('"Bell, Marcus",'));
    assert.ok(marcusRow, csvText);
    assert.deepEqual(marcusRow.slice('"Bell, Marcus",'.length).split(',').slice(5, 7)
      .map((v) => Math.round(Number(v) * 100)), [186750, 14025]);

    // --- 3, end. The bank file: Marcus's net pay as one credit to his checking account ---
    await openPayroll(page, runId);
    await submit(page, '#next-steps button:has-text("Make the bank deposit file")');
    assert.match(await page.locator('#next-steps li.done').innerText(), /^Done:\s+Bank deposit file made \d\d\/\d\d\/\d{4} \(\$1,470\.22\)\. Upload it on your bank's website (by Wed 12\/16\/2026|today) if it isn't sent yet/);
    await shotOf(page, '#next-steps', 'next-steps-bank-file-made');
    const [ach] = await Promise.all([page.waitForEvent('download'),
      page.click('#checks table a[href^="/payroll/ach/"]')]);
    const achLines = readFileSync(await ach.path(), 'latin1').split('\n').filter((l) => l);
    assert.ok(achLines.every((l) => l.length === 94), 'every record is 94 characters');
    const entries = achLines.filter((l) => l.startsWith('6'));
    assert.equal(entries.length, 1);
    const entry = entries[0];
    assert.equal(entry.slice(1, 3), '22'); // a credit to checking
    assert.equal(entry.slice(3, 12), '021000021'); // the bank's routing number with its check digit
    assert.equal(entry.slice(12, 29).trim(), MARCUS_ACCOUNT);
    assert.equal(entry.slice(29, 39), '0000147022'); // $1,470.22
    assert.equal(entry.slice(54, 76).trim(), 'MARCUS BELL');
    assert.equal(achLines.find((l) => l.startsWith('9')).slice(31, 55), '000000000000000000147022');
    await shot(page, 'bank-file-made');

    // --- 5. Void & correct: Marcus's week 2 was 44 hours ---
    await submit(page, '#corrections button:has-text("Void & correct")');
    assert.match(await flashText(page), /Original payroll voided; an editable copy was created\. Fix it and finalize\./);
    const corrPath = new URL(page.url()).pathname;
    assert.notEqual(corrPath, runPath);
    assert.match(await page.locator('#original-paid').textContent(), /Net pay \$2,584\.29; by direct deposit \$1,470\.22\./);
    await page.fill(`input[name=hours_wk2_${marcus}]`, '44');
    await submit(page, 'button:has-text("2. Calculate & preview")');
    assert.match(await flashText(page), /Calculated\./);
    await page.check(`input[name=review_ack_${tessa}]`);
    await shot(page, 'correction-calculated');
    // What Marcus's check was paid with, which the correction pays again: nothing of his record
    // changed since, so the card holds no warning.
    await page.click(`#paid-with-${marcus} summary`);
    await page.locator(`#paid-with-${marcus} form`).waitFor();
    assert.equal(await page.locator(`#paid-with-${marcus} .flash-warning`).count(), 0);
    await shotOf(page, '#paid-with', 'paid-with');
    await page.checkAccessibility();
    // 1,519.97 + 128.90 + 985.17 = 2,634.04
    assert.equal(await finalizePayroll(page),
      `Finalize payroll #${corrPath.split('/').pop()}: 3 paychecks, net $2,634.04? This locks it.`);
    assert.match(await flashText(page), /Payroll finalized and locked\./);
    await shot(page, 'correction-finalized');
    await submit(page, '#documents a:has-text("Payroll register")');
    await checkRegister({ ...EXPECTED, 'Marcus Bell': CORRECTED_MARCUS });
    assert.match(await page.textContent('main'), /Status: FINAL/);
    // The voided payroll's register keeps what it paid, marked VOID.
    await openPayroll(page, runId);
    await submit(page, '#documents a:has-text("Payroll register")');
    assert.equal(new URL(page.url()).pathname, `${runPath}/register`);
    assert.match(await page.textContent('main'), /Status: VOID/);
    await checkRegister(EXPECTED);
    await shot(page, 'register-of-the-voided-payroll');

    // The check register shows both: the voided checks and those of the correction.
    await openCheckRegister(page);
    const register = await page.locator('.checks-page section:first-child table tbody tr').evaluateAll(
      (rows) => rows.map((r) => [...r.cells].slice(0, 6).map((c) => c.innerText.replace(/\s+/g, ' ').trim()).join(' ')));
    const runNo = `#${runId}`;
    const corrNo = `#${corrPath.split('/').pop()}`;
    assert.deepEqual(register, [
      `#1004 Dana Whitfield 12/18/2026 $985.17 ${corrNo} issued`,
      `#1003 Tessa Moreno 12/18/2026 $128.90 ${corrNo} issued`,
      `#1002 Dana Whitfield 12/18/2026 $985.17 ${runNo} void payroll voided`,
      `#1001 Tessa Moreno 12/18/2026 $128.90 ${runNo} void payroll voided`,
    ]);
    // The voided payroll's direct-deposit file stays listed, marked and never offered: uploaded
    // beside a file of the correction it would pay Marcus twice.
    assert.match(await page.locator('.checks-page').textContent(),
      /ACH_\w+\.txt\s*Voided payroll: superseded, do not upload this file\s*payroll\s*1\s*\$1,470\.22/);
    assert.equal(await page.locator('.checks-page a', { hasText: /ACH_/ }).count(), 0);
    await shot(page, 'check-register');
    // And the payroll list: the correction paid, the original voided.
    await fromMenu(page, 'Payrolls');
    const listed = await page.locator('.runs-page tbody tr').evaluateAll(
      (rows) => rows.map((r) => [...r.cells].map((c) => c.innerText.trim()).join(' ')));
    assert.deepEqual(listed, [
      `${corrNo} 11/29/2026 to 12/12/2026 12/18/2026 Regular Paid 3 $5,664.40 $2,634.04`,
      `${runNo} 11/29/2026 to 12/12/2026 12/18/2026 Regular Voided 3 $5,596.90 $2,584.29`,
    ]);
    await shot(page, 'payroll-list');
    await page.checkAccessibility();
    // Last, as printing counts: the correction's checks, on their voucher sheets.
    await openPayroll(page, Number(corrPath.split('/').pop()));
    await documentPdf('Checks (PDF)', 'checks');
  } finally {
    await browser.close();
    await prog.stop();
    prog.cleanup();
  }
});
