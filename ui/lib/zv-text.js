// zvText: the text search of the sound and music library, run in the main page over the list it
// already holds (no native call). Used by the sound library view and, through the main page, by
// the quick window. A plain ES module without DOM use; also on `window.zvText` in a page.
//
//   zvText.search(items, meta, query) -> {scores: Map(item -> score), q, swapped}
//   zvText.searchSoon(items, meta, query) -> {result} or {later, cancel}: a long plain scan in slices
//   zvText.nameHas(item, text)        -> the item's name holds the text's words as whole words
//   zvText.dirty(keys?)               -> the list (or, with keys, those items' metadata) changed
//   zvText.prepare(items, meta)       -> builds the index in slices; searches meanwhile scan
//   zvText.passes(item, filters, meta), zvText.fuse(...), zvText.alternate(a, b),
//   zvText.explain(query), zvText.pickLog()  (the sound view's filters, ranking and records)
//
// Items are the page's library entries ({name, orig, raw, key, kind, sub, dir, music, cloud,
// last_used, score, idx}); meta is the library metadata ({tag_associations, folder_associations,
// kind_overrides, ...}).

import { SLICE_MS, nextTask, now } from './slices.js';
import {
  CYRILLIC_KEYS,
  EN_ENDINGS,
  EXCLUDE_WORDS,
  KIND_LABELS,
  LATIN_KEYS,
  LENGTH_WORDS,
  MUSIC_SYNONYMS,
  RU_ENDINGS,
  STOP_WORDS,
} from './zv-text-data.js';

// Field weights.
const W_NAME = 1.0;
const W_KIND = 0.9;
const W_TAGS = 0.8;
const W_MUSIC = 0.7;
const W_PLACE = 0.6;
const W_CLOUD = 0.5;

// Factors of one query word's matches.
const F_EXACT = 3;
const F_STEM = 2.6;
const F_PREFIX = 2.2;
const F_TYPO = 1.6;
const F_INSIDE = 1.2;

// ---------------------------------------------------------------- words

export function norm(text) {
  return String(text ?? '')
    .replace(/(\p{Ll})(\p{Lu})/gu, '$1 $2')
    .toLowerCase()
    .replace(/ё/g, 'е')
    .replace(/(\p{L})(\p{N})/gu, '$1 $2')
    .replace(/(\p{N})(\p{L})/gu, '$1 $2');
}

// Character classes for toks(): 0 neither letter nor digit, 1 lower-case letter, 2 upper-case
// letter, 3 other letter, 4 digit.
const LOWER = /\p{Ll}/u;
const UPPER = /\p{Lu}/u;
const LETTER = /\p{L}/u;
const NUMBER = /\p{N}/u;

function classOf(c, ch) {
  if (c < 0x80) {
    if (c >= 0x61 && c <= 0x7a) return 1;
    if (c >= 0x41 && c <= 0x5a) return 2;
    if (c >= 0x30 && c <= 0x39) return 4;
    return 0;
  }
  if (c >= 0x430 && c <= 0x45f) return 1;
  if (c >= 0x400 && c <= 0x42f) return 2;
  if (LOWER.test(ch)) return 1;
  if (UPPER.test(ch)) return 2;
  if (LETTER.test(ch)) return 3;
  return NUMBER.test(ch) ? 4 : 0;
}

// The words of norm(text): split on everything that is neither a letter nor a digit. One pass
// over the text (the index splits every field of every item); words are lower-cased whole, as
// norm() lower-cases in context (a final sigma), and split again when that made a mark.
const SPLIT = /[^\p{L}\p{N}]+/u;

export function toks(text) {
  const s = String(text ?? '');
  const words = [];
  let word = '';
  let prev = 0;
  let plain = true; // only ASCII and basic Cyrillic in the word
  const flush = () => {
    if (!word) return;
    let w = word.toLowerCase();
    if (w.includes('ё')) w = w.replace(/ё/g, 'е');
    if (plain) words.push(w);
    else for (const part of w.split(SPLIT)) if (part) words.push(part);
    word = '';
    plain = true;
  };
  for (let i = 0; i < s.length; i++) {
    let c = s.charCodeAt(i);
    let ch = s[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
      c = s.codePointAt(i);
      ch = String.fromCodePoint(c);
      if (c > 0xffff) i++;
    }
    const k = classOf(c, ch);
    if (k === 0) {
      flush();
      prev = 0;
      continue;
    }
    if ((prev === 1 && k === 2) || (prev === 4 && k !== 4) || (prev !== 0 && prev !== 4 && k === 4)) flush();
    if (c >= 0x80 && !(c >= 0x400 && c <= 0x45f)) plain = false;
    word += ch;
    prev = k;
  }
  flush();
  return words;
}

