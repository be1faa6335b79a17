import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  KIND_TAGS, TAG_WORDS, readCatalog, tagLabel, hasTag, strength, isDecorative, isPlain, useStatus, FIXED_FILTERS,
  extraChips, filterTest, keptFilters,
} from '../../ui/fonts/logic/catalog.js';

test('fonts catalogue: usable families and occasions are kept, occasions narrowed to known fonts', () => {
  const c = readCatalog({
    families: [{ id: 'a', name: 'A' }, { id: 'b' }, { name: 'C' }, null, { id: 'd', name: 'D' }],
    occasions: [
      { id: 'o1', name: 'One', families: ['d', 'zz', 'a', 5] },
      { id: 'o2', name: 'Gone', families: ['zz'] },
      { id: 'o3', families: ['a'] },
    ],
    tag_names: { horror: 'Жуть' },
  });
  assert.deepEqual(c.families.map((f) => f.id), ['a', 'd']);
  assert.deepEqual(c.occasions.map((o) => [o.id, o.families]), [['o1', ['d', 'a']]]);
  assert.equal(tagLabel('horror', c.tagNames), 'Жуть');
  assert.equal(tagLabel('pixel', c.tagNames), 'Пиксельные');
  assert.deepEqual(readCatalog('not json'), { families: [], occasions: [], tagNames: {} });
  assert.equal(KIND_TAGS.length, 38);
  assert.match(TAG_WORDS.horror, /ужастик/);
});

test('fonts catalogue: tags, strengths and the decorative and plain rules', () => {
  const cases = [
    // font, decorative, plain
    [{ category: 'sans' }, false, true],
    [{ category: 'display' }, true, false],
    [{ category: 'sans', tags: ['horror'], feel: { horror: 0.59 } }, false, true],
    [{ category: 'sans', tags: ['horror'], feel: { horror: 60 } }, true, false],
    [{ category: 'sans', tags: ['horror'], feel: { horror: 'x' } }, true, false],
    [{ category: 'sans', tags: ['brutal'] }, false, true],
    [{ category: 'sans', tags: ['condensed'], feel: { condensed: 0.5 } }, false, false],
    [{ category: 'sans', tags: ['wide'], feel: { wide: 0.49 } }, false, true],
  ];
  for (const [font, decorative, plain] of cases) {
    assert.equal(isDecorative(font), decorative, JSON.stringify(font));
    assert.equal(isPlain(font), plain, JSON.stringify(font));
  }
  assert.equal(hasTag({ cyrillic: true }, 'cyrillic'), true);
  assert.equal(hasTag({ category: 'serif' }, 'serif'), true);
  assert.equal(strength({ tags: ['retro'], feel: { retro: 250 } }, 'retro'), 1);
  assert.equal(strength({ tags: ['retro'], feel: { retro: -3 } }, 'retro'), 0);
  assert.equal(strength({ tags: [] , feel: { retro: 1 } }, 'retro'), 0);
});

test('fonts catalogue: use status and the fixed filters', () => {
  const statuses = [
    [{}, 'yes'], [{ commercial: 'personal' }, 'personal'], [{ commercial: 'unknown' }, 'yes'],
    [{ install: false, commercial: 'yes' }, 'yes'], [{ install: false, commercial: 'maybe' }, 'unknown'],
    [{ install: false }, 'unknown'], [{ install: false, commercial: 'personal' }, 'personal'],
  ];
  for (const [font, want] of statuses) assert.equal(useStatus(font), want, JSON.stringify(font));
  const font = { category: 'handwriting', tags: ['titles'], cyrillic: true };
  const passed = FIXED_FILTERS.filter(([, , t]) => t(font)).map(([k]) => k);
  assert.deepEqual(passed, ['cyrillic', 'titles', 'handwriting', 'installable', 'commercial']);
});

