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

let letterRank = 0; // the rank of the first letter: the marks rank below it

// The names of one sort made ready to compare, side by side: each plain name coded once as a row
// of numbers (in one shared array) whose plain order, number by number, is the collator's order of
// the names (the rule above), so that a sort compares rows of numbers rather than names. Each element of a name is
// coded apart: a mark as its rank (below the letters' ranks), a digit run as the rank of the first
// letter, then the run's length without its leading zeros, then those digits, and a letter as its
// rank and one. No coded element is the start of another, so a name that ends first comes first
// and two rows are equal exactly where the collator finds the names equal. Any other name is
// compared by the collator.
export class NameKeys {
  constructor(n = 0) {
    this.names = [];
    this.units = new Uint16Array(Math.max(256, n * 24));
    this.start = [0];
    this.plain = [];
  }

  get length() {
    return this.names.length;
  }

  // Adds a name (as the collator reads it: a text); returns its number.
  add(name) {
    const text = typeof name === 'string' ? name : String(name);
    const k = this.names.length;
    this.names.push(text);
    const from = this.start[k];
    // A row is at most two numbers a character and one more.
    if (from + text.length * 2 + 1 > this.units.length) {
      const grown = new Uint16Array(Math.max(this.units.length * 2, from + text.length * 2 + 1));
      grown.set(this.units.subarray(0, from));
      this.units = grown;
    }
    const end = codeName(text, this.units, from);
    this.plain.push(end >= 0);
    this.start.push(end >= 0 ? end : from);
    return k;
  }

  // The collator's order (its sign) of names number i and j.
  compare(i, j) {
    if (!this.plain[i] || !this.plain[j]) return collator.compare(this.names[i], this.names[j]);
    const u = this.units;
    let a = this.start[i];
    let b = this.start[j];
    const ea = this.start[i + 1];
    const eb = this.start[j + 1];
    for (; a < ea && b < eb; a++, b++) {
      const d = u[a] - u[b];
      if (d !== 0) return d < 0 ? -1 : 1;
    }
    if (a < ea) return 1;
    if (b < eb) return -1;
    return 0;
  }
}

// A name's row (see NameKeys) written into `out` from `at`; returns where it ends, or -1 when the
// name is not plain (a character outside the plain ones, or a run of more than 200 digits).
function codeName(name, out, at) {
  const table = plainRanks();
  let k = at;
  for (let i = 0; i < name.length;) {
    const c = name.charCodeAt(i);
    const r = c < 128 ? table[c] : 0;
    if (r === 0) return -1;
    if (r !== DIGIT) {
      out[k++] = r < letterRank ? r : r + 1;
      i++;
      continue;
    }
    let end = i;
    while (end < name.length && table[name.charCodeAt(end)] === DIGIT) end++;
    if (end - i > 200) return -1;
    while (i < end && name.charCodeAt(i) === 48) i++;
    out[k++] = letterRank;
    out[k++] = end - i;
    for (; i < end; i++) out[k++] = name.charCodeAt(i);
  }
  return k;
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

// How the list `items` is put in an order: each item (with its place i in the list) made into
// what is compared (`keyOf`), the comparison, and the item back from it. Every comparison ends
// with the list order, so ties keep it.
function orderPlan({ m, d }, items) {
  const pos = (x) => x.idx ?? 0;
  const same = (x) => x;
  if (m === 'rec') return { keyOf: same, cmp: (a, b) => pos(a) - pos(b), itemOf: same };
  if (m === 'name') {
    const keys = new NameKeys(items.length);
    const at = new Float64Array(items.length);
    return {
      keyOf: (x, i) => {
        keys.add(x.name);
        at[i] = pos(x);
        return i;
      },
      cmp: (p, q) => d * keys.compare(p, q) || at[p] - at[q],
      itemOf: (i) => items[i],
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
  const { keyOf, cmp, itemOf } = orderPlan(sort, items);
  return items.map(keyOf).sort(cmp).map(itemOf);
}

// sortItems in slices of `slice` (a slicer of ui/lib/slices.js): the same order.
export async function sortItemsInSlices(items, sort, slice) {
  const { keyOf, cmp, itemOf } = orderPlan(sort, items);
  const keyed = new Array(items.length);
  for (let i = 0; i < items.length; i++) {
    keyed[i] = keyOf(items[i], i);
    if ((i & 1023) === 1023 && slice.due()) await slice.pause();
  }
  const sorted = await sortInSlices(keyed, cmp, slice);
  for (let i = 0; i < sorted.length; i++) {
    sorted[i] = itemOf(sorted[i]);
    if ((i & 4095) === 4095 && slice.due()) await slice.pause();
  }
  return sorted;
}

// The positions of `names` (texts) in their name order in direction `d`, ties by `at` (the items'
// list places, an Int32Array) and then by position: the order sortItems gives the items they are
// of. The sort worker's work.
export function nameOrder(names, at, d) {
  const n = names.length;
  const keys = new NameKeys(n);
  const positions = new Array(n);
  for (let i = 0; i < n; i++) {
    keys.add(names[i]);
    positions[i] = i;
  }
  positions.sort((p, q) => d * keys.compare(p, q) || at[p] - at[q] || p - q);
  return Int32Array.from(positions);
}

// A few sorts of made-up names, so that the code of nameOrder is compiled for speed before a long
// list comes (the sort worker runs them as it starts).
export function warmNameOrder() {
  const words = ['Whoosh', 'boom', 'Hit_', 'ёж', 'a-b', 'Riser (long)', 'click'];
  const names = Array.from({ length: 4000 }, (_, i) => `${words[i % words.length]} ${String((i * 7919) % 4000).padStart(i % 3, '0')}`);
  const at = Int32Array.from(names.keys());
  for (const d of [1, -1, 1]) nameOrder(names, at, d);
}

// The name sort off the page's main thread: a module worker (sort-worker.js) is sent the names and
// list places and answers the order, which is applied here. The worker is found by its absolute
// address, as the page serves it.
export const SORT_WORKER_URL = '/library/sort-worker.js';
// How long an order is waited for before the list is sorted here after all (the worker is then
// given up): a worker that started but never answers must not keep the rows away.
const ORDER_WAIT_MS = 10_000;

let sorter; // undefined: not started yet; null: none to use; else {worker, pending: id -> done, next}

// Starts the sort worker (once; `make` replaces the one there is, for tests). Without Worker, or
// when making one fails, sorting stays on the main thread.
export function startSortWorker(make = null) {
  if (sorter !== undefined && !make) return;
  if (sorter) giveUp(sorter);
  sorter = null;
  if (!make && typeof Worker !== 'function') return;
  let worker;
  try {
    worker = make ? make() : new Worker(SORT_WORKER_URL, { type: 'module' });
  } catch {
    return;
  }
  const s = { worker, pending: new Map(), next: 1 };
  worker.onerror = (e) => {
    e?.preventDefault?.();
    giveUp(s);
  };
  worker.onmessageerror = () => giveUp(s);
  worker.onmessage = (e) => {
    const id = e?.data?.id;
    const done = s.pending.get(id);
    // An answer nobody waits for (given up on, or from a worker's confusion) is dropped.
    if (!done) return;
    s.pending.delete(id);
    done(e.data.order);
  };
  sorter = s;
}

// A worker that failed is not asked again; who waits for it sorts on the main thread.
function giveUp(s) {
  if (sorter === s) sorter = null;
  try {
    s.worker.terminate();
  } catch {}
  const waiting = [...s.pending.values()];
  s.pending.clear();
  for (const done of waiting) done(null);
}

// The worker's order of the names in `text` (see nameOrder and sort-worker.js), or null when there
// is no worker or it failed.
function orderAway(text, lengths, at, d) {
  const s = sorter;
  if (!s) return Promise.resolve(null);
  const id = s.next++;
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      if (s.pending.has(id)) giveUp(s);
    }, ORDER_WAIT_MS);
    s.pending.set(id, (order) => {
      clearTimeout(timer);
      resolve(order);
    });
    try {
      s.worker.postMessage({ id, text, lengths, at, d }, [lengths.buffer, at.buffer]);
    } catch {
      giveUp(s);
    }
  });
}