const CYRILLIC = /[\u0400-\u04ff]/;

export function stem(word) {
  const endings = CYRILLIC.test(word) ? RU_ENDINGS : EN_ENDINGS;
  for (const end of endings) {
    if (word.endsWith(end)) {
      const cut = word.slice(0, word.length - end.length);
      return cut.length >= 3 ? cut : word;
    }
  }
  return word;
}

// Levenshtein distance when it is at most `max`, else max + 1.
function editDistance(a, b, max) {
  if (Math.abs(a.length - b.length) > max) return max + 1;
  let prev = new Array(b.length + 1);
  let cur = new Array(b.length + 1);
  for (let j = 0; j <= b.length; j++) prev[j] = j;
  for (let i = 1; i <= a.length; i++) {
    cur[0] = i;
    let rowMin = i;
    const ca = a.charCodeAt(i - 1);
    for (let j = 1; j <= b.length; j++) {
      const sub = prev[j - 1] + (ca === b.charCodeAt(j - 1) ? 0 : 1);
      const v = Math.min(sub, prev[j] + 1, cur[j - 1] + 1);
      cur[j] = v;
      if (v < rowMin) rowMin = v;
    }
    if (rowMin > max) return max + 1;
    [prev, cur] = [cur, prev];
  }
  return prev[b.length];
}

// ---------------------------------------------------------------- keyboard layouts

const TO_CYRILLIC = new Map();
const TO_LATIN = new Map();
for (let i = 0; i < LATIN_KEYS.length; i++) {
  TO_CYRILLIC.set(LATIN_KEYS[i], CYRILLIC_KEYS[i]);
  TO_LATIN.set(CYRILLIC_KEYS[i], LATIN_KEYS[i]);
}

// The text typed in the other layout: towards Cyrillic when it has more Latin letters than
// Cyrillic ones, else towards Latin.
export function swapLayout(text) {
  const lower = String(text ?? '').toLowerCase();
  let latin = 0;
  let cyrillic = 0;
  for (const ch of lower) {
    if (ch >= 'a' && ch <= 'z') latin++;
    else if (CYRILLIC.test(ch)) cyrillic++;
  }
  const map = latin > cyrillic ? TO_CYRILLIC : TO_LATIN;
  let out = '';
  for (const ch of lower) out += map.get(ch) ?? ch;
  return out;
}

// ---------------------------------------------------------------- the index

function listOf(v) {
  if (Array.isArray(v)) return v.map(String);
  if (typeof v === 'string') return v.split(',').map((s) => s.trim()).filter(Boolean);
  return [];
}

function compact(word) {
  return String(word).toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '');
}

const SYNONYMS = new Map(Object.entries(MUSIC_SYNONYMS).map(([k, v]) => [compact(k), v]));

function withSynonyms(words) {
  return words.map((w) => {
    const ru = SYNONYMS.get(compact(w));
    return ru ? `${w} ${ru}` : w;
  });
}

// The kind the view shows: a kind set by hand wins over the analysed one ("none": no kind).
export function kindOf(item, meta) {
  const set = meta?.kind_overrides?.[item?.key];
  if (typeof set === 'string' && set !== '') return set === 'none' ? '' : set;
  return typeof item?.kind === 'string' ? item.kind : '';
}

function kindText(kind) {
  if (!kind) return '';
  const ru = KIND_LABELS[kind] ?? '';
  return `${kind} ${kind.charAt(0).toUpperCase()}${kind.slice(1)} ${ru}`;
}

function lastTwoParts(dir) {
  return String(dir ?? '').split(/[\\/]+/).filter(Boolean).slice(-2).join(' ');
}

