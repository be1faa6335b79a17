// The meaning search's answers turned into the list's items, and the line that tells how the
// query was understood. No DOM here.

import { KIND_LABELS } from '../../lib/zv-text-data.js';

// The items named by the answer's [path, score] pairs that score at least `min`, in the answer's
// order, each once.
export function meaningItems(answer, items, min) {
  const rows = Array.isArray(answer?.items) ? answer.items : [];
  const byPath = new Map(items.map((x) => [x.path, x]));
  const out = [];
  const taken = new Set();
  for (const row of rows) {
    if (!Array.isArray(row) || typeof row[0] !== 'string' || !(Number(row[1]) >= min)) continue;
    const item = byPath.get(row[0]);
    if (item && !taken.has(item)) {
      taken.add(item);
      out.push(item);
    }
  }
  return out;
}

const LENGTHS = { short: 'короткие', long: 'длинные' };

// "Понял как: …" from the text search's own explanation and the service's expansion (`qxd`): the
// kind's Russian word when the query does not say it already, and the length; each said once.
export function understood(textLine, qxd, query) {
  const parts = textLine ? textLine.replace(/^Понял как: /, '').split(' · ') : [];
  const q = String(query ?? '').toLowerCase().replaceAll('ё', 'е');
  const add = (word) => {
    if (word && !parts.includes(word)) parts.push(word);
  };
  if (qxd && typeof qxd === 'object') {
    const kind = KIND_LABELS[qxd.kind];
    if (kind && !q.includes(kind.toLowerCase())) add(kind);
    add(LENGTHS[qxd.len]);
  }
  return parts.length ? 'Понял как: ' + parts.join(' · ') : '';
}

// Two result lists taken in turn (a, b, a, b …), each item once.
export function alternate(a, b) {
  const out = [];
  const taken = new Set();
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    for (const x of [a[i], b[i]]) {
      if (x && !taken.has(x)) {
        taken.add(x);
        out.push(x);
      }
    }
  }
  return out;
}
