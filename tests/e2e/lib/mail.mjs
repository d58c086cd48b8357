// The tests' loopback mail server (aiosmtpd), each message kept as JSON in its folder.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './program.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));

export async function startMailServer() {
  const folder = mkdtempSync(join(tmpdir(), 'tw-e2e-smtp-'));
  const proc = spawn('/usr/bin/python3', [join(HERE, '..', '..', 'support', 'smtp_server.py'), '--folder', folder],
    { stdio: 'ignore' });
  const port = await waitFor(() => existsSync(join(folder, 'port'))
    && Number(readFileSync(join(folder, 'port'), 'utf8')));
  return {
    port,
    mails: () => readdirSync(folder).filter((n) => n.endsWith('.json')).sort()
      .map((n) => JSON.parse(readFileSync(join(folder, n), 'utf8'))),
    stop: () => { proc.kill('SIGTERM'); rmSync(folder, { recursive: true, force: true }); },
  };
}