test('fonts catalogue: extra chips in the page order, and stored filters that no longer exist are dropped', () => {
  const families = [
    { id: 'a', name: 'A', category: 'sans', tags: ['horror', 'zzz', 'cyrillic'] },
    { id: 'b', name: 'B', category: 'sans', tags: ['pixel', 'minimal'] },
    { id: 'c', name: 'C', category: 'serif', tags: ['minimal', 'pixel'] },
    { id: 'd', name: 'D', category: 'display', tags: ['minimal'], install: false },
  ];
  const chips = extraChips(families, { zzz: 'Своё' });
  assert.deepEqual(chips.map((c) => [c.key, c.count]),
    [['t:pixel', 2], ['t:horror', 1], ['t:display', 1], ['t:sans', 2], ['t:minimal', 3], ['t:zzz', 1]]);
  assert.equal(filterTest('t:pixel', chips)(families[1]), true);
  assert.equal(filterTest('t:western', chips), null);
  assert.deepEqual(keptFilters(['t:pixel', 'gone', 't:western', 'serif', 'serif', 7, 'installable'], chips, true),
    ['t:pixel', 'serif', 'installable']);
  assert.deepEqual(keptFilters(['installable', 'commercial', 'mono'], chips, false), ['mono']);
  assert.deepEqual(keptFilters(undefined, chips, false), ['cyrillic']);
});

import { transliterate, sampleText, styleLines, fnv1a, pairingFonts } from '../../ui/fonts/logic/samples.js';

test('font samples: a Latin-only face shows Cyrillic text transliterated', () => {
  const latin = { id: 'l', name: 'L' };
  const cyr = { id: 'c', name: 'C', cyrillic: true };
  assert.equal(sampleText(latin, { text: 'Привет' }), 'Privet');
  assert.equal(sampleText(latin, { text: ' Щука, Юля и Ёж ' }), 'Schuka, Yulya i Yozh');
  assert.equal(sampleText(cyr, { text: 'Привет' }), 'Привет');
  assert.equal(sampleText(latin, {}), 'The main idea of your video');
  assert.equal(sampleText(cyr, {}), 'Главная мысль ролика');
  assert.equal(sampleText(cyr, { text: 'x', mode: 'num' }), '0123456789 · 14:30 · +250%');
  assert.equal(transliterate('хмурый ёж', { search: true }), 'hmuryy ezh');
  assert.equal(transliterate('Объём'), 'Obyom');
});

test('font samples: a variable family lists its weights upright then italic; others by their files', () => {
  const variable = { axes: { wght: [300, 700] }, files: [{ weight: 400 }, { weight: 400, italic: true }] };
  assert.deepEqual(styleLines(variable).map((l) => l.name), ['Light', 'Regular', 'Medium', 'SemiBold', 'Bold',
    'Light Italic', 'Regular Italic', 'Medium Italic', 'SemiBold Italic', 'Bold Italic']);
  assert.deepEqual(styleLines({ axes: { wght: [420, 480] }, files: [{}] }).map((l) => l.name), ['Regular']);
  const fixed = { files: [{ weight: 700, italic: true }, { weight: 700 }, { weight: 300 }, {}] };
  assert.deepEqual(styleLines(fixed).map((l) => l.name), ['Light', 'Regular', 'Bold', 'Bold Italic']);
});

test('font pairing: FNV-1a seed, the same fonts every time, listed pairs first', () => {
  assert.equal(fnv1a(''), 2166136261);
  assert.equal(fnv1a('a'), 0xe40c292c);
  const two = [{ weight: 400 }, { weight: 700 }];
  const families = [];
  for (let i = 0; i < 20; i++) {
    families.push({ id: `s${i}`, name: `Sans${i}`, category: 'sans', cyrillic: true, files: two, popularity: 100 - i });
    families.push({ id: `r${i}`, name: `Serif${i}`, category: 'serif', cyrillic: i % 2 === 0, files: two, popularity: 50 - i });
  }
  families.push({ id: 'one-file', name: 'One', category: 'sans', cyrillic: true, files: [{}], popularity: 999 });
  const font = { id: 'horror-x', name: 'Sans0 Horror', category: 'display', cyrillic: true, files: two };
  const first = pairingFonts(font, families).map((f) => f.id);
  assert.deepEqual(pairingFonts(font, families).map((f) => f.id), first);
  assert.equal(first.length, 3);
  assert.equal(new Set(first).size, 3);
  assert.ok(!first.includes('s0'), 'same first name word');
  assert.ok(!first.includes('one-file'));
  assert.deepEqual(first.map((id) => id[0]), ['s', 's', 'r']);
  for (const id of first.filter((i) => i[0] === 'r')) assert.equal(Number(id.slice(1)) % 2, 0, 'with Cyrillic');
  const plainSans = { id: 'p', name: 'Plain', category: 'sans', files: two };
  assert.deepEqual(pairingFonts(plainSans, families).map((f) => f.id[0]), ['r', 'r', 's']);
  const listed = { ...font, pairs: ['r3', 'horror-x', 'nope', 's4', 's5'] };
  assert.deepEqual(pairingFonts(listed, families).map((f) => f.id), ['r3', 's4', 's5']);
});

