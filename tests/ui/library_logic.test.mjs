import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanName, saysNothing, SOUND_FORMS, soundsWord } from '../../ui/library/logic/names.js';
import { plural } from '../../ui/lib/plural.js';
import { soundKey, makeItems, durOf, playPath } from '../../ui/library/logic/items.js';
import { fmtDur } from '../../ui/lib/duration.js';
import { readSort, menuPick, headClick, sortItems, offeredModes, collator, NameKeys, nameOrder } from '../../ui/library/logic/sort.js';
import { listBars, spread, quickValues, measure, quickColumn, quickBars, lruCache } from '../../ui/lib/peaks.js';
import { onEnd, playCounter } from '../../ui/library/logic/play.js';
import { pieceSpec, pieceFrom, rowSpec } from '../../ui/library/logic/drag.js';
import { emptyMeta, toggleFav, isFav, createCategory, deleteCollection, toggleTag } from '../../ui/library/logic/meta.js';

test('shown names: sites, labels and bit-rates go, short results keep the name', () => {
  const cases = [
    ['mysite.com - Epic Intro', 'Epic Intro'],
    ['Song Title (Official Music Video)', 'Song Title'],
    ['Track [lyrics video] [HD]', 'Track'],
    ['Песня (официальное видео)', 'Песня'],
    ['Песня (Премьера клипа)', 'Песня'],
    ['Beat (www.free-beats.ru)', 'Beat'],
    ['Beat 320 kbps', 'Beat'],
    ['Beat_(320kbps)', 'Beat'],
    ['Beat [320k]', 'Beat'],
    ['Beat (Full HD) (1080p)', 'Beat'],
    ['  -_Whoosh 3_- ', 'Whoosh 3'],
    ['a (video)', 'a (video)'],
    ['Clip of a cat', 'Clip of a cat'],
  ];
  for (const [input, want] of cases) assert.equal(cleanName(input), want, input);
});

test('name review: names that say nothing', () => {
  for (const n of ['82', 'Audio_0034', 'new_recording_final', 'Звук 1', 'IMG_2231']) assert.equal(saysNothing(n), true, n);
  for (const n of ['Whoosh 3', 'boom', 'дверь скрип']) assert.equal(saysNothing(n), false, n);
});

test('Russian plurals', () => {
  const t = [[1, 'звук'], [2, 'звука'], [5, 'звуков'], [11, 'звуков'], [21, 'звук'], [22, 'звука'], [112, 'звуков']];
  for (const [n, w] of t) assert.equal(plural(n, SOUND_FORMS), w);
  assert.equal(soundsWord(21), 'звука');
  assert.equal(soundsWord(3), 'звуков');
});

test('items: keys, shown names, given names, durations', () => {
  assert.equal(soundKey(' Hits\\\\Big//Boom.WAV ', '/x'), 'hits/big/boom.wav');
  assert.equal(soundKey('', '/Lib/A.wav'), '/lib/a.wav');
  const items = makeItems([
    { name: 'site.io - Boom (HD)', path: '/lib/hits/boom.wav', rel: 'hits/boom.wav', sub: 'hits', dur: 1.2, score: 0, last_used: 0, added: 5, ext: 'wav' },
    { name: 'Cloud', path: '/c/x.mp3', rel: 'zelvo/x.mp3', sub: '', dur: 2, cloud: { file: 'x.mp3', dur: 3, en: 'Cloud EN', peaks: '' }, trim: null },
    { name: '82', path: '/lib/82.wav', rel: '82.wav', dur: 0, trim: { path: '/exp/82.wav', dur: 0.5 } },
  ], { names: { '82.wav': 'Дверь' }, lang: 'en' });
  assert.deepEqual(items.map((x) => x.name), ['Boom', 'Cloud EN', 'Дверь']);
  assert.deepEqual(items.map((x) => x.key), ['hits/boom.wav', 'zelvo/x.mp3', '82.wav']);
  assert.equal(items[0].dir, '/lib/hits');
  assert.equal(items[0].raw, 'site.io - Boom (HD)');
  assert.deepEqual(items.map(durOf), [1.2, 3, 0.5]);
  assert.equal(playPath(items[2]), '/exp/82.wav');
  assert.deepEqual([0, 0.2, 1.4, 61, 600].map(fmtDur), ['--:--', '0:01', '0:01', '1:01', '10:00']);
});

