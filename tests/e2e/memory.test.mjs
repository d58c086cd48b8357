// The optimised program's own memory, as the system counts it (VmRSS and VmHWM of its process),
// under forms a hostile or careless client may post while signed in: many tiny fields are
// refused by their count before they are held, and what bursts of large forms took is given back
// once the program is idle again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, seededData } from './lib/program.mjs';
import { client, megabytes, tokenOf } from './lib/own_client.mjs';

const PASSWORD = 'Quarry-Lantern-Meadow-Fossil-48';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const FORM_BOUND = 1048576;

test('memory: tiny fields are refused by their count, and bursts of large forms are given back',
  { timeout: 280000 }, async () => {
    const { dataDir } = seededData('tw-e2e-memory-', PASSWORD, ENV);
    const prog = await startProgram({ dataDir, env: ENV });
    try {
      const pid = prog.child.pid;
      const c = client(prog.base);
      const login = await (await c.get('/login')).text();
      const signedIn = await c.post('/login', new URLSearchParams({ csrf_token: tokenOf(login), password: PASSWORD }));
      assert.equal(signedIn.status, 302);
      const token = tokenOf(await (await c.get('/owners/')).text());
      assert.ok(token, 'the owners page carries its form token');
      await new Promise((r) => setTimeout(r, 1000));
      const started = megabytes(pid, 'VmRSS');

      // Six posts at once of a megabyte of empty fields, each answered with the form bound's
      // sentence while the program stays small.
      const tiny = `csrf_token=${token}&` + 'a&'.repeat((FORM_BOUND - 1000) / 2);
      const answers = await Promise.all(Array.from({ length: 6 }, () => c.post('/owners/', tiny)));
      for (const a of answers) assert.equal(a.status, 302);
      const page = await (await c.get('/owners/')).text();
      const peak = megabytes(pid, 'VmHWM');
      console.log(`[ tiny fields ] VmRSS ${started.toFixed(0)} MB at the start, VmHWM ${peak.toFixed(0)} MB after six posts`);

      // Bursts of large forms the bounds take: eight posts at once (the body slots) of 19,000 fields, ten
      // times over. Once idle, the program falls back near where it began.
      const fields = Array.from({ length: 19000 }, (_, i) => `f${i}=${'x'.repeat(40)}`).join('&');
      const large = `csrf_token=${token}&${fields}`;
      assert.ok(large.length < FORM_BOUND);
      for (let round = 0; round < 10; round += 1) {
        const burst = await Promise.all(Array.from({ length: 8 }, () => c.post('/owners/', large)));
        for (const a of burst) assert.equal(a.status, 302);
      }
      const busy = megabytes(pid, 'VmRSS');
      let idle = busy;
      for (let i = 0; i < 40 && idle > started + 40; i += 1) {
        await new Promise((r) => setTimeout(r, 500));
        idle = megabytes(pid, 'VmRSS');
      }
      console.log(`[ large forms ] VmRSS ${busy.toFixed(0)} MB after the bursts, ${idle.toFixed(0)} MB once idle (VmHWM ${megabytes(pid, 'VmHWM').toFixed(0)} MB)`);
      assert.match(page, /That form had more fields than Tallyworth takes \(a form may hold 20,000 fields\)\./);
      assert.ok(peak < started + 150, `six posts of tiny fields took the program to ${peak.toFixed(0)} MB from ${started.toFixed(0)} MB`);
      assert.ok(idle < started + 40, `the program kept ${idle.toFixed(0)} MB, from ${started.toFixed(0)} MB at the start`);
    } finally {
      await prog.stop();
      prog.cleanup();
    }
  });
