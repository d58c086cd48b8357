// A client of the program without a browser, for walks that measure the program itself: its own
// session cookie carried on every request, and the program's memory as the system counts it.
import { readFileSync } from 'node:fs';

// Megabytes of a line of the process's status ("VmRSS", "VmHWM").
export function megabytes(pid, name) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${name}:`));
  return Number(line.split(/\s+/)[1]) / 1024;
}

// The form token a page carries.
export const tokenOf = (html) => /name="csrf_token" value="([^"]+)"/.exec(html)?.[1] ?? '';

// A client of its own: the session cookie it was given, carried on every request. A body given
// as text is posted as a form's fields.
export function client(base) {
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
  return {
    get: (path) => send(path),
    post: (path, body) => send(path, {
      method: 'POST',
      body,
      headers: typeof body === 'string' ? { 'Content-Type': 'application/x-www-form-urlencoded' } : {},
    }),
  };
}

// A client of its own signed in with the password; throws when the sign-in is not taken.
export async function signedInClient(base, password) {
  const c = client(base);
  const login = await (await c.get('/login')).text();
  const signedIn = await c.post('/login', new URLSearchParams({ csrf_token: tokenOf(login), password }));
  if (signedIn.status !== 302) throw new Error(`The sign-in answered ${signedIn.status}.`);
  return c;
}
