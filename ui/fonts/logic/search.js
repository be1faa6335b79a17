// The Fonts page's forgiving search: weighted word indexes over the fonts, their names, the
// occasions and the kinds; exact, stem, prefix, inside and typo matches; the keyboard-layout swap,
// transliterated names, the union mode for a partial result, and the occasion bonus.

import { norm, toks, stem, swapLayout } from '../../lib/zv-text.js';
import { FIXED_FILTERS, TAG_WORDS, fontTags, strength, tagLabel } from './catalog.js';
import { transliterate } from './samples.js';

export const STOP_WORDS = new Set(('и в во на с со по для из от до у о а к как под типа вроде стиль стиле шрифт шрифты ' +
  'шрифта шрифтов похожий похожие что то нибудь какой какие the a an of for with and in on like style font fonts ' +
  'typeface similar').split(' '));

const CYRILLIC = /[\u0400-\u04ff]/;
const SWAPPABLE = /^[\p{L}\p{N}\s-]*$/u;

// items: [{key, texts: [[text, weight], ...]}]. Each word keeps, per item, the highest weight it got.
export function buildIndex(items) {
  const words = new Map(); // word -> Map(key -> weight)
  for (const { key, texts } of items) {
    for (const [text, weight] of texts) {
      for (const w of toks(text)) {
        let m = words.get(w);
        if (!m) words.set(w, (m = new Map()));
        if (!(m.get(key) >= weight)) m.set(key, weight);
      }
    }
  }
  const stems = new Map(); // stem -> [word]
  for (const w of words.keys()) {
    const s = stem(w);
    if (!stems.has(s)) stems.set(s, []);
    stems.get(s).push(w);
  }
  return { words, stems };
}

function editDistanceAtMost(a, b, max) {
  if (Math.abs(a.length - b.length) > max) return false;
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const cur = [i];
    let rowMin = i;
    for (let j = 1; j <= b.length; j++) {
      cur[j] = Math.min(prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1), prev[j] + 1, cur[j - 1] + 1);
      rowMin = Math.min(rowMin, cur[j]);
    }
    if (rowMin > max) return false;
    prev = cur;
  }
  return prev[b.length] <= max;
}

// One query word against an index: item key -> the best score.
export function matchWord(index, w, { strict = false, last = false } = {}) {
  const out = new Map();
  const give = (word, factor) => {
    for (const [key, weight] of index.words.get(word) ?? []) {
      const s = factor * weight;
      if (!(out.get(key) >= s)) out.set(key, s);
    }
  };
  if (index.words.has(w)) give(w, 3);
  for (const other of index.stems.get(stem(w)) ?? []) if (other !== w) give(other, 2.6);
  const len = [...w].length;
  for (const word of index.words.keys()) {
    if (word === w) continue;
    if (!strict && (len >= 3 || last) && word.startsWith(w)) give(word, 2.2);
    if (strict) continue;
    if (len >= 4 && word.includes(w)) give(word, 1.2);
    const max = len >= 8 ? 2 : len >= 4 ? 1 : 0;
    if (max && word[0] === w[0] && editDistanceAtMost(w, word, max)) give(word, 1.6);
  }
  return out;
}

// All words (every item must match every word, scores added) or, in the union mode, any word.
export function matchAll(index, words, { strict = false, union = false } = {}) {
  let result = null;
  words.forEach((w, i) => {
    const m = matchWord(index, w, { strict, last: i === words.length - 1 });
    if (result === null) {
      result = m;
      return;
    }
    const next = new Map();
    if (union) {
      for (const [k, s] of result) next.set(k, s);
      for (const [k, s] of m) next.set(k, (next.get(k) ?? 0) + s);
    } else {
      for (const [k, s] of result) if (m.has(k)) next.set(k, s + m.get(k));
    }
    result = next;
  });
  return result ?? new Map();
}

export function queryWords(q) {
  const all = toks(q);
  const kept = all.filter((w) => !STOP_WORDS.has(w));
  return kept.length ? kept : all;
}