// The searched texts of one item with their weights.
function fieldsOf(item, meta) {
  const key = item?.key;
  const tags = [...listOf(meta?.tag_associations?.[key]), ...listOf(meta?.folder_associations?.[key])];
  const music = item?.music ?? {};
  const cloud = item?.cloud ?? {};
  return [
    [W_NAME, [item?.name, item?.orig, item?.raw].filter((s) => s != null).join(' ')],
    [W_KIND, kindText(kindOf(item, meta))],
    [W_TAGS, tags.join(' ')],
    [W_MUSIC, withSynonyms([...listOf(music.moods), ...listOf(music.genres), ...listOf(music.instr)]).join(' ')],
    [W_PLACE, `${item?.sub ?? ''} ${lastTwoParts(item?.dir)}`],
    [W_CLOUD, [...listOf(cloud.genres), cloud.descr ?? '', ...listOf(cloud.moods), cloud.en ?? ''].join(' ')],
  ];
}

// The longest stretch of index building between two yields to the page, ms.
export { SLICE_MS };

class Index {
  constructor(items, meta) {
    this.items = items;
    this.meta = meta;
    this.length = items.length;
    // word -> {ids, ws}: the items holding the word (in list order, each once) and its best weight
    this.postings = new Map();
    this.nameLines = new Array(items.length);
    this.itemWords = new Array(items.length); // the words of each item, for re-indexing it
    this.seen = new Map(); // field text -> its words (kinds, places and moods repeat a lot)
    this.next = 0; // the first item not indexed yet
    this.words = null;
    this.stems = null;
    this.ready = false;
    this.hay = null; // the plain scan's texts of the items a build in slices reached
    this.waiting = [];
  }

  wordsOf(n) {
    const item = this.items[n];
    const out = new Map(); // word -> best weight
    const fields = fieldsOf(item, this.meta);
    // The plain scan's text comes with it while a build in slices runs.
    if (this.slicing && !this.ready) (this.hay ??= new Array(this.items.length))[n] = hayText(fields);
    for (const [weight, text] of fields) {
      if (!text) continue;
      let words = this.seen.get(text);
      if (!words) {
        words = toks(text);
        if (this.seen.size < 50000) this.seen.set(text, words);
      }
      for (const w of words) if (!(out.get(w) >= weight)) out.set(w, weight);
    }
    return out;
  }

  // Indexes items from `next` on, until all are or `deadline` passes (checked every 32 items).
  addItems(deadline = Infinity) {
    const items = this.items;
    while (this.next < items.length) {
      const n = this.next++;
      this.nameLines[n] = nameLineOf(items[n]);
      const words = this.wordsOf(n);
      this.itemWords[n] = [...words.keys()];
      for (const [w, weight] of words) {
        let p = this.postings.get(w);
        if (!p) this.postings.set(w, (p = { ids: [], ws: [] }));
        p.ids.push(n);
        p.ws.push(weight);
      }
      if ((n & 31) === 31 && now() > deadline) return false;
    }
    return true;
  }

  // The word list and the stem groups, from `stemAt` on, until done or `deadline` passes.
  addStems(deadline = Infinity) {
    if (!this.words) {
      this.seen = null;
      this.words = [...this.postings.keys()];
      this.stems = new Map(); // stem -> words
      this.stemAt = 0;
    }
    while (this.stemAt < this.words.length) {
      this.addStem(this.words[this.stemAt++]);
      if ((this.stemAt & 255) === 0 && now() > deadline) return false;
    }
    return true;
  }

  finish() {
    this.ready = true;
    this.hay = null;
    for (const resolve of this.waiting.splice(0)) resolve(this);
  }

  addStem(w) {
    const s = stem(w);
    const group = this.stems.get(s);
    if (group) group.push(w);
    else this.stems.set(s, [w]);
  }

  buildAll() {
    this.addItems();
    this.addStems();
    this.finish();
  }

  // Builds in slices of at most SLICE_MS, yielding to the page between them; resolves when ready.
  buildInSlices() {
    if (this.ready) return Promise.resolve(this);
    const done = new Promise((resolve) => this.waiting.push(resolve));
    if (!this.slicing) {
      this.slicing = true;
      const step = () => {
        // A build another one replaced (the list or its metadata changed) stops.
        if (this.ready || cache.get(this.items) !== this) return;
        const deadline = now() + SLICE_MS;
        if (this.addItems(deadline) && this.addStems(deadline)) this.finish();
        else nextTask(step);
      };
      nextTask(step);
    }
    return done;
  }

