// The optimised program's own memory (VmRSS and VmHWM of its process) while large backups are
// uploaded: to the Welcome page's restore, signed out, four at once, and to the Backup page's,
// signed in, then confirmed. Each is read from the disk a part at a time, so none takes the
// program past about 300 MB, and a damaged one is refused with its sentence. The backup is a
// real one whose payload was replaced by 200 MB that its manifest vouches for, stored unpacked,
// as a crafted file would be.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes, createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, seededData } from './lib/program.mjs';
import { client, megabytes, signedInClient, tokenOf } from './lib/own_client.mjs';
import { storedZip, zipMembers } from './lib/zip.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const BACKUP = join(HERE, '..', 'backup', 'data', 'Tallyworth-backup-20261217-220644.zip');
const PASSWORD = 'Cedar-Lantern-Harbor-71';
const OWNER_PASSWORD = 'Quarry-Lantern-Meadow-Fossil-48';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const PAYLOAD_BYTES = 200 * 1024 * 1024;

// The real backup with a payload of PAYLOAD_BYTES its manifest vouches for, as a file's bytes.
function largeBackup() {
  const parts = zipMembers(readFileSync(BACKUP));
  const payload = randomBytes(PAYLOAD_BYTES);
  const manifest = JSON.parse(parts['manifest.json'].toString());
  manifest.payload_sha256 = createHash('sha256').update(payload).digest('hex');
  manifest.payload_size = payload.length;
  return new Blob([storedZip([['payload.enc', payload], ['manifest.json', Buffer.from(JSON.stringify(manifest))]])]);
}
const NAME = 'Tallyworth-backup-20261217-220644.zip';

test('large backups uploaded to the Welcome page are read a part at a time', { timeout: 280000 }, async () => {
  const upload = largeBackup();
  const prog = await startProgram();
  try {
    const pid = prog.child.pid;
    const clients = [];
    for (let i = 0; i < 4; i += 1) {
      const c = client(prog.base);
      const agreement = await (await c.get('/agreement')).text();
      const agreed = await c.post('/agreement', new URLSearchParams({ csrf_token: tokenOf(agreement), agree: 'yes' }));
      assert.equal(agreed.status, 302);
      c.token = tokenOf(await (await c.get('/setup')).text());
      assert.ok(c.token, 'the Welcome page carries its form token');
      clients.push(c);
    }
    await new Promise((r) => setTimeout(r, 1000));
    const started = megabytes(pid, 'VmRSS');

    const post = (c) => {
      const form = new FormData();
      form.append('csrf_token', c.token);
      form.append('backup_password', PASSWORD);
      form.append('file', upload, NAME);
      return c.post('/setup/restore', form);
    };
    const first = await post(clients[0]);
    assert.equal(first.status, 302);
    const one = megabytes(pid, 'VmHWM');
    const answers = await Promise.all(clients.map(post));
    for (const a of answers) assert.equal(a.status, 302);
    const four = megabytes(pid, 'VmHWM');
    const pages = await Promise.all(clients.map(async (c) => (await c.get('/setup')).text()));
    console.log(`[ restore upload ] VmRSS ${started.toFixed(0)} MB at the start, VmHWM ${one.toFixed(0)} MB after one upload of 200 MB, ${four.toFixed(0)} MB after four at once, VmRSS ${megabytes(pid, 'VmRSS').toFixed(0)} MB after`);
    for (const page of pages) assert.match(page, /Checksum mismatch: the backup file is damaged\./);
    assert.ok(one < started + 100, `one upload took the program from ${started.toFixed(0)} MB to ${one.toFixed(0)} MB`);
    assert.ok(four < 300, `four uploads at once took the program from ${started.toFixed(0)} MB to ${four.toFixed(0)} MB`);
  } finally {
    await prog.stop();
    prog.cleanup();
  }
});

test('a large backup uploaded on the Backup page and confirmed is read a part at a time', { timeout: 280000 }, async () => {
  const upload = largeBackup();
  const { dataDir } = seededData('tw-e2e-restore-memory-', OWNER_PASSWORD, ENV);
  const prog = await startProgram({ dataDir, env: ENV });
  try {
    const pid = prog.child.pid;
    const c = await signedInClient(prog.base, OWNER_PASSWORD);
    const token = tokenOf(await (await c.get('/backup/')).text());
    assert.ok(token, 'the Backup page carries its form token');
    await new Promise((r) => setTimeout(r, 1000));
    const started = megabytes(pid, 'VmRSS');

    const form = new FormData();
    form.append('csrf_token', token);
    form.append('file', upload, NAME);
    const asked = await c.post('/backup/restore', form);
    assert.equal(asked.status, 200);
    const confirmation = await asked.text();
    const staged = /name="token" value="([^"]+)"/.exec(confirmation)?.[1];
    assert.ok(staged, 'the confirmation names the staged upload');
    assert.match(confirmation, /200\.0 MB/);
    const uploaded = megabytes(pid, 'VmHWM');

    const confirmed = await c.post('/backup/restore/confirm', new URLSearchParams({
      csrf_token: tokenOf(confirmation) || token, token: staged, confirm: '1',
      current_password: OWNER_PASSWORD, backup_password: PASSWORD,
    }));
    assert.equal(confirmed.status, 302);
    const page = await (await c.get(new URL(confirmed.headers.get('location'), prog.base).pathname)).text();
    const peak = megabytes(pid, 'VmHWM');
    console.log(`[ restore on the Backup page ] VmRSS ${started.toFixed(0)} MB at the start, VmHWM ${uploaded.toFixed(0)} MB after the upload of 200 MB, ${peak.toFixed(0)} MB after its confirmation, VmRSS ${megabytes(pid, 'VmRSS').toFixed(0)} MB after`);
    assert.match(page, /Checksum mismatch: the backup file is damaged\./);
    assert.ok(uploaded < started + 100, `the upload took the program from ${started.toFixed(0)} MB to ${uploaded.toFixed(0)} MB`);
    assert.ok(peak < started + 100, `the confirmation took the program from ${started.toFixed(0)} MB to ${peak.toFixed(0)} MB`);
  } finally {
    await prog.stop();
    prog.cleanup();
  }
});