const it = (idx, name, extra = {}) => ({ idx, name, score: 0, last_used: 0, added: 0, dur: 0, ...extra });

test('sorting: modes, directions, missing values last both ways, ties keep list order', () => {
  const list = [it(0, 'b10', { added: 3, dur: 2, score: 1, last_used: 5 }), it(1, 'B2', { added: 0, dur: 0, score: 1, last_used: 9 }),
    it(2, 'a', { added: 1, dur: 5, score: 0, music: { bpm: 100 } }), it(3, 'c', { added: 1, dur: 2, score: 3 })];
  const names = (s) => sortItems(list, s).map((x) => x.name);
  assert.deepEqual(names({ m: 'name', d: 1 }), ['a', 'B2', 'b10', 'c']);
  assert.deepEqual(names({ m: 'name', d: -1 }), ['c', 'b10', 'B2', 'a']);
  assert.deepEqual(names({ m: 'added', d: -1 }), ['b10', 'a', 'c', 'B2']);
  assert.deepEqual(names({ m: 'added', d: 1 }), ['a', 'c', 'b10', 'B2']);
  assert.deepEqual(names({ m: 'dur', d: 1 }), ['b10', 'c', 'a', 'B2']);
  assert.deepEqual(names({ m: 'pop', d: -1 }), ['c', 'B2', 'b10', 'a']);
  assert.deepEqual(names({ m: 'bpm', d: 1 }), ['a', 'b10', 'B2', 'c']);
  assert.deepEqual(names({ m: 'rec', d: 1 }), ['b10', 'B2', 'a', 'c']);
});

// Two names compared through their coded rows, and whether a name is coded (plain) at all.
const comparePlain = (a, b) => {
  const keys = new NameKeys();
  return keys.compare(keys.add(a), keys.add(b));
};
const isPlainName = (name) => {
  const keys = new NameKeys();
  return keys.plain[keys.add(name)];
};

test('sorting by name: plain names compare as the collator does, others go to it', () => {
  // A fixed pseudo-random walk over the plain characters, digit runs with leading zeros included.
  const alphabet = [..." _-,;:!?.'()[]&#+", ...'0001123456789', ...'abcxyzABCXYZ'];
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const word = () => Array.from({ length: Math.floor(next() * 9) }, () => alphabet[Math.floor(next() * alphabet.length)]).join('');
  const wrong = [];
  for (let k = 0; k < 50000; k++) {
    const a = word();
    const b = next() < 0.3 ? a.slice(0, Math.floor(next() * (a.length + 1))) + word() : word();
    if (comparePlain(a, b) !== Math.sign(collator.compare(a, b))) wrong.push([a, b]);
  }
  assert.deepEqual(wrong.slice(0, 5), []);
  const cases = [['a b', 'ab'], ['a1', 'a01'], ['a2', 'a10'], ['a19', 'a100'], ['a1x', 'a12'], ['x9', 'xa'], ['x_', 'x'], ['Boom 007', 'boom 7'], ['hit-1', 'hit 1']];
  for (const [a, b] of cases) assert.equal(comparePlain(a, b), Math.sign(collator.compare(a, b)), `${a} / ${b}`);
  assert.deepEqual(['Boom 12', 'Whoosh_01', 'a(1)', ''].map(isPlainName), [true, true, true, true]);
  assert.deepEqual(['Ёлка', 'café', 'a\tb', '1'.repeat(201)].map(isPlainName), [false, false, false, false]);
  // A list of plain and other names sorts as the collator alone sorts it, ties in list order.
  const names = ['Удар 2', 'boom 10', 'Boom 2', 'ёж', 'boom 02', 'Ёлка', 'Zeta', 'éclair', 'eclair', 'a-b', 'a b', 'ab', 'Удар 10'];
  const list = names.map((name, idx) => it(idx, name));
  for (const d of [1, -1]) {
    const want = list.slice().sort((x, y) => d * collator.compare(x.name, y.name) || x.idx - y.idx).map((x) => x.name);
    assert.deepEqual(sortItems(list, { m: 'name', d }).map((x) => x.name), want);
  }
});

