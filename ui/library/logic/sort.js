// Sort modes of the sound view and the menu / column-head rules.

import { durOf } from './items.js';
import { sortInSlices } from '../../lib/slices.js';

export const SORT_MODES = Object.freeze({
  rec: { label: 'Рекомендуемые', dirs: ['Чаще и недавно используемые — выше'], def: 1 },
  name: { label: 'Название', dirs: ['А → Я', 'Я → А'], def: 1 },
  added: { label: 'Дата добавления', dirs: ['Сначала старые', 'Сначала новые'], def: -1 },
  pop: { label: 'Популярные', dirs: ['Реже используемые — выше', 'Чаще используемые — выше'], def: -1 },
  dur: { label: 'Длительность', dirs: ['Сначала короткие', 'Сначала длинные'], def: 1 },
  bpm: { label: 'Темп', dirs: ['Сначала медленные', 'Сначала быстрые'], def: 1 },
});

export function sortKey(section) {
  return `zv_sort_${section}`;
}

export function offeredModes(section, aiOn) {
  return Object.keys(SORT_MODES).filter((m) => (m !== 'rec' || aiOn) && (m !== 'bpm' || section === 'music'));
}

export function defaultMode(aiOn) {
  return aiOn ? 'rec' : 'name';
}

// The stored sort in usable form: a mode not offered falls back to the default.
export function readSort(stored, section, aiOn) {
  const modes = offeredModes(section, aiOn);
  if (stored && modes.includes(stored.m) && (stored.d === 1 || stored.d === -1)) return { m: stored.m, d: stored.m === 'rec' ? 1 : stored.d };
  const m = defaultMode(aiOn);
  return { m, d: SORT_MODES[m].def };
}

// Choosing a mode in the menu: its default direction; the current mode again (not rec) reverses.
export function menuPick(current, mode) {
  if (current.m === mode && mode !== 'rec') return { m: mode, d: -current.d };
  return { m: mode, d: SORT_MODES[mode].def };
}

// A click on a column head: another mode -> its default direction; the same in its default
// direction -> reversed; the same reversed -> the default mode.
export function headClick(current, mode, aiOn) {
  if (current.m !== mode) return { m: mode, d: SORT_MODES[mode].def };
  if (current.d === SORT_MODES[mode].def && mode !== 'rec') return { m: mode, d: -current.d };
  const m = defaultMode(aiOn);
  return { m, d: SORT_MODES[m].def };
}

const collator = new Intl.Collator('ru', { numeric: true, sensitivity: 'base' });

// Names made only of Latin letters, digits, spaces and common punctuation (most file names) are
// compared without the collator, in its order: each such character is one element of the
// collator's own rank (read from it once; a letter and its capital are equal), a run of digits is
// one element ordered by its value (leading zeros do not count) between the punctuation and the
// letters, and a name that ends first comes first. Other names go to the collator.
// Sorting 100,000 names by the collator takes a large share of the first rows.
const PLAIN_MARKS = " _-,;:!?.'()[]&#+";
const PLAIN_LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
const DIGIT = 0xffff; // the rank of a digit in `plainRank`: runs of digits are compared apart
let plainRank = null; // character code (< 128) -> rank; 0 outside the plain characters

function plainRanks() {
  if (plainRank) return plainRank;
  const table = new Uint16Array(128);
  const chars = [...PLAIN_MARKS, ...PLAIN_LETTERS].sort(collator.compare);
  let rank = 0;
  chars.forEach((ch, i) => {
    if (i === 0 || collator.compare(chars[i - 1], ch) !== 0) rank += 1;
    table[ch.charCodeAt(0)] = rank;
  });
  for (let d = 0; d <= 9; d++) table[48 + d] = DIGIT;
  // The rule holds only while every mark comes before the digits and every letter after them.
  const fits = [...PLAIN_MARKS].every((m) => collator.compare(m, '0') < 0) && [...PLAIN_LETTERS].every((l) => collator.compare('9', l) < 0) &&
    [...PLAIN_MARKS].every((m) => [...PLAIN_LETTERS].every((l) => table[m.charCodeAt(0)] < table[l.charCodeAt(0)]));
  if (!fits) table.fill(0);
  letterRank = table['a'.charCodeAt(0)];
  plainRank = table;
  return table;
}

// Whether a name is made only of the plain characters (digit runs of at most 200 digits).
export function isPlainName(name) {
  const table = plainRanks();
  let run = 0;
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i);
    if (c >= 128 || table[c] === 0) return false;
    run = table[c] === DIGIT ? run + 1 : 0;
    if (run > 200) return false;
  }
  return true;
}