import { readCatalog as readForSearch, extraChips as chipsFor } from '../../ui/fonts/logic/catalog.js';
import { buildSearch, searchFonts } from '../../ui/fonts/logic/search.js';

const SEARCH_CATALOG = readForSearch({
  families: [
    { id: 'creep', name: 'Creep Show', category: 'display', tags: ['horror'], feel: { horror: 90 }, cyrillic: true, popularity: 5 },
    { id: 'nosifer', name: 'Nosifer', category: 'display', tags: ['horror', 'halloween'], popularity: 9 },
    { id: 'ruslan', name: 'Ruslan Display', category: 'display', tags: ['blackletter'], cyrillic: true },
    { id: 'montserrat', name: 'Montserrat', category: 'sans', cyrillic: true, designer: 'Julieta Ulanovsky', popularity: 99 },
    { id: 'mont-alt', name: 'Montserrat Alternates', category: 'sans', cyrillic: true, popularity: 50 },
    { id: 'lobster', name: 'Lobster', category: 'handwriting', tags: ['retro'], cyrillic: true },
  ],
  occasions: [{ id: 'scary', name: 'Страшилки', name_en: 'Scary', families: ['nosifer', 'creep'] }],
});
const SEARCH = buildSearch(SEARCH_CATALOG, chipsFor(SEARCH_CATALOG.families));
const found = (q) => [...searchFonts(SEARCH, q).scores].sort((a, b) => b[1] - a[1]).map(([id]) => id);

test('font search: kind words, the layout swap, names, transliteration and the union mode', () => {
  assert.deepEqual(new Set(found('ужастик')), new Set(['creep', 'nosifer']));
  const swap = searchFonts(SEARCH, 'ujnbrf');
  assert.equal(swap.swapped, 'готика');
  assert.deepEqual([...swap.scores.keys()], ['ruslan']);
  assert.equal(found('Montserrat')[0], 'montserrat', 'the exact name first');
  assert.equal(found('монтсеррат')[0], 'montserrat', 'a name typed in Cyrillic');
  assert.ok(found('montserat').includes('montserrat'), 'a typo');
  assert.deepEqual(found('шрифт как ужастик'), found('ужастик'), 'stop words are dropped');
  const partial = searchFonts(SEARCH, 'хоррор ретро');
  assert.equal(partial.partial, true, 'no face is both: any word counts');
  assert.deepEqual(new Set(partial.scores.keys()), new Set(['creep', 'nosifer', 'lobster']));
  assert.equal(searchFonts(SEARCH, 'ужастик').partial, false);
  const scary = searchFonts(SEARCH, 'страшилки');
  assert.deepEqual(scary.occasions.map((o) => o.id), ['scary']);
  assert.ok(scary.scores.get('nosifer') > scary.scores.get('creep'), 'the occasion order adds its bonus');
  assert.deepEqual(found(''), []);
});

import { previewFamily, weightDescriptor, previewQueue } from '../../ui/fonts/logic/previews.js';