// Names where a coded sort key could part from the collator: digit runs against each other and
// against marks and letters, leading zeros, zero itself, long runs, marks in the collator's order
// (not the character codes'), case, spaces, equal names, a name that is the start of another, and
// names the collator alone orders mixed in.
const TRICKY_NAMES = [
  '', ' ', '0', '00', '000', '1', '01', '001', '9', '10', '010', '99', '100', '0100', '1000000000000000000000', '999999999999999999999',
  'a', 'A', 'a0', 'a00', 'a1', 'a01', 'A1', 'a1a', 'a1 ', 'a 1', 'a_1', 'a-1', 'a.1', 'a10', 'a9', 'a9z', 'a10a', 'a1b2', 'a1b10', 'a01b02',
  'ab', 'a b', 'a_b', 'a-b', 'a,b', 'a;b', 'a:b', 'a!b', 'a?b', 'a.b', "a'b", 'a(b', 'a)b', 'a[b', 'a]b', 'a&b', 'a#b', 'a+b',
  'Boom', 'boom', 'BOOM', 'Boom ', 'Boom 2', 'boom 02', 'Boom 10', 'Boom_10', 'Boom-10', 'Boom (10)', 'Boom [10]', 'boom10', 'boomz', 'Boom2x',
  'x9', 'xa', 'x_', 'x', 'x 0', 'x0', 'z', 'Z', '_', '-', '(', '[', '#1', '+1', '.hidden', "it's", 'Whoosh 012', 'whoosh 12',
  // The collator's: letters with marks, Cyrillic, other spaces and signs, digits of other scripts.
  'Ёлка', 'ёлка', 'елка', 'Удар 2', 'Удар 10', 'удар 02', 'café', 'cafe', 'éclair', 'eclair', 'a\tb', 'a\u00a0b', 'a~b', 'a/b', 'a@b', 'a%b', 'a$b', 'a=b', 'a*b',
  '١٢', 'a١', '½', 'Æther', 'straße', 'strasse', '1'.repeat(201), `x${'0'.repeat(250)}1`, 'Boom\u0301', '😀 1', '\ud800',
];