// The collator's order (its sign) of two plain names.
export function comparePlain(a, b) {
  const table = plainRanks();
  // The common start is passed at once, less a run of digits it ends inside of.
  const n = Math.min(a.length, b.length);
  let i = 0;
  while (i < n && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  if ((i < a.length && table[a.charCodeAt(i)] === DIGIT) || (i < b.length && table[b.charCodeAt(i)] === DIGIT)) {
    while (i > 0 && table[a.charCodeAt(i - 1)] === DIGIT) i--;
  }
  let j = i;
  while (i < a.length && j < b.length) {
    const ra = table[a.charCodeAt(i)];
    const rb = table[b.charCodeAt(j)];
    if (ra === DIGIT && rb === DIGIT) {
      let ea = i;
      while (ea < a.length && table[a.charCodeAt(ea)] === DIGIT) ea++;
      let eb = j;
      while (eb < b.length && table[b.charCodeAt(eb)] === DIGIT) eb++;
      while (i < ea && a.charCodeAt(i) === 48) i++;
      while (j < eb && b.charCodeAt(j) === 48) j++;
      if (ea - i !== eb - j) return ea - i < eb - j ? -1 : 1;
      for (; i < ea; i++, j++) {
        const d = a.charCodeAt(i) - b.charCodeAt(j);
        if (d !== 0) return d < 0 ? -1 : 1;
      }
      continue;
    }
    if (ra !== rb) {
      // A digit stands between the marks and the letters.
      const ka = ra === DIGIT ? 2 : ra < letterRank ? 1 : 3;
      const kb = rb === DIGIT ? 2 : rb < letterRank ? 1 : 3;
      if (ka !== kb) return ka < kb ? -1 : 1;
      return ra < rb ? -1 : 1;
    }
    i++;
    j++;
  }
  if (i < a.length) return 1;
  if (j < b.length) return -1;
  return 0;
}

let letterRank = 0; // the rank of the first letter: the marks rank below it

// The collator's order of two names, without it when both are plain.
function compareNames(A, B) {
  return A.plain && B.plain ? comparePlain(A.name, B.name) : collator.compare(A.name, B.name);
}

function valueOf(item, m) {
  if (m === 'added') return Number.isFinite(item.added) && item.added > 0 ? item.added : null;
  if (m === 'dur') return durOf(item);
  if (m === 'bpm') {
    const b = item.music?.bpm ?? item.cloud?.bpm;
    return Number.isFinite(b) && b > 0 ? b : null;
  }
  return null;
}

// How a list is put in an order: each item made into what is compared (`keyOf`), the comparison,
// and the item back from it. Every comparison ends with the list order, so ties keep it.
function orderPlan({ m, d }) {
  const pos = (x) => x.idx ?? 0;
  const same = (x) => x;
  if (m === 'rec') return { keyOf: same, cmp: (a, b) => pos(a) - pos(b), itemOf: same };
  if (m === 'name') {
    return {
      keyOf: (x) => {
        const name = x.name;
        return { x, name, plain: typeof name === 'string' && isPlainName(name), at: pos(x) };
      },
      cmp: (A, B) => d * compareNames(A, B) || A.at - B.at,
      itemOf: (k) => k.x,
    };
  }
  if (m === 'pop') {
    return { keyOf: same, cmp: (a, b) => d * ((a.score ?? 0) - (b.score ?? 0)) || (b.last_used ?? 0) - (a.last_used ?? 0) || pos(a) - pos(b), itemOf: same };
  }
  return {
    keyOf: (x) => [x, valueOf(x, m)],
    cmp: (A, B) => {
      const a = A[1];
      const b = B[1];
      if (a === null && b === null) return pos(A[0]) - pos(B[0]);
      if (a === null) return 1;
      if (b === null) return -1;
      return d * (a - b) || pos(A[0]) - pos(B[0]);
    },
    itemOf: (k) => k[0],
  };
}

// The list in the chosen order; `rec` keeps the native order. Ties keep the list order.
export function sortItems(items, sort) {
  const { keyOf, cmp, itemOf } = orderPlan(sort);
  return items.map(keyOf).sort(cmp).map(itemOf);
}

// sortItems in slices of `slice` (a slicer of ui/lib/slices.js): the same order.
export async function sortItemsInSlices(items, sort, slice) {
  const { keyOf, cmp, itemOf } = orderPlan(sort);
  const keyed = new Array(items.length);
  for (let i = 0; i < items.length; i++) {
    keyed[i] = keyOf(items[i]);
    if ((i & 1023) === 1023 && slice.due()) await slice.pause();
  }
  const sorted = await sortInSlices(keyed, cmp, slice);
  for (let i = 0; i < sorted.length; i++) {
    sorted[i] = itemOf(sorted[i]);
    if ((i & 4095) === 4095 && slice.due()) await slice.pause();
  }
  return sorted;
}

export { collator };
