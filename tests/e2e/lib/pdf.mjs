// A PDF the program made, kept beside the screenshots with a PNG of each page (to be looked at)
// and checked that no word is printed over another: each page's words and their boxes as
// poppler's pdftotext reads them back. See-through marks set at a slant (the draft mark of
// checks) are left out (-nodiag); lines and boxes drawn on a form are no words.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS } from './program.mjs';

function attribute(tag, name) {
  const at = tag.indexOf(` ${name}="`);
  return at < 0 ? 0 : Number.parseFloat(tag.slice(at + name.length + 3));
}

function unescaped(s) {
  return s.replace(/&(amp|lt|gt|quot|apos);/g,
    (_, e) => ({ amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" }[e]));
}

// Every word of the PDF file at `path`: { page, xMin, yMin, xMax, yMax, text }.
export function pdfWords(path) {
  const html = execFileSync('pdftotext', ['-q', '-nodiag', '-bbox', path, '-'], {
    encoding: 'latin1',
    // A long document's word boxes run to many megabytes.
    maxBuffer: 1 << 28,
  });
  const words = [];
  let page = 0;
  const tags = /<(page|word)\b[^>]*>/g;
  for (let m = tags.exec(html); m; m = tags.exec(html)) {
    if (m[1] === 'page') {
      page += 1;
      continue;
    }
    const end = html.indexOf('</word>', tags.lastIndex);
    words.push({ page, xMin: attribute(m[0], 'xMin'), yMin: attribute(m[0], 'yMin'),
      xMax: attribute(m[0], 'xMax'), yMax: attribute(m[0], 'yMax'),
      text: unescaped(html.slice(tags.lastIndex, end)) });
    tags.lastIndex = end + 7;
  }
  return words;
}

// The pairs of words of one page whose boxes cross by more than `tolerance` points both ways,
// as lines of text; empty when nothing overlaps.
export function pdfOverlaps(path, tolerance = 0.5) {
  const words = pdfWords(path);
  const out = [];
  const box = (w) => `(x ${w.xMin.toFixed(1)}-${w.xMax.toFixed(1)}, y ${w.yMin.toFixed(1)}-${w.yMax.toFixed(1)})`;
  for (let i = 0; i < words.length; i += 1)
    for (let j = i + 1; j < words.length && words[j].page === words[i].page; j += 1) {
      const a = words[i];
      const b = words[j];
      const across = Math.min(a.xMax, b.xMax) - Math.max(a.xMin, b.xMin);
      const down = Math.min(a.yMax, b.yMax) - Math.max(a.yMin, b.yMin);
      if (across > tolerance && down > tolerance)
        out.push(`page ${a.page}: '${a.text}' ${box(a)} over '${b.text}' ${box(b)}`);
    }
  return out;
}

// Keeps the PDF `bytes` as ARTIFACTS/<name>.pdf with ARTIFACTS/<name>-<page>.png for each page
// (up to `lastPage` when given), and answers the words printed over another (none for a good
// PDF).
export function keepPdf(bytes, name, lastPage = undefined) {
  if (!existsSync(ARTIFACTS)) mkdirSync(ARTIFACTS, { recursive: true });
  const path = join(ARTIFACTS, `${name}.pdf`);
  writeFileSync(path, bytes);
  const upTo = lastPage === undefined ? [] : ['-l', String(lastPage)];
  execFileSync('pdftoppm', ['-png', '-r', '100', ...upTo, path, join(ARTIFACTS, name)]);
  return pdfOverlaps(path);
}