test('sorting by name: coded keys keep the collator order over a table of tricky names, both ways', () => {
  const keys = new NameKeys();
  for (const name of TRICKY_NAMES) keys.add(name);
  const wrong = [];
  for (let i = 0; i < TRICKY_NAMES.length; i++) {
    for (let j = 0; j < TRICKY_NAMES.length; j++) {
      const want = Math.sign(collator.compare(TRICKY_NAMES[i], TRICKY_NAMES[j]));
      if (keys.compare(i, j) !== want) wrong.push([TRICKY_NAMES[i], TRICKY_NAMES[j], keys.compare(i, j), want]);
    }
  }
  assert.deepEqual(wrong.slice(0, 5), []);
  // The same names over pseudo-random pairs of plain words, built into one set of keys.
  const alphabet = [..." _-,;:!?.'()[]&#+", ...'00001123456789', ...'abcxyzABCXYZ'];
  let seed = 31;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const word = () => Array.from({ length: Math.floor(next() * 10) }, () => alphabet[Math.floor(next() * alphabet.length)]).join('');
  const pairs = new NameKeys();
  for (let k = 0; k < 20000; k++) {
    const a = word();
    const b = next() < 0.4 ? a.slice(0, Math.floor(next() * (a.length + 1))) + word() : word();
    const i = pairs.add(a);
    const j = pairs.add(b);
    if (pairs.compare(i, j) !== Math.sign(collator.compare(a, b))) wrong.push([a, b]);
  }
  assert.deepEqual(wrong.slice(0, 5), []);
  // Lists of them (each name twice, one list place shared), as the collator alone sorts them,
  // ties by list place and then list order: sortItems and nameOrder (the sort worker's) alike.
  const list = [...TRICKY_NAMES, ...[...TRICKY_NAMES].reverse()].map((name, i) => it(i % 7 === 3 ? 5 : i, name));
  list.push(it(400, undefined), it(401, null), it(402, 12), it(403, 'undefined'));
  for (const d of [1, -1]) {
    const want = list.map((x, i) => [x, i]).sort(([x, i], [y, j]) => d * collator.compare(String(x.name), String(y.name)) || x.idx - y.idx || i - j).map(([x]) => x);
    assert.deepEqual(sortItems(list, { m: 'name', d }), want, `sortItems ${d}`);
    const order = nameOrder(list.map((x) => String(x.name)), Int32Array.from(list, (x) => x.idx), d);
    assert.ok(order instanceof Int32Array);
    assert.deepEqual([...order].map((p) => list[p]), want, `nameOrder ${d}`);
  }
});

test('sorting: the AI switch, the menu and the column heads', () => {
  assert.deepEqual(offeredModes('sfx', false), ['name', 'added', 'pop', 'dur']);
  assert.deepEqual(offeredModes('music', true), ['rec', 'name', 'added', 'pop', 'dur', 'bpm']);
  assert.deepEqual(readSort({ m: 'rec', d: 1 }, 'sfx', false), { m: 'name', d: 1 });
  assert.deepEqual(readSort(null, 'sfx', true), { m: 'rec', d: 1 });
  assert.deepEqual(readSort({ m: 'bpm', d: 1 }, 'sfx', true), { m: 'rec', d: 1 });
  assert.deepEqual(menuPick({ m: 'name', d: 1 }, 'added'), { m: 'added', d: -1 });
  assert.deepEqual(menuPick({ m: 'added', d: -1 }, 'added'), { m: 'added', d: 1 });
  assert.deepEqual(menuPick({ m: 'rec', d: 1 }, 'rec'), { m: 'rec', d: 1 });
  let s = { m: 'name', d: 1 };
  const seen = [];
  for (let i = 0; i < 3; i++) seen.push((s = headClick(s, 'dur', true)));
  assert.deepEqual(seen, [{ m: 'dur', d: 1 }, { m: 'dur', d: -1 }, { m: 'rec', d: 1 }]);
  assert.deepEqual(headClick({ m: 'name', d: 1 }, 'name', false), { m: 'name', d: -1 });
  assert.deepEqual(headClick({ m: 'name', d: -1 }, 'name', false), { m: 'name', d: 1 });
});

test('peaks: stored text, spreading, flat fallback, quick bars', () => {
  assert.deepEqual(listBars('abc'), new Array(120).fill(0.3));
  const text = '0000zzzzhhhh';
  const bars = listBars(text);
  assert.equal(bars.length, 12);
  assert.equal(bars[0], 0);
  assert.ok(Math.abs(bars[4] - 1) < 1e-9);
  const p5 = 17 / 35;
  assert.ok(Math.abs(bars[8] - (0.3 + 0.7 * Math.pow((17 / 35 - p5) / (1 - p5), 1.4))) < 1e-9);
  // max - p5 under 0.03: unchanged.
  const flat = new Array(10).fill(0.5);
  assert.deepEqual(spread(flat), flat);
  // Fewer than 8 bars above 0.15: unchanged.
  assert.deepEqual(spread([0.9, 0.2, 0.1, 0, 0, 0, 0, 0, 0]), [0.9, 0.2, 0.1, 0, 0, 0, 0, 0, 0]);
  const q = quickValues('0z');
  assert.equal(q.length, 160);
  assert.equal(q[0], 0);
  assert.equal(q[159], 1);
  assert.deepEqual(quickColumn(300), { width: 62, bars: 22 });
  assert.deepEqual(quickColumn(760), { width: 407, bars: 145 });
  assert.deepEqual(quickColumn(1200), { width: 480, bars: 160 });
  assert.deepEqual(quickBars(null, 3), [2, 2, 2]);
  assert.deepEqual(quickBars(new Array(160).fill(1), 2), [22, 22]);
  const m = measure(Float32Array.from({ length: 1600 }, (_, i) => (i < 800 ? 0.25 : -1)));
  assert.equal(m.length, 160);
  assert.equal(m[0], 0.5);
  assert.equal(m[159], 1);
  const c = lruCache(2);
  c.set('a', 1);
  c.set('b', 2);
  c.set('c', 3);
  assert.equal(c.has('a'), false);
  assert.equal(c.size, 2);
});