// Whether `order` is an order of n positions: each of 0..n-1 once.
function isOrder(order, n) {
  if (!(order instanceof Int32Array) || order.length !== n) return false;
  const seen = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    const p = order[i];
    if (!(p >= 0 && p < n) || seen[p]) return false;
    seen[p] = 1;
  }
  return true;
}

// Lists shorter than this are sorted here: their sort takes a few milliseconds, less than handing
// it over (and than waiting for a worker that is still starting with the page).
export const OFF_THREAD_MIN = 2000;

// sortItemsInSlices, with the name sort of a long list made by the sort worker: the same order.
// Other sorts, short lists and a name sort the worker cannot make (none, it failed, or its answer
// is not an order of the list) are made here in slices of `slice`.
export async function sortItemsOffThread(items, sort, slice) {
  if (sort.m === 'name' && items.length >= OFF_THREAD_MIN) startSortWorker();
  if (sort.m === 'name' && items.length >= OFF_THREAD_MIN && sorter && (sort.d === 1 || sort.d === -1)) {
    const n = items.length;
    // The names go as one text (one copy rather than one per name) with their lengths.
    const names = new Array(n);
    const lengths = new Int32Array(n);
    const at = new Int32Array(n);
    let fits = true;
    for (let i = 0; i < n; i++) {
      const x = items[i];
      const name = typeof x.name === 'string' ? x.name : String(x.name);
      names[i] = name;
      lengths[i] = name.length;
      const p = x.idx ?? 0;
      at[i] = p;
      if (at[i] !== p) fits = false; // a place an Int32Array does not hold as it is
    }
    if (fits) {
      const asked = sorter;
      const order = await orderAway(names.join(''), lengths, at, sort.d);
      if (isOrder(order, n)) {
        const sorted = new Array(n);
        for (let i = 0; i < n; i++) sorted[i] = items[order[i]];
        // What the caller does with the order (the first rows) comes in a task of its own.
        if (slice.due()) await slice.pause();
        return sorted;
      }
      // A worker that answers no order of the list is not asked again.
      if (sorter === asked) giveUp(asked);
    }
  }
  return sortItemsInSlices(items, sort, slice);
}

export { collator };