// The indexes of a read catalogue ({families, occasions, tagNames}) and its extra chips.
export function buildSearch(catalog, chips = []) {
  const { families, occasions, tagNames } = catalog;
  const occasionsOf = new Map();
  for (const o of occasions) for (const id of o.families) {
    if (!occasionsOf.has(id)) occasionsOf.set(id, []);
    occasionsOf.get(id).push(o);
  }
  const fonts = buildIndex(families.map((f) => {
    const texts = [[`${f.name} ${f.id.replace(/-/g, ' ')}`, 1]];
    if (typeof f.designer === 'string') texts.push([f.designer, 0.4]);
    if (typeof f.category === 'string') {
      texts.push([`${f.category} ${tagLabel(f.category, tagNames) ?? ''} ${TAG_WORDS[f.category] ?? ''}`, 0.7]);
    }
    const tags = new Set(fontTags(f));
    if (f.cyrillic === true) tags.add('cyrillic');
    for (const tag of tags) {
      texts.push([`${tag} ${tagLabel(tag, tagNames) ?? ''} ${TAG_WORDS[tag] ?? ''}`, 0.5 + 0.35 * strength(f, tag)]);
    }
    if (typeof f.search === 'string') texts.push([f.search, 0.75]);
    for (const o of occasionsOf.get(f.id) ?? []) texts.push([`${o.name} ${o.name_en ?? ''}`, 0.8]);
    return { key: f.id, texts };
  }));
  const names = buildIndex(families.map((f) => ({ key: f.id, texts: [[f.name, 1]] })));
  const occ = buildIndex(occasions.map((o) => ({
    key: o.id, texts: [[`${o.name} ${o.name_en ?? ''}`, 1], [`${o.desc ?? ''} ${o.desc_en ?? ''}`, 0.7]],
  })));
  const kindKeys = [
    ...FIXED_FILTERS.map(([key, chip]) => ({ key, tag: key, label: chip })).filter((k) => k.key !== 'installable' && k.key !== 'commercial'),
    ...chips.map((c) => ({ key: c.key, tag: c.tag, label: c.label })),
  ];
  const kinds = buildIndex(kindKeys.map((k) => ({
    key: k.key, texts: [[`${k.label} ${k.tag}`, 1], [TAG_WORDS[k.tag] ?? '', 0.8]],
  })));
  return { families, occasions, byId: new Map(families.map((f) => [f.id, f])), fonts, names, occ, kinds };
}

function nameBonus(name, q) {
  const n = norm(name).trim();
  const t = norm(q).trim();
  if (!t) return 0;
  if (n === t) return 6;
  if (n.startsWith(t)) return 3;
  if (n.split(/\s+/).some((w) => w.startsWith(t))) return 2;
  return 0;
}

const best = (m) => [...m].sort((a, b) => b[1] - a[1]);

// {scores: Map(font id -> score), swapped, partial, occasions: [occasion]}.
export function searchFonts(s, q) {
  const none = { scores: new Map(), swapped: '', partial: false, occasions: [] };
  let words = queryWords(q);
  if (!words.length) return none;
  let query = q;
  let scores = matchAll(s.fonts, words);
  let swapped = '';
  if (scores.size === 0 && /\p{L}/u.test(q)) {
    const other = swapLayout(q);
    const otherWords = queryWords(other).filter((w) => !STOP_WORDS.has(w));
    if (other !== q.toLowerCase() && SWAPPABLE.test(other) && otherWords.length && otherWords.every((w) => [...w].length >= 3)) {
      const again = matchAll(s.fonts, queryWords(other), { strict: true });
      if (again.size) {
        scores = again;
        swapped = other;
        query = other;
        words = queryWords(other);
      }
    }
  }
  const translit = transliterate(query, { search: true });
  if (!swapped && words.some((w) => CYRILLIC.test(w))) {
    for (const w of words) {
      const t = transliterate(w, { search: true });
      if ([...t].length < 3) continue;
      for (const [id, score] of matchWord(s.names, t)) scores.set(id, Math.max(scores.get(id) ?? 0, 0.95 * score));
    }
  }
  let partial = false;
  if (scores.size === 0 && words.length > 1) {
    scores = matchAll(s.fonts, words, { union: true });
    partial = scores.size > 0;
  }
  let occasions = best(matchAll(s.occ, words)).filter(([, sc]) => sc >= 2 * words.length)
    .map(([id]) => s.occasions.find((o) => o.id === id));
  if (!occasions.length) {
    const kinds = best(matchAll(s.kinds, words)).filter(([, sc]) => sc >= 2 * words.length);
    if (kinds.length) {
      const top = kinds[0][0].replace(/^t:/, '');
      occasions = s.occasions.filter((o) => o.id === top || o.tag === top);
    }
  }
  for (const [id, score] of scores) {
    const f = s.byId.get(id);
    let bonus = nameBonus(f.name, query);
    if (translit !== query) bonus = Math.max(bonus, 0.9 * nameBonus(f.name, translit));
    scores.set(id, score + bonus);
  }
  occasions.slice(0, 2).forEach((o, rank) => {
    const factor = rank === 0 ? 2.5 : 1.5;
    o.families.forEach((id, pos) => {
      if (!scores.has(id)) return;
      scores.set(id, scores.get(id) + factor * (1 - (0.5 * pos) / Math.max(1, o.families.length)));
    });
  });
  return { scores, swapped, partial, occasions };
}