test('play modes at the end of a row; counting starts once per 2 s', () => {
  const list = ['a', 'b'];
  assert.deepEqual(onEnd('loop', list, 'b'), { action: 'restart' });
  assert.deepEqual(onEnd('next', list, 'a'), { action: 'play', item: 'b' });
  assert.deepEqual(onEnd('next', list, 'b'), { action: 'stop' });
  assert.deepEqual(onEnd('once', list, 'a'), { action: 'stop' });
  const count = playCounter();
  assert.deepEqual([count('k', 0), count('k', 1999), count('k', 2000), count('j', 2001)], [true, false, true, true]);
});

test('drag specs: rows, pieces with a target name, the 3 px rule', () => {
  assert.equal(pieceFrom(10, 12, 100, 10), null);
  assert.deepEqual(pieceFrom(30, 15, 100, 10), { start: 1.5, end: 3 });
  const boom = { path: '/lib/boom.wav', name: 'Boom!' };
  assert.deepEqual(pieceSpec(boom, { start: 1.5, end: 3 }, 1712345678901),
    { path: '/lib/boom.wav', cropStart: 1.5, cropDuration: 1.5, targetName: 'boom_78901.wav' });
  const cloud = { path: '/c/a', name: 'Big: "hit"/1?', cloud: { file: 'a' } };
  assert.equal(pieceSpec(cloud, { start: 0, end: 1 }, 100).targetName, 'Big hit1_00100.wav');
  assert.deepEqual(pieceSpec(boom, { start: 0, end: 15, out: '/tmp/seg.wav' }, 1), { path: '/tmp/seg.wav' });
  assert.deepEqual(rowSpec({ path: '/a.wav', trim: { path: '/t.wav' } }), { path: '/t.wav', cropStart: null, cropDuration: null });
});

test('collections, tags and favourites in the metadata', () => {
  const m = emptyMeta();
  assert.equal(toggleFav(m, 'a'), true);
  assert.equal(isFav(m, 'a'), true);
  assert.equal(m.folders[0].name, 'Избранное');
  assert.deepEqual(createCategory(m, 'coll', 'Удары'), { name: 'Удары', color: '#fff', icon: '📁' });
  assert.equal(createCategory(m, 'coll', 'Удары'), null);
  assert.equal(createCategory(m, 'tag', '  '), null);
  assert.deepEqual(createCategory(m, 'tag', 'громко'), { name: 'громко', color: '#4fffa3', icon: '' });
  m.folder_associations.b = ['Удары'];
  m.folder_associations.a.push('Удары');
  deleteCollection(m, 'Удары');
  assert.deepEqual(m.folder_associations, { a: ['Избранное'] });
  assert.equal(toggleTag(m, 'a', 'громко'), true);
  assert.equal(toggleTag(m, 'a', 'громко'), false);
  assert.deepEqual(m.tag_associations, {});
});