  // The items of these keys changed (their metadata): their words are indexed again.
  reindex(keys) {
    const wanted = new Set(keys);
    this.hay = null;
    // Items not reached yet by a build in slices get their words when it reaches them.
    for (let n = 0; n < this.next; n++) {
      if (!wanted.has(this.items[n]?.key)) continue;
      for (const w of this.itemWords[n] ?? []) this.dropPosting(w, n);
      this.seen = this.seen ?? new Map();
      const words = this.wordsOf(n);
      this.itemWords[n] = [...words.keys()];
      for (const [w, weight] of words) this.addPosting(w, n, weight);
    }
    if (this.ready) this.seen = null;
  }

  dropPosting(w, n) {
    const p = this.postings.get(w);
    if (!p) return;
    const at = lowerBound(p.ids, n);
    if (p.ids[at] !== n) return;
    p.ids.splice(at, 1);
    p.ws.splice(at, 1);
    if (p.ids.length) return;
    this.postings.delete(w);
    if (!this.words) return;
    const at2 = this.words.indexOf(w);
    this.words.splice(at2, 1);
    if (!this.ready) {
      // The stem groups are being made: a word not reached yet has none.
      if (at2 >= this.stemAt) return;
      this.stemAt -= 1;
    }
    const s = stem(w);
    const group = this.stems.get(s);
    if (group) {
      group.splice(group.indexOf(w), 1);
      if (!group.length) this.stems.delete(s);
    }
  }

  addPosting(w, n, weight) {
    let p = this.postings.get(w);
    if (!p) {
      this.postings.set(w, (p = { ids: [], ws: [] }));
      if (this.words) this.words.push(w); // reached by the stem groups being made, if they are
      if (this.ready) this.addStem(w);
    }
    const at = lowerBound(p.ids, n);
    p.ids.splice(at, 0, n);
    p.ws.splice(at, 0, weight);
  }

  // Best value per item for one query word (Float64Array over the item numbers).
  scoreWord(w, last, strict) {
    const best = new Float64Array(this.items.length);
    const give = (word, factor) => {
      const p = this.postings.get(word);
      if (!p) return;
      for (let i = 0; i < p.ids.length; i++) {
        const v = factor * p.ws[i];
        if (v > best[p.ids[i]]) best[p.ids[i]] = v;
      }
    };
    if (this.postings.has(w)) give(w, F_EXACT);
    const sameStem = this.stems.get(stem(w)) ?? [];
    for (const word of sameStem) if (word !== w) give(word, F_STEM);
    const prefixOk = strict ? w.length >= 3 : w.length >= 3 || last;
    const inside = !strict && w.length >= 4;
    const typos = strict || w.length < 4 ? -1 : w.length >= 8 ? 2 : 1;
    const first = w.charCodeAt(0);
    for (const word of this.words) {
      if (word === w) continue;
      if (word.startsWith(w)) {
        // a refused prefix is a word of at most two letters: too short for the other rules too
        if (prefixOk) give(word, F_PREFIX);
        continue;
      }
      if (inside && word.includes(w)) give(word, F_INSIDE);
      else if (typos > 0 && word.charCodeAt(0) === first && editDistance(word, w, typos) <= typos) give(word, F_TYPO);
    }
    return best;
  }

}

const FIELD_WEIGHTS = [W_NAME, W_KIND, W_TAGS, W_MUSIC, W_PLACE, W_CLOUD];

function hayText(fields) {
  return fields.map(([, text]) => plainLower(text)).join('\u0001');
}

function plainLower(text) {
  const t = String(text ?? '').toLowerCase();
  return t.includes('ё') ? t.replace(/ё/g, 'е') : t;
}

function lowerBound(list, v) {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid] < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const isWordChar = (c) => /[\p{L}\p{N}]/u.test(c);

// Until the index is ready: every query word must stand in the item's texts; a word found at the
// start of a word counts as a prefix, elsewhere as inside a word (words of one letter only at a
// start), with the weight of the first field holding it.
function scan(index, query) {
  const job = scanner(index, query);
  job.step(Infinity);
  return job.scores;
}