test('font previews: family names, weight descriptors, at most four loading at once', async () => {
  assert.equal(previewFamily('pt-sans_2'), 'ZVF_pt-sans_2');
  assert.equal(previewFamily('a.b c/ж', 'ZVR_'), 'ZVR_a_b_c_ж');
  assert.equal(weightDescriptor({ axes: { wght: [100, 900] } }, { weight: 400 }), '100 900');
  assert.equal(weightDescriptor({}, { weight: 700 }), '700');
  assert.equal(weightDescriptor({}, {}), '400');

  const pending = new Map();
  let peak = 0;
  let active = 0;
  const started = [];
  const gone = new Set(['k5']);
  const q = previewQueue((key) => {
    started.push(key);
    active++;
    peak = Math.max(peak, active);
    return new Promise((resolve, reject) => pending.set(key, (ok) => { active--; (ok ? resolve : reject)(); }));
  }, { wanted: (key) => !gone.has(key) });
  for (let i = 0; i < 8; i++) q.request(`k${i}`);
  q.request('k0');
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual(started, ['k0', 'k1', 'k2', 'k3']);
  const settle = async (key, ok) => { pending.get(key)(ok); await new Promise((r) => setTimeout(r, 0)); };
  await settle('k0', true);
  await settle('k1', false);
  await settle('k2', true);
  await settle('k3', true);
  for (const key of ['k4', 'k6', 'k7']) await settle(key, true);
  assert.equal(peak, 4);
  assert.deepEqual(started, ['k0', 'k1', 'k2', 'k3', 'k4', 'k6', 'k7'], 'k5 left the view before its turn');
  assert.equal(q.isLoaded('k0') && q.isFailed('k1'), true);
  q.request('k1');
  q.request('k0');
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(started.length, 7, 'each face loads once; a failure stays failed');
});

import { baseList, applyFilters, orderList, offeredSorts, keptSort, chipCount } from '../../ui/fonts/logic/list.js';

test('font list: base, filters, order and chip counts', () => {
  const families = [
    { id: 'a', name: 'Бета', popularity: 5, cyrillic: true, category: 'serif', added: '2026-01-02' },
    { id: 'b', name: 'Альфа', popularity: 5, cyrillic: true, category: 'sans', added: '2026-03-01' },
    { id: 'c', name: 'Gamma', popularity: 9, category: 'serif' },
    { id: 'd', name: 'Delta', popularity: 1, cyrillic: true, category: 'mono', install: false },
  ];
  const byId = new Map(families.map((f) => [f.id, f]));
  const ids = (l) => l.map((f) => f.id);
  const state = { installed: { a: {} }, system: ['c'], favs: ['d', 'zz'] };
  assert.deepEqual(ids(baseList(families, byId, { place: 'inst' }, state)), ['a', 'c']);
  assert.deepEqual(ids(baseList(families, byId, { place: 'fav' }, state)), ['d']);
  const occasion = { families: ['d', 'a', 'c'] };
  assert.deepEqual(ids(baseList(families, byId, { place: 'occ', occasion }, state)), ['d', 'a', 'c']);
  const scores = new Map([['a', 2], ['c', 2], ['d', 7]]);
  assert.deepEqual(ids(baseList(families, byId, { place: 'all', scores })), ['a', 'c', 'd']);

  assert.deepEqual(ids(orderList(families, { sort: 'pop' })), ['c', 'b', 'a', 'd'], 'popularity, then name');
  assert.deepEqual(ids(orderList(families, { sort: 'new' })), ['b', 'a', 'c', 'd']);
  assert.deepEqual(ids(orderList(families, { sort: 'az' })), ['b', 'a', 'd', 'c'], 'Russian alphabet first');
  assert.deepEqual(ids(orderList([byId.get('a'), byId.get('c'), byId.get('d')], { relevance: true, scores })), ['d', 'c', 'a']);
  assert.deepEqual(ids(orderList([byId.get('d'), byId.get('a')], { relevance: true, place: 'occ' })), ['d', 'a']);

  assert.deepEqual(offeredSorts({}), ['pop', 'az']);
  assert.deepEqual(offeredSorts({ query: true, anyAdded: true }), ['rel', 'pop', 'new', 'az']);
  assert.equal(keptSort('new', false), 'pop');
  assert.equal(keptSort('new', true), 'new');
  assert.equal(keptSort('rel', true), 'pop');

  const active = ['cyrillic'];
  const list = applyFilters(families, active, []);
  assert.deepEqual(ids(list), ['a', 'b', 'd']);
  assert.equal(chipCount('cyrillic', { base: families, list, active, chips: [] }), 3);
  assert.equal(chipCount('serif', { base: families, list, active, chips: [] }), 1);
  assert.equal(chipCount('installable', { base: families, list, active, chips: [] }), 2);
});