test('cloud item origins, dispute texts, claim errors and segment times', async () => {
  const { freesoundOf, itemPage, disputeText, claimError, clock } = await import('../../ui/library/logic/rights.js');
  assert.deepEqual(freesoundOf('freesound:12345:Jane Doe'), { id: '12345', author: 'Jane Doe' });
  assert.equal(freesoundOf('made:1'), null);
  assert.deepEqual(itemPage({ cloud: { src: 'freesound:7:a b' } }), { url: 'https://freesound.org/s/7/', author: 'https://freesound.org/people/a%20b/' });
  const cc0 = disputeText({ name: 'Boom', cloud: { src: 'freesound:7:jd' } }, false);
  assert.ok(cc0.startsWith('The sound "Boom"') && cc0.includes('CC0') && cc0.includes('Звук «Boom»'));
  assert.ok(disputeText({ name: 'Song', cloud: { src: '' } }, true).includes('RFC 3161'));
  assert.equal(claimError('limit'), 'Сегодня уже 3 сообщения — попробуйте завтра или напишите в поддержку');
  assert.equal(claimError('oops'), 'Не удалось отправить: oops');
  assert.deepEqual([clock(0), clock(59.9), clock(61.2), clock(600)], ['0:00', '0:59', '1:01', '10:00']);
});

test('meaning results: listed items scoring enough, in the answer\'s order, once; the understood line', async () => {
  const { meaningItems, understood } = await import('../../ui/library/logic/meaning.js');
  const items = [{ path: '/a.wav' }, { path: '/b.wav' }, { path: '/c.wav' }];
  const answer = { items: [['/c.wav', 0.5], ['/a.wav', 0.19], ['/x.wav', 1], ['/b.wav', 0.2], ['/c.wav', 0.9], 'junk', [3, 1]] };
  assert.deepEqual(meaningItems(answer, items, 0.2), [items[2], items[1]]);
  assert.deepEqual(meaningItems(null, items, 0.2), []);
  assert.equal(understood('', { en: ['x'], neg: [], len: 'long', kind: 'whoosh' }, 'воздух'), 'Понял как: Вуш · длинные');
  assert.equal(understood('Понял как: без огня', { en: ['x'], neg: [], len: 'any', kind: 'hit' }, 'удар без огня'), 'Понял как: без огня');
  assert.equal(understood('Понял как: Вуш', { en: ['x'], neg: [], len: 'any', kind: 'whoosh' }, 'whoosh'), 'Понял как: Вуш');
  assert.equal(understood('', null, 'дождь'), '');
});

test('two result lists taken in turn, each item once', async () => {
  const { alternate } = await import('../../ui/library/logic/meaning.js');
  assert.deepEqual(alternate(['a', 'b', 'c'], ['x', 'a']), ['a', 'x', 'b', 'c']);
  assert.deepEqual(alternate([], ['x', 'y']), ['x', 'y']);
});