// The plain scan as a job: step(deadline) scans on until every item is or `deadline` passes
// (checked every 256 items) and answers whether it is done. The texts the build had made when
// the job started are the ones it uses, so its answer is the one scan() gives at that moment.
function scanner(index, query) {
  const { kept, words } = parseQuery(query);
  const scores = new Map();
  let next = 0;
  const items = index.items;
  if (words.length === 0) return { scores, step: () => true };
  const reached = index.next;
  const hays = index.hay;
  const phrase = kept.join(' ');
  // Items the build has not reached yet are matched by their names alone, with no text made for
  // them: the first keystroke over a list of 100,000 stays short.
  const pattern = (w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/е/g, '[её]');
  const anywhere = words.map((w) => new RegExp(pattern(w), 'iu'));
  const atStart = words.map((w) => new RegExp(`(?:^|[^\\p{L}\\p{N}])${pattern(w)}`, 'iu'));
  const step = (deadline) => {
    const from = next;
    for (; next < items.length; next++) {
      const n = next;
      if (n !== from && (n & 255) === 0 && now() > deadline) return false;
      if (!(n < reached && hays?.[n])) {
        const it = items[n];
        // Each text once: the three are mostly the same, and a word found in none is tried in all.
        const texts = [];
        for (const t of [it?.name, it?.orig, it?.raw]) if (typeof t === 'string' && !texts.includes(t)) texts.push(t);
        let total = 0;
        for (let k = 0; k < words.length; k++) {
          // A word at a start is a word found anywhere: the plainer pattern goes first.
          const found = texts.some((t) => anywhere[k].test(t));
          const factor = !found ? 0 : texts.some((t) => atStart[k].test(t)) ? F_PREFIX : words[k].length >= 2 ? F_INSIDE : 0;
          if (!factor) {
            total = 0;
            break;
          }
          total += factor * W_NAME;
        }
        if (total > 0) {
          const name = plainLower(it.name);
          if (name.startsWith(phrase)) total += 3;
          else if ((' ' + name).includes(' ' + phrase)) total += 2;
          scores.set(it, total);
        }
        continue;
      }
      const hay = hays[n];
      let total = 0;
      for (const w of words) {
        let at = hay.indexOf(w);
        let factor = 0;
        while (at >= 0) {
          const start = at === 0 || !isWordChar(hay[at - 1]);
          if (start) {
            factor = F_PREFIX;
            break;
          }
          if (w.length >= 2 && !factor) factor = F_INSIDE;
          at = hay.indexOf(w, at + 1);
        }
        if (!factor) {
          total = 0;
          break;
        }
        const first = hay.indexOf(w);
        let field = 0;
        for (let i = hay.indexOf('\u0001'); i >= 0 && i < first; i = hay.indexOf('\u0001', i + 1)) field++;
        total += factor * FIELD_WEIGHTS[Math.min(field, FIELD_WEIGHTS.length - 1)];
      }
      if (total <= 0) continue;
      const name = hay.slice(0, Math.max(0, hay.indexOf('\u0001')));
      if (name.startsWith(phrase)) total += 3;
      else if ((' ' + name).includes(' ' + phrase)) total += 2;
      scores.set(items[n], total);
    }
    return true;
  };
  return { scores, step };
}

// Indexes by list: the main page searches its current section's list and, for the quick window,
// a copy of the other section's, so two lists alternate without rebuilding each time.
let cache = new WeakMap(); // items -> Index

// The library list or its metadata changed: the next search rebuilds the index. With `keys`
// (item keys whose metadata changed), only those items are indexed again, in every kept index.
export function dirty(keys) {
  if (keys === undefined) {
    cache = new WeakMap();
    return;
  }
  for (const index of indexes) {
    const live = index.deref();
    if (live && cache.get(live.items) === live) live.reindex(keys);
  }
}

// The kept indexes, so dirty(keys) can reach them (a WeakMap cannot be walked).
const indexes = new Set();

function keep(index) {
  for (const ref of indexes) if (!ref.deref() || cache.get(ref.deref().items) !== ref.deref()) indexes.delete(ref);
  indexes.add(new WeakRef(index));
}

function indexFor(items, meta) {
  let index = cache.get(items);
  if (!index || index.meta !== meta || index.length !== items.length) {
    index = new Index(items, meta);
    cache.set(items, index);
    keep(index);
  }
  return index;
}

// Starts building the index of a list in slices between the page's tasks; resolves once it is
// ready. Searches made meanwhile are answered by a plain scan.
export function prepare(items, meta) {
  const list = Array.isArray(items) ? items : [];
  return indexFor(list, meta ?? null).buildInSlices();
}

