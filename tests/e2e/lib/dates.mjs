// Dates as the walks need them: days counted on from a YYYY-MM-DD, and a date as the pages
// write it.

// The date `days` after `first` (YYYY-MM-DD); negative counts go back.
export function dayAfter(first, days) {
  const t = new Date(`${first}T00:00:00Z`);
  t.setUTCDate(t.getUTCDate() + days);
  return t.toISOString().slice(0, 10);
}

// "12/29/2026" for 2026-12-29, as the pages write a date.
export function us(iso) {
  const [y, m, d] = iso.split('-');
  return `${m}/${d}/${y}`;
}

// The walks' clock: the moment of TW_TEST_CLOCK ("YYYY-MM-DDTHH:MM:SS", local time, as the
// program reads it), running on with the real time from when it was set; without it, the real
// clock. The seeding program and the program a walk starts read the same variable, so the three
// agree on the day.
let clockSetAt = Date.now();

// Starts the walks' clock, the seeding's and the program's at `moment` (local time), for a walk
// whose pages depend on the day; call it before anything is seeded or started.
export function onDay(moment) {
  if (Number.isNaN(Date.parse(moment))) throw new Error(`not a moment: ${moment}`);
  process.env.TW_TEST_CLOCK = moment;
  clockSetAt = Date.now();
}

// Now on the walks' clock, as a Date.
export function clockNow() {
  const moment = process.env.TW_TEST_CLOCK;
  if (!moment) return new Date();
  const start = Date.parse(moment);
  if (Number.isNaN(start)) throw new Error(`TW_TEST_CLOCK is not a moment: ${moment}`);
  return new Date(start + (Date.now() - clockSetAt));
}

// The environment that starts a program on the walks' clock as it reads now (nothing without
// TW_TEST_CLOCK), so a program started or restarted later in a walk never goes back in time.
export function clockEnv() {
  if (!process.env.TW_TEST_CLOCK) return {};
  const d = clockNow();
  const two = (n) => String(n).padStart(2, '0');
  return { TW_TEST_CLOCK: `${isoOf(d)}T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}` };
}

// A Date as YYYY-MM-DD in this process's zone (the walks run in the company's zone).
export function isoOf(d) {
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// Today as YYYY-MM-DD on the walks' clock.
export function todayIso() {
  return isoOf(clockNow());
}

// Whether the Dashboard asks "Did you pay employees this year before Tallyworth?" on `today` of
// a company not yet answering it whose first finished payroll (none: null) was paid on
// `firstPaid`: never from January 1 to 15, nor once the program paid someone before January 16
// of today's year (the year began in the program).
export function priorQuestionAsked(today, firstPaid = null) {
  const sixteenth = `${today.slice(0, 4)}-01-16`;
  return today >= sixteenth && (firstPaid === null || firstPaid >= sixteenth);
}
