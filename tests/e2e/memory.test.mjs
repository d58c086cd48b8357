// The optimised program's own memory, as the system counts it (VmRSS and VmHWM of its process),
// under forms a hostile or careless client may post while signed in: many tiny fields are
// refused by their count before they are held, and what bursts of large forms took is given back
// once the program is idle again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, seededData } from './lib/program.mjs';
import { client, megabytes, signedInClient, tokenOf } from './lib/own_client.mjs';

const PASSWORD = 'Quarry-Lantern-Meadow-Fossil-48';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const FORM_BOUND = 1048576;

test('memory: tiny fields are refused by their count, and bursts of large forms are given back',
  { timeout: 280000 }, async () => {
    const { dataDir } = seededData('tw-e2e-memory-', PASSWORD, ENV);
    const prog = await startProgram({ dataDir, env: ENV });
    try {
      const pid = prog.child.pid;
      const c = await signedInClient(prog.base, PASSWORD);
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

// Posts `count` times, `at` at once, each made by `make(i)` (a promise of an answer).
async function inTurns(count, at, make) {
  const answers = [];
  for (let i = 0; i < count; i += at) {
    answers.push(...await Promise.all(Array.from({ length: Math.min(at, count - i) }, (_, j) => make(i + j))));
  }
  return answers;
}

// The program's resident memory once idle again: read until it stops falling, ten seconds at most.
async function settled(pid) {
  let last = megabytes(pid, 'VmRSS');
  for (let i = 0; i < 20; i += 1) {
    await new Promise((r) => setTimeout(r, 500));
    const now = megabytes(pid, 'VmRSS');
    if (now > last - 1) return now;
    last = now;
  }
  return last;
}

test('memory: refused forms kept for their pages stay small, signed out or in', { timeout: 280000 }, async () => {
  const { dataDir } = seededData('tw-e2e-memory-kept-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  try {
    const pid = prog.child.pid;
    await new Promise((r) => setTimeout(r, 1000));
    const started = megabytes(pid, 'VmRSS');
    // The program's own memory apart from the pages of its code and libraries, which the
    // requests read in once and the system may drop again.
    const anon = megabytes(pid, 'RssAnon');

    // Two thousand sign-in forms, each from a fresh session with its own token: a password that
    // is no text and 19,000 empty fields (57 KB), refused with the sentence and none kept whole.
    const empty = '&a='.repeat(19000);
    const outside = await inTurns(2000, 8, async () => {
      const c = client(prog.base);
      const token = tokenOf(await (await c.get('/login')).text());
      return c.post('/login', `csrf_token=${token}&password=%FF${empty}`);
    });
    for (const a of outside) assert.equal(a.status, 302);
    const outPeak = megabytes(pid, 'VmHWM');
    const outIdle = await settled(pid);
    const outAnon = megabytes(pid, 'RssAnon');
    console.log(`[ signed-out refused forms ] VmRSS ${started.toFixed(0)} MB at the start (RssAnon ${anon.toFixed(0)} MB), VmHWM ${outPeak.toFixed(0)} MB after 2,000 forms, VmRSS ${outIdle.toFixed(0)} MB once idle (RssAnon ${outAnon.toFixed(0)} MB)`);

    // Forty sign-ins, each sending four pages a refused form of a megabyte of fields.
    const pages = ['/owners/', '/company/email', '/backup/', '/timeclock/builtin'];
    const sessions = [];
    for (let i = 0; i < 40; i += 1) {
      const c = await signedInClient(prog.base, PASSWORD);
      c.token = tokenOf(await (await c.get('/owners/')).text());
      sessions.push(c);
    }
    const fields = Array.from({ length: 19000 }, (_, i) => `f${i}=${'x'.repeat(40)}`).join('&');
    const inside = await inTurns(sessions.length * pages.length, 8, (i) => {
      const c = sessions[Math.floor(i / pages.length)];
      return c.post(pages[i % pages.length], `csrf_token=${c.token}&box=%FF&${fields}`);
    });
    for (const a of inside) assert.equal(a.status, 302);
    const inPeak = megabytes(pid, 'VmHWM');
    const inIdle = await settled(pid);
    console.log(`[ signed-in refused forms ] VmHWM ${inPeak.toFixed(0)} MB after 40 sessions x 4 pages of 1 MB, VmRSS ${inIdle.toFixed(0)} MB once idle`);
    assert.ok(outPeak < 300, `signed-out forms took the program to ${outPeak.toFixed(0)} MB`);
    assert.ok(outAnon < anon + 100, `signed-out forms left the program's own memory at ${outAnon.toFixed(0)} MB from ${anon.toFixed(0)} MB`);
    assert.ok(inPeak < 300, `signed-in forms took the program to ${inPeak.toFixed(0)} MB`);
  } finally {
    await prog.stop();
    prog.cleanup();
  }
});

test('memory: what bursts of forms below the large body took is given back once idle', { timeout: 280000 }, async () => {
  const { dataDir } = seededData('tw-e2e-memory-idle-', PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  try {
    const pid = prog.child.pid;
    const c = await signedInClient(prog.base, PASSWORD);
    const token = tokenOf(await (await c.get('/employees/new')).text());
    assert.ok(token, 'the new employee page carries its form token');
    await new Promise((r) => setTimeout(r, 1000));
    const started = megabytes(pid, 'VmRSS');

    // Ten rounds of eight posts of 19,990 names (about 180 KB each) to the new employee page.
    const names = Array.from({ length: 19990 }, () => 'n=abcdef').join('&');
    const body = `csrf_token=${token}&${names}`;
    assert.ok(body.length < 256 * 1024);
    // A post the program asks to send again (503 with Retry-After: every body place still held by
    // the last burst's connections on a loaded machine) is sent again, as a browser's user would.
    const post = async () => {
      for (let tries = 0; ; tries += 1) {
        const a = await c.post('/employees/new', body);
        if (a.status !== 503 || tries === 5) return a;
        await new Promise((r) => setTimeout(r, 200));
      }
    };
    for (let round = 0; round < 10; round += 1) {
      const burst = await Promise.all(Array.from({ length: 8 }, post));
      for (const a of burst) assert.ok(a.status < 500, `answered ${a.status}`);
    }
    const busy = megabytes(pid, 'VmRSS');
    const idle = await settled(pid);
    console.log(`[ forms below the large body ] VmRSS ${started.toFixed(0)} MB at the start, ${busy.toFixed(0)} MB after the bursts, ${idle.toFixed(0)} MB once idle (VmHWM ${megabytes(pid, 'VmHWM').toFixed(0)} MB)`);
    assert.ok(idle < started + 40, `the program kept ${idle.toFixed(0)} MB, from ${started.toFixed(0)} MB at the start`);
  } finally {
    await prog.stop();
    prog.cleanup();
  }
});
