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

// Today as YYYY-MM-DD on this process's clock (the walks run in the company's zone).
export function todayIso() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// Whether the Dashboard asks "Did you pay employees this year before Tallyworth?" on `today` of
// a company not yet answering it whose first finished payroll (none: null) was paid on
// `firstPaid`: never from January 1 to 15, nor once the program paid someone before January 16
// of today's year (the year began in the program).
export function priorQuestionAsked(today, firstPaid = null) {
  const sixteenth = `${today.slice(0, 4)}-01-16`;
  return today >= sixteenth && (firstPaid === null || firstPaid >= sixteenth);
}
