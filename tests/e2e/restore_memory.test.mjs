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
import { inflateRawSync, crc32 } from 'node:zlib';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, seededData } from './lib/program.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const BACKUP = join(HERE, '..', 'backup', 'data', 'Tallyworth-backup-20261217-220644.zip');
const PASSWORD = 'Cedar-Lantern-Harbor-71';
const OWNER_PASSWORD = 'Quarry-Lantern-Meadow-Fossil-48';
const ENV = { PAYROLL_KDF_LOG_N: '14' };
const PAYLOAD_BYTES = 200 * 1024 * 1024;

function megabytes(pid, name) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${name}:`));
  return Number(line.split(/\s+/)[1]) / 1024;
}

// The members of a zip file, read from its central directory.
function members(zip) {
  let end = zip.length - 22;
  while (end >= 0 && zip.readUInt32LE(end) !== 0x06054b50) end -= 1;
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const out = {};
  for (let i = 0; i < count; i += 1) {
    const method = zip.readUInt16LE(at + 10);
    const packed = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const extra = zip.readUInt16LE(at + 30);
    const comment = zip.readUInt16LE(at + 32);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.subarray(at + 46, at + 46 + nameLength).toString();
    const data = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
    const raw = zip.subarray(data, data + packed);
    out[name] = method === 8 ? inflateRawSync(raw) : raw;
    at += 46 + nameLength + extra + comment;
  }
  return out;
}

// A zip file of the members, each stored unpacked.
function storedZip(entries) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const [name, data] of entries) {
    const nameBytes = Buffer.from(name);
    const head = Buffer.alloc(30);
    head.writeUInt32LE(0x04034b50, 0);
    head.writeUInt16LE(20, 4);
    head.writeUInt32LE(crc32(data), 14);
    head.writeUInt32LE(data.length, 18);
    head.writeUInt32LE(data.length, 22);
    head.writeUInt16LE(nameBytes.length, 26);
    const dir = Buffer.alloc(46);
    dir.writeUInt32LE(0x02014b50, 0);
    dir.writeUInt16LE(20, 4);
    dir.writeUInt16LE(20, 6);
    dir.writeUInt32LE(crc32(data), 16);
    dir.writeUInt32LE(data.length, 20);
    dir.writeUInt32LE(data.length, 24);
    dir.writeUInt16LE(nameBytes.length, 28);
    dir.writeUInt32LE(offset, 42);
    locals.push(head, nameBytes, data);
    central.push(dir, nameBytes);
    offset += 30 + nameBytes.length + data.length;
  }
  const size = central.reduce((n, b) => n + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(size, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...central, end]);
}

// A client of its own: the session cookie it was given, carried on every request.
function client(base) {
  let cookie = '';
  const keep = (res) => {
    for (const c of res.headers.getSetCookie()) {
      if (c.startsWith('ledgerbay_session=')) cookie = c.split(';')[0];
    }
    return res;
  };
  const send = async (path, init = {}) => keep(await fetch(base + path, {
    ...init, redirect: 'manual', headers: { ...(init.headers || {}), Cookie: cookie, Referer: base + path },
  }));
  return { get: (path) => send(path), post: (path, body) => send(path, { method: 'POST', body }) };
}

const tokenOf = (html) => /name="csrf_token" value="([^"]+)"/.exec(html)?.[1] ?? '';

// The real backup with a payload of PAYLOAD_BYTES its manifest vouches for, as a file's bytes.
function largeBackup() {
  const parts = members(readFileSync(BACKUP));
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
    const c = client(prog.base);
    const login = await (await c.get('/login')).text();
    const signedIn = await c.post('/login', new URLSearchParams({ csrf_token: tokenOf(login), password: OWNER_PASSWORD }));
    assert.equal(signedIn.status, 302);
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