// Whether the list's index is built (a search then uses it).
export function isReady(items, meta) {
  const index = cache.get(Array.isArray(items) ? items : []);
  return !!index && index.ready && index.meta === (meta ?? null) && index.length === items.length;
}

// ---------------------------------------------------------------- queries

// The query's words after exclusions ("без", "without", "no" with the word after them), the
// excluded words, and the words that are scored (stop words dropped).
export function parseQuery(query) {
  const all = toks(query);
  const kept = [];
  const excluded = [];
  for (let i = 0; i < all.length; i++) {
    if (EXCLUDE_WORDS.has(all[i])) {
      if (i + 1 < all.length) excluded.push(all[++i]);
      continue;
    }
    kept.push(all[i]);
  }
  return { kept, excluded, words: kept.filter((w) => !STOP_WORDS.has(w)) };
}

function run(index, query, strict) {
  const { kept, words } = parseQuery(query);
  const scores = new Map();
  if (words.length === 0) return scores;
  let total = null;
  let alive = null;
  for (let k = 0; k < words.length; k++) {
    const best = index.scoreWord(words[k], k === words.length - 1, strict);
    if (total === null) {
      total = best;
      alive = [];
      for (let n = 0; n < best.length; n++) if (best[n] > 0) alive.push(n);
    } else {
      const next = [];
      for (const n of alive) {
        if (best[n] > 0) {
          total[n] += best[n];
          next.push(n);
        }
      }
      alive = next;
    }
    if (alive.length === 0) return scores;
  }
  const phrase = kept.join(' ');
  for (const n of alive) {
    const line = index.nameLines[n];
    let s = total[n];
    if (line.startsWith(phrase)) s += 3;
    else if ((' ' + line).includes(' ' + phrase)) s += 2;
    scores.set(index.items[n], s);
  }
  return scores;
}

const SWAPPABLE = /^[\p{L}\p{N} -]+$/u;

export function search(items, meta, query) {
  const q = String(query ?? '').trim();
  const list = Array.isArray(items) ? items : [];
  const index = indexFor(list, meta ?? null);
  // While the index is built in slices, a plain scan answers; a list nobody prepared is indexed
  // at once.
  if (!index.ready && index.slicing) return { scores: scan(index, q), q, swapped: '', partial: true };
  if (!index.ready) index.buildAll();
  const scores = run(index, q, false);
  if (scores.size > 0 || !/\p{L}/u.test(q)) return { scores, q, swapped: '' };
  const swapped = swapLayout(q);
  if (swapped === q.toLowerCase() || !SWAPPABLE.test(swapped)) return { scores, q, swapped: '' };
  if (!toks(swapped).every((w) => w.length >= 3)) return { scores, q, swapped: '' };
  const again = run(index, swapped, true);
  if (again.size === 0) return { scores, q, swapped: '' };
  return { scores: again, q: swapped, swapped };
}

// search() for a keystroke: an answer made within `ms` comes as {result}; else (a plain scan of a
// long list while the index is built) {later, cancel}: `later` resolves with the answer, made in
// slices of SLICE_MS, the same as search() gave at the call; cancel() drops it.
export function searchSoon(items, meta, query, ms = SLICE_MS) {
  const list = Array.isArray(items) ? items : [];
  const index = indexFor(list, meta ?? null);
  if (index.ready || !index.slicing) return { result: search(items, meta, query) };
  const q = String(query ?? '').trim();
  const job = scanner(index, q);
  const answer = () => ({ scores: job.scores, q, swapped: '', partial: true });
  if (job.step(now() + ms)) return { result: answer() };
  let cancelled = false;
  const later = new Promise((resolve) => {
    const go = () => {
      if (cancelled) return;
      if (job.step(now() + SLICE_MS)) resolve(answer());
      else nextTask(go);
    };
    nextTask(go);
  });
  return { later, cancel: () => { cancelled = true; } };
}

// The words of an item's name joined by spaces, kept per item while its name stays the same.
const nameLineCache = new WeakMap();

function nameLineOf(item) {
  const name = item?.name;
  if (item === null || typeof item !== 'object') return toks(name).join(' ');
  const kept = nameLineCache.get(item);
  if (kept && kept.name === name) return kept.line;
  const line = toks(name).join(' ');
  nameLineCache.set(item, { name, line });
  return line;
}

