// Every bank file the C++ tests compare against, read by an independent NACHA reader (@ach/ach,
// pinned in package.json). That reader checks nothing itself, so the control records are worked
// out here again from what it read: counts, entry hashes, debit and credit totals, blocks and the
// routing numbers' check digits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const HERE = dirname(fileURLToPath(import.meta.url));
const DATA = join(HERE, '..', 'output', 'data', 'ach');
const require = createRequire(import.meta.url);
const READER = join(dirname(require.resolve('@ach/ach/package.json')), 'bin', 'ach.js');

// The golden files of good files only: the broken ones exist to be refused.
const GOOD = readdirSync(DATA).filter((n) => n.endsWith('.ach')
  && !n.startsWith('tax-bad-') && !n.startsWith('tax-no-')).sort();

const CREDIT = new Set(['22', '23', '24', '32', '33', '34']);
const DEBIT = new Set(['27', '28', '29', '37', '38', '39']);

function checkDigitOk(eight, digit) {
  const d = String(eight).padStart(8, '0') + String(digit);
  const w = [3, 7, 1, 3, 7, 1, 3, 7, 1];
  const sum = [...d].reduce((s, c, i) => s + Number(c) * w[i], 0);
  return d.length === 9 && d !== '000000000' && sum % 10 === 0;
}

test('the golden bank files read back by an independent reader', () => {
  assert.ok(GOOD.length >= 8, `golden files found: ${GOOD.join(', ')}`);
  for (const name of GOOD) {
    const text = readFileSync(join(DATA, name), 'latin1');
    const lines = text.split('\n').filter((l) => l.length);
    assert.ok(lines.every((l) => l.length === 94), `${name}: every record is 94 characters`);
    assert.equal(lines.length % 10, 0, `${name}: whole blocks of ten`);
    const read = JSON.parse(execFileSync(process.execPath, [READER, 'to', 'json'], { input: text, encoding: 'utf8' }));
    const footer = read.file.footer;
    let count = 0; let hash = 0; let credit = 0; let debit = 0;
    for (const batch of read.batches) {
      let bCount = 0; let bHash = 0; let bCredit = 0; let bDebit = 0;
      for (const e of batch.entries) {
        assert.ok(checkDigitOk(e.receivingDFIIdentification, e.checkDigit),
          `${name}: routing ${e.receivingDFIIdentification}${e.checkDigit} has its check digit`);
        bCount += 1 + (e.addenda ? 1 : 0);
        bHash += Number(e.receivingDFIIdentification);
        if (CREDIT.has(e.transactionCode)) bCredit += e.amount;
        else if (DEBIT.has(e.transactionCode)) bDebit += e.amount;
        else assert.fail(`${name}: transaction code ${e.transactionCode}`);
        if (e.addenda) assert.equal(e.addenda.entryNum, Number(String(e.traceNumber).slice(-7)), `${name}: addenda follows its entry`);
      }
      const c = batch.footer;
      assert.equal(c.entryAndAddendaCount, bCount, `${name}: batch count`);
      assert.equal(Number(c.entryHash), bHash % 1e10, `${name}: batch hash`);
      assert.equal(c.totalCredit, bCredit, `${name}: batch credits`);
      assert.equal(c.totalDebit, bDebit, `${name}: batch debits`);
      count += bCount; hash += bHash; credit += bCredit; debit += bDebit;
    }
    assert.equal(footer.batchCount, read.batches.length, `${name}: batch count in the file control`);
    assert.equal(footer.blockCount, lines.length / 10, `${name}: block count`);
    assert.equal(footer.entryAndAddendaCount, count, `${name}: entry and addenda count`);
    assert.equal(Number(footer.entryHash), hash % 1e10, `${name}: file hash`);
    assert.equal(footer.totalCredit, credit, `${name}: file credits`);
    assert.equal(footer.totalDebit, debit, `${name}: file debits`);
  }
});

test('the tax files carry their TXP addenda as written', () => {
  const text = readFileSync(join(DATA, 'tax-four-batches-balanced.ach'), 'latin1');
  const read = JSON.parse(execFileSync(process.execPath, [READER, 'to', 'json'], { input: text, encoding: 'utf8' }));
  const txp = read.batches.flatMap((b) => b.entries.filter((e) => e.addenda).map((e) => e.addenda.info));
  assert.deepEqual(txp, [
    'TXP*123456789*94105*260301*1*76544*2*17902*3*29010\\',
    'TXP*123456789*94105*260401*94105*150000\\',
    'TXP*123456789*01100*260331*T*0000051234\\',
    'TXP*1234567000*13000*260331*0000009876\\',
  ]);
  assert.equal(read.file.footer.totalCredit, 334566);
  assert.equal(read.file.footer.totalDebit, 334566);
});