import { surprisePool, chooseSurprise } from '../../ui/fonts/logic/surprise.js';

test('surprise mode: the pool and the weighted choice that avoids recent fonts', () => {
  const deco = (id, extra = {}) => ({ id, name: `${id} Font`, category: 'display', ...extra });
  const families = [deco('a', { cyrillic: true }), deco('b'), deco('c', { install: false }), { id: 'p', name: 'Plain', category: 'sans' },
    deco('d', { commercial: 'personal' })];
  assert.deepEqual(surprisePool(families).map((f) => f.id), ['a', 'b', 'd']);
  assert.deepEqual(surprisePool(families, { filters: ['commercial'] }).map((f) => f.id), ['a', 'b']);
  assert.deepEqual(surprisePool(families, { fromList: true, list: [families[3], families[2]] }).map((f) => f.id), ['p'],
    'fewer than 8 decorative fonts in the list: the whole list without link-only ones');
  assert.deepEqual(surprisePool(families, { fromList: true, list: [families[2]] }).map((f) => f.id), ['a', 'b', 'd']);

  const pool = Array.from({ length: 10 }, (_, i) => deco(`f${i}`));
  const recent = pool.slice(0, 6); // 0.6 × 10 = 6 kept out
  const drawn = new Set();
  for (let r = 0; r < 1; r += 0.05) drawn.add(chooseSurprise(pool, { recent, random: () => r }).id);
  assert.deepEqual([...drawn].sort(), ['f6', 'f7', 'f8', 'f9']);
  const twins = [deco('x1', { name: 'Twin A' }), deco('x2', { name: 'Twin B' }), deco('y'), deco('z')];
  for (let r = 0; r < 1; r += 0.1) assert.notEqual(chooseSurprise(twins, { previous: twins[0], random: () => r }).name.split(' ')[0], 'Twin');
  assert.equal(chooseSurprise([deco('only')], { previous: 'only', avoid: ['only'] }).id, 'only', 'the whole pool at last');
  // Cyrillic weighs 12 with the filter on: 12 of 13 draws go to the Cyrillic font.
  const mixed = [deco('cyr', { cyrillic: true }), deco('lat')];
  assert.equal(chooseSurprise(mixed, { filters: ['cyrillic'], random: () => 11.9 / 13 }).id, 'cyr');
  assert.equal(chooseSurprise(mixed, { filters: ['cyrillic'], random: () => 12.1 / 13 }).id, 'lat');
  assert.equal(chooseSurprise(mixed, { random: () => 6.1 / 7 }).id, 'lat');
  assert.equal(chooseSurprise([], {}), null);
});

import { rememberQuery, occasionsByUse, fitSize } from '../../ui/fonts/logic/queries.js';

test('recent queries, occasions by use and the sample fit', () => {
  let recent = [];
  for (const q of ['хоррор', 'a', 'Netflix', 'ХОРРОР', 'q1', 'q2', 'q3', 'q4']) recent = rememberQuery(recent, q);
  assert.deepEqual(recent, ['q4', 'q3', 'q2', 'q1', 'ХОРРОР', 'Netflix']);
  const occasions = ['a', 'b', 'c', 'd'].map((id) => ({ id }));
  assert.deepEqual(occasionsByUse(occasions, { c: 1 }, 3).map((o) => o.id), ['c', 'a', 'b']);
  assert.deepEqual(occasionsByUse(occasions, {}).map((o) => o.id), ['a', 'b', 'c', 'd']);
  assert.equal(fitSize(88, 500, 400), 88);
  assert.equal(fitSize(88, 400, 800), 43);
  assert.equal(fitSize(88, 50, 800), 18);
});