// Whether a line of words holds the phrase as whole words: (' ' + line + ' ').includes(' ' + phrase
// + ' '), without making the longer texts.
function holdsPhrase(line, phrase) {
  for (let at = line.indexOf(phrase); at >= 0; at = line.indexOf(phrase, at + 1)) {
    const end = at + phrase.length;
    if ((at === 0 || line.charCodeAt(at - 1) === 32) && (end === line.length || line.charCodeAt(end) === 32)) return true;
  }
  return false;
}

export function nameHas(item, text) {
  const words = toks(text);
  if (words.length === 0) return false;
  return (' ' + nameLineOf(item) + ' ').includes(' ' + words.join(' ') + ' ');
}

// ---------------------------------------------------------------- the sound view's filters

function folderHolds(folder, dir) {
  const f = String(folder).replace(/[\\/]+$/, '');
  const d = String(dir ?? '');
  return d === f || d.startsWith(f + '/') || d.startsWith(f + '\\');
}

// filters: {kind, mood, tempo ("slow" | "medium" | "fast"), energy ("low" | "medium" | "high"),
// collection, folder, tags: [...]}; an empty or missing entry does not filter.
export function passes(item, filters, meta) {
  const f = filters ?? {};
  const music = item?.music ?? {};
  if (f.kind && kindOf(item, meta) !== f.kind) return false;
  if (f.mood && !listOf(music.moods).some((m) => m.toLowerCase() === String(f.mood).toLowerCase())) return false;
  if (f.tempo) {
    const bpm = music.bpm;
    if (typeof bpm !== 'number' || !Number.isFinite(bpm) || bpm <= 0) return false;
    if (f.tempo === 'slow' && !(bpm < 90)) return false;
    if (f.tempo === 'fast' && !(bpm > 120)) return false;
    if (f.tempo === 'medium' && !(bpm >= 90 && bpm <= 120)) return false;
  }
  if (f.energy) {
    const e = music.energy;
    if (typeof e !== 'number' || !Number.isFinite(e)) return false;
    if (f.energy === 'low' && !(e <= 2)) return false;
    if (f.energy === 'high' && !(e >= 4)) return false;
    if (f.energy === 'medium' && e !== 3) return false;
  }
  if (f.collection && !listOf(meta?.folder_associations?.[item?.key]).includes(f.collection)) return false;
  if (f.folder && !folderHolds(f.folder, item?.dir)) return false;
  if (f.tags?.length) {
    const has = listOf(meta?.tag_associations?.[item?.key]);
    if (!f.tags.every((t) => has.includes(t))) return false;
  }
  return true;
}

// ---------------------------------------------------------------- ranking

function listPos(item, fallback) {
  return Number.isFinite(item?.idx) ? item.idx : fallback;
}

// Orders the found items ("recommended" and "by name" sorts with a query): text results by text
// score, then usage score, then list position; meaning results in their given order; each item
// gets 1 / (60 + rank) from each list it is in, + 1 when its name holds the query, + 0.002 for a
// favourite, + 0.001 when used before. Ties keep the list order.
//   textScores: Map(item -> score); meaning: [item, ...]; isFav: item -> boolean
export function fuse({ items = [], textScores = new Map(), meaning = [], query = '', isFav = () => false }) {
  // An item standing at its own list position answers at once; the map of the whole list is
  // made only for the others.
  let pos = null;
  const at = (item) => {
    if (Number.isFinite(item?.idx) && items[item.idx] === item) return item.idx;
    if (pos === null) {
      pos = new Map();
      items.forEach((x, i) => pos.set(x, listPos(x, i)));
    }
    return pos.get(item) ?? Number.MAX_SAFE_INTEGER;
  };
  // The items with their numbers in plain arrays, ranked by sorting their places: a search of
  // one letter over a large list finds thousands.
  const found = new Array(textScores.size);
  const score = new Float64Array(found.length);
  const use = new Float64Array(found.length);
  const place = new Float64Array(found.length);
  let i = 0;
  for (const [item, s] of textScores) {
    found[i] = item;
    score[i] = s;
    use[i] = item?.score ?? 0;
    place[i] = at(item);
    i += 1;
  }
  const byText = found.map((_, i) => i).sort((a, b) => score[b] - score[a] || use[b] - use[a] || place[a] - place[b]);
  const ranked = []; // each item once, in the order first given a value
  const value = [];
  for (let r = 0; r < byText.length; r++) {
    ranked.push(found[byText[r]]);
    value.push(1 / (60 + r + 1));
  }
  if (meaning.length) {
    const slot = new Map(ranked.map((item, k) => [item, k]));
    const seen = new Set();
    let r = 0;
    for (const item of meaning) {
      if (seen.has(item)) continue;
      seen.add(item);
      const v = 1 / (60 + ++r);
      const k = slot.get(item);
      if (k === undefined) {
        slot.set(item, ranked.length);
        ranked.push(item);
        value.push(v);
      } else value[k] += v;
    }
  }
  const queryWords = query ? toks(query) : [];
  const queryPhrase = queryWords.join(' ');
  const where = new Float64Array(ranked.length);
  for (let k = 0; k < ranked.length; k++) {
    const item = ranked[k];
    let extra = 0;
    if (queryWords.length && holdsPhrase(nameLineOf(item), queryPhrase)) extra += 1;
    if (isFav(item)) extra += 0.002;
    if ((item?.last_used ?? 0) > 0) extra += 0.001;
    value[k] += extra;
    where[k] = at(item);
  }
  return ranked.map((_, k) => k).sort((a, b) => value[b] - value[a] || where[a] - where[b]).map((k) => ranked[k]);
}