test('name review: candidates, the suggestions offered, a choice in the metadata, the lines', async () => {
  const { reviewCandidates, reviewSteps, applyChoice, givenCount, settingsLines, doneLine, refusal } = await import('../../ui/library/logic/name-review.js');
  const items = [
    { key: 'a/82.wav', path: '/l/a/82.wav', name: '82', given: null },
    { key: 'a/door.wav', path: '/l/a/door.wav', name: 'door creak', given: null },
    { key: 'a/audio_0034.wav', path: '/l/a/Audio_0034.wav', name: 'Audio_0034', given: null },
    { key: 'a/7.wav', path: '/l/a/7.wav', name: 'Удар', given: '7' },
    { key: 'zelvo/1.mp3', path: '/c/1.mp3', name: '1', given: null, cloud: { file: '1.mp3' } },
  ];
  const cands = reviewCandidates(items);
  assert.deepEqual(cands.map((x) => x.key), ['a/82.wav', 'a/audio_0034.wav']);
  // Up to three names, case ignored, blanks dropped; a candidate without any is left out.
  const steps = reviewSteps(cands, { items: { '/l/a/82.wav': [['Удар', 0.9], ['удар', 0.8], ['Удар', 0.7], [' ', 0.6], ['Хлопок', 0.5], ['Бах', 0.4], ['Тук', 0.3]], '/l/a/door.wav': [['Дверь', 1]] } });
  assert.deepEqual(steps.map((s) => [s.item.key, s.names]), [['a/82.wav', ['Удар', 'Хлопок', 'Бах']]]);
  for (const bad of [null, {}, { items: null }, { items: { '/l/a/82.wav': 'x' } }]) assert.deepEqual(reviewSteps(cands, bad), []);

  const meta = { names: { 'a/7.wav': 'Удар' } };
  assert.equal(applyChoice(meta, 'a/82.wav', `  ${'я'.repeat(90)} `), true);
  assert.equal(meta.names['a/82.wav'].length, 80);
  assert.equal(applyChoice(meta, 'a/82.wav', null), false);
  assert.deepEqual(meta.names, { 'a/7.wav': 'Удар' });
  assert.equal(givenCount(meta), 1);
  assert.equal(givenCount({}), 0);
  const bare = {};
  applyChoice(bare, 'k', 'Имя');
  assert.deepEqual(bare.names, { k: 'Имя' });

  assert.deepEqual(settingsLines(21, 0), { lead: 'У 21 звука названия вроде «82» или «Audio_0034» — Studio послушает их и предложит варианты, вы выберете', own: null });
  assert.deepEqual(settingsLines(0, 3), { lead: 'Непонятных названий нет — у всех звуков названия со смыслом', own: 'Своё название у 3 звуков — файлы на диске не менялись' });
  assert.equal(doneLine(1), 'Новое название у 1 звука. Файлы на диске не менялись — вернуть исходное можно в меню звука');
  assert.equal(doneLine(0), 'Названия остались как были. Файлы на диске не менялись — вернуть исходное можно в меню звука');
  assert.equal(refusal({ mode: 'music', ready: true, candidates: 4 }), 'Разбор названий — для звуков: у треков названия лучше не выдумывать');
  assert.equal(refusal({ mode: 'sfx', ready: false, candidates: 4 }), 'Сначала дождитесь анализа звуков — по нему Studio понимает, что звучит');
  assert.equal(refusal({ mode: 'sfx', ready: true, candidates: 0 }), 'Непонятных названий нет');
  assert.equal(refusal({ mode: 'sfx', ready: true, candidates: 2 }), null);
});

test('analysed kinds: own labels, their way back to the built-in one, hiding', async () => {
  const { kindLabel, setKindName, isKindHidden, setKindHidden, KINDS } = await import('../../ui/lib/kinds.js');
  assert.ok(KINDS.includes('hit') && KINDS.includes('whoosh'));
  const meta = {};
  assert.equal(kindLabel(meta, 'hit'), 'Удар');
  assert.equal(kindLabel(meta, 'other'), 'other');
  assert.equal(setKindName(meta, 'hit', '  Бам '), true);
  assert.equal(kindLabel(meta, 'hit'), 'Бам');
  assert.equal(setKindName(meta, 'hit', 'Бам'), false, 'the same label changes nothing');
  for (const back of ['', '   ', 'Удар']) {
    setKindName(meta, 'hit', 'Бам');
    assert.equal(setKindName(meta, 'hit', back), true, JSON.stringify(back));
    assert.deepEqual(meta.kind_names, {});
  }
  setKindName(meta, 'pop', 'п'.repeat(50));
  assert.equal(kindLabel(meta, 'pop').length, 40);
  assert.equal(isKindHidden(meta, 'pop'), false);
  setKindHidden(meta, 'pop', true);
  setKindHidden(meta, 'pop', true);
  setKindHidden(meta, 'click', true);
  assert.deepEqual(meta.kind_hidden, ['pop', 'click']);
  setKindHidden(meta, 'pop', false);
  assert.deepEqual(meta.kind_hidden, ['click']);
  assert.equal(isKindHidden(meta, 'click'), true);
});
