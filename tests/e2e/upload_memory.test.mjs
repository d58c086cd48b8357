// The optimised program's own memory (VmRSS and VmHWM of its process) while signed-in uploads
// arrive at once: each file goes to the disk as it comes and a page reads only what it takes of
// it, a page that takes no file never holds one, and however many come together the program
// stays under about 300 MB.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, seededData } from './lib/program.mjs';
import { megabytes, signedInClient, tokenOf } from './lib/own_client.mjs';

const PASSWORD = 'Quarry-Lantern-Meadow-Fossil-48';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const BOUND = 300;

test('uploads at once go to the disk and keep the program under its bound', { timeout: 280000 }, async () => {
  const { dataDir } = seededData('tw-e2e-upload-memory-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  try {
    const pid = prog.child.pid;
    const c = await signedInClient(prog.base, PASSWORD);
    const list = await (await c.get('/employees/')).text();
    const emp = /href="\/employees\/(\d+)"/.exec(list)?.[1];
    assert.ok(emp, 'the employee list links an employee');
    const token = tokenOf(await (await c.get('/employees/import')).text());
    assert.ok(token, 'the import page carries its form token');
    await new Promise((r) => setTimeout(r, 1000));
    const started = megabytes(pid, 'VmRSS');

    const big = new Blob([Buffer.alloc(45 * 1024 * 1024, 'a')]);
    // 1,990 rows of 256 cells of nine letters: just under 5 MB, within the import's rows.
    const row = Array.from({ length: 256 }, () => 'abcdefghi').join(',');
    const header = Array.from({ length: 256 }, (_, i) => `col${i}`).join(',');
    const wide = new Blob([[header, ...Array.from({ length: 1990 }, () => row)].join('\n')]);
    assert.ok(wide.size < 5242880);
    const post = (path, field, file, name) => {
      const form = new FormData();
      form.append('csrf_token', token);
      form.append(field, file, name);
      return c.post(path, form);
    };
    // A page that takes no file refuses the form from its length before reading it, and ends
    // the connection while the rest still comes: the client may see that as its answer.
    const cases = [
      ['eight 45 MB files to a page that takes none', 8, '/owners/', 'file', big, 'big.csv', true],
      ['eight 45 MB photos', 8, `/employees/${emp}/photo`, 'photo_file', big, 'big.jpg'],
      ['four 45 MB employee imports', 4, '/employees/import', 'import_file', big, 'people.csv'],
      ['eight 5 MB imports of 256 columns', 8, '/employees/import', 'import_file', wide, 'wide.csv'],
    ];
    const peaks = [];
    for (const [what, at, path, field, file, name, cut] of cases) {
      const answers = await Promise.all(Array.from({ length: at }, () => post(path, field, file, name)
        .catch((e) => { if (cut) return { status: 'cut' }; throw e; })));
      for (const a of answers) assert.ok([200, 302, 'cut'].includes(a.status), `${what}: answered ${a.status}`);
      const peak = megabytes(pid, 'VmHWM');
      peaks.push([what, peak]);
      console.log(`[ ${what} ] VmRSS ${started.toFixed(0)} MB at the start, VmHWM ${peak.toFixed(0)} MB after, VmRSS ${megabytes(pid, 'VmRSS').toFixed(0)} MB`);
    }
    for (const [what, peak] of peaks) assert.ok(peak < BOUND, `${what} took the program to ${peak.toFixed(0)} MB from ${started.toFixed(0)} MB`);
  } finally {
    await prog.stop();
    prog.cleanup();
  }
});