// Merges two result lists alternately (first, second, first, second, …), each item once.
export function alternate(first, second) {
  const out = [];
  const seen = new Set();
  const put = (x) => {
    if (x !== undefined && !seen.has(x)) {
      seen.add(x);
      out.push(x);
    }
  };
  for (let i = 0; i < Math.max(first.length, second.length); i++) {
    put(first[i]);
    put(second[i]);
  }
  return out;
}

// ---------------------------------------------------------------- "Понял как"

function kindOfWord(w) {
  const s = stem(w);
  for (const [kind, ru] of Object.entries(KIND_LABELS)) {
    const ruWord = norm(ru);
    if (w === kind || s === stem(kind) || w === ruWord || s === stem(ruWord)) return kind;
  }
  return null;
}

// The line under the search field that says how the query was understood, or "" when there is
// nothing to say.
export function explain(query) {
  const { kept, excluded } = parseQuery(query);
  const parts = [];
  const said = new Set();
  for (const w of kept) {
    const kind = kindOfWord(w);
    if (!kind || said.has(kind)) continue;
    said.add(kind);
    const ru = KIND_LABELS[kind];
    const ruStem = stem(norm(ru));
    if (!kept.some((k) => k === norm(ru) || stem(k) === ruStem)) parts.push(ru);
  }
  for (const { starts, label } of LENGTH_WORDS) {
    if (kept.some((w) => starts.some((s) => w.startsWith(s)))) parts.push(label);
  }
  for (const w of excluded) parts.push('без ' + w);
  return parts.length ? 'Понял как: ' + parts.join(' · ') : '';
}

// ---------------------------------------------------------------- "search_pick" records

const PICK_LIMIT = 500;

// Remembers which picks were recorded: take() gives the "search_pick" detail once per query, item
// and action ("{music|sfx}|{action}|{position}|{both|sem|text|-}|{query}"), else null.
export function pickLog(limit = PICK_LIMIT) {
  const seen = new Set();
  return {
    take({ music = false, action, position, source = '-', query = '', key = '' }) {
      const q = String(query).trim().replace(/\s+/g, ' ').slice(0, 100);
      const id = `${q}\u0000${key}\u0000${action}`;
      if (seen.has(id)) return null;
      seen.add(id);
      if (seen.size > limit) seen.delete(seen.values().next().value);
      return `${music ? 'music' : 'sfx'}|${action}|${position}|${source || '-'}|${q}`;
    },
    get size() {
      return seen.size;
    },
  };
}

const zvText = Object.freeze({
  norm,
  toks,
  stem,
  dirty,
  prepare,
  isReady,
  search,
  searchSoon,
  nameHas,
  swapLayout,
  parseQuery,
  kindOf,
  passes,
  fuse,
  alternate,
  explain,
  pickLog,
});

if (typeof window !== 'undefined') window.zvText = zvText;

export default zvText;
