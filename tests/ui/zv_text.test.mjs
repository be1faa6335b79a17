// The library text search (ui/lib/zv-text.js) over a small library.
// Run: node --test tests/ui

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import zvText, {
  norm,
  toks,
  stem,
  dirty,
  prepare,
  isReady,
  search,
  nameHas,
  swapLayout,
  passes,
  fuse,
  alternate,
  explain,
  pickLog,
} from '../../ui/lib/zv-text.js';

const item = (fields) => ({ orig: '', raw: '', kind: '', sub: '', dir: '', music: null, cloud: null, last_used: 0, score: 0, ...fields });

const LIB = [
  item({ key: 'boom_01.wav', name: 'boom_01' }),
  item({ key: 'blast.wav', name: 'Взрывной звук' }),
  item({ key: 'air.wav', name: 'air', kind: 'whoosh' }),
  item({ key: 'smoke1.wav', name: 'Дым над костром' }),
  item({ key: 'smoke2.wav', name: 'Дым и огонь' }),
  item({ key: 'fire.wav', name: 'Огонь в камине' }),
  item({ key: 'table.wav', name: 'Удар по столу', kind: 'hit' }),
  item({ key: 'horses.wav', name: 'Скачки лошадей' }),
  item({ key: 'box.wav', name: 'Music box' }),
  item({ key: 'calm.mp3', name: 'track 7', music: { moods: ['calm'], genres: ['hip hop'], instr: ['piano'], bpm: 80, energy: 2 } }),
  item({ key: 'forest.wav', name: 'birds', sub: 'Утро', dir: '/home/u/Sounds/Nature/Forest' }),
  item({ key: 'zelvo/thunder.wav', name: 'Гром', cloud: { genres: 'storm,weather', descr: 'distant rumble', moods: ['dark'], en: 'Thunder' } }),
  item({ key: 'camera.wav', name: 'cam', orig: 'CameraShutter_02', kind: 'shutter' }),
];
LIB.forEach((it, i) => (it.idx = i));
const META = {
  tag_associations: { 'boom_01.wav': ['взрыв'] },
  folder_associations: { 'air.wav': ['Переходы'] },
  kind_overrides: { 'camera.wav': 'click' },
};
const named = (key) => LIB.find((it) => it.key === key);
const found = (q) => {
  const r = search(LIB, META, q);
  return [...r.scores.keys()].map((it) => it.key).sort();
};
const scoreOf = (q, key) => search(LIB, META, q).scores.get(named(key));
const close = (a, b) => assert.ok(Math.abs(a - b) < 1e-9, `${a} != ${b}`);

describe('words', () => {
  test('normalising splits camel case, letters from digits and folds ё', () => {
    for (const [text, want] of [
      ['WhooshHit', 'whoosh hit'],
      ['Ёлка ёжик', 'елка ежик'],
      ['boom2', 'boom 2'],
      ['2boom', '2 boom'],
      ['УдарГрома', 'удар грома'],
    ]) assert.equal(norm(text), want, text);
  });

  test('splitting drops everything but letters and digits', () => {
    assert.deepEqual(toks('Hit_01-bass.wav'), ['hit', '01', 'bass', 'wav']);
    assert.deepEqual(toks('  --  '), []);
    assert.deepEqual(toks('хип-хоп/R&B'), ['хип', 'хоп', 'r', 'b']);
  });

  test('splitting gives the words of the normalised text', () => {
    const viaNorm = (t) => norm(t).split(/[^\p{L}\p{N}]+/u).filter(Boolean);
    for (const t of ['WhooshHIT2x', 'ЁжикВТумане_03', 'Ünïcode Straße ΣΊΣΥΦΟΣ', 'a½b²c', '日本語テキスト12', 'emoji 🎵x🎵',
      'x\u0301y', 'İstanbul', 'camelCaseWord99Bottles', 'R&B / Lo-Fi', '']) assert.deepEqual(toks(t), viaNorm(t), t);
  });

  test('stems cut the first matching ending and keep three characters', () => {
    for (const [word, want] of [
      ['взрывы', 'взрыв'],
      ['взрыв', 'взрыв'],
      ['взрывной', 'взрывн'],
      ['ударами', 'удар'],
      ['грустная', 'грустн'],
      ['мая', 'мая'], // "м" would be too short
      ['whooshes', 'whoosh'],
      ['hits', 'hit'],
      ['clicking', 'click'],
      ['ed', 'ed'],
      ['808', '808'],
    ]) assert.equal(stem(word), want, word);
  });

  test('the layout swap goes towards the layout the query has fewer letters of', () => {
    assert.equal(swapLayout('crfxrb'), 'скачки');
    assert.equal(swapLayout('ьгышс'), 'music');
    assert.equal(swapLayout('Ghbdtn'), 'привет');
    assert.equal(swapLayout(',f['), 'бах');
    assert.equal(swapLayout('бах'), ',f[');
  });
});

describe('search', () => {
  test('finds by word endings, prefixes and typos with the weights of the fields', () => {
    const cases = [
      // query, keys found
      ['взрывы', ['boom_01.wav']], // tag взрыв, same stem; взрывной is another stem
      ['взрывн', ['blast.wav', 'boom_01.wav']], // взрывной by stem, взрыв one typo away
      ['взрывно', ['blast.wav']], // two typos from взрыв: too many for seven letters
      ['зву', ['blast.wav']], // prefix
      ['whosh', ['air.wav']], // one typo in five letters
      ['wosh', []], // two letters apart
      ['hiy', []], // three letters: no typo tolerance
      ['удор', ['table.wav']], // four letters: one typo
      ['дым без огня', ['smoke1.wav', 'smoke2.wav']],
      ['дым костр', ['smoke1.wav']], // every word must match
      ['в', []], // stop word only
      ['уд', ['table.wav']], // a two-letter last word is a prefix
      ['уд столу', []], // not when it is not the last word
      ['спокойная', ['calm.mp3']], // Russian word of the mood
      ['хипхоп', ['calm.mp3']],
      ['пианино', ['calm.mp3']],
      ['forest', ['forest.wav']], // last parts of the folder
      ['sounds', []], // but not the higher ones
      ['утро', ['forest.wav']],
      ['thunder', ['zelvo/thunder.wav']],
      ['переходы', ['air.wav']], // collection
      ['shutter', ['camera.wav']], // other forms of the name
      ['клик', ['camera.wav']], // the kind set by hand
      ['затвор', []], // in place of the analysed one
    ];
    for (const [q, keys] of cases) assert.deepEqual(found(q), keys, q);
  });

  test('scores follow the factors and weights', () => {
    close(scoreOf('взрывы', 'boom_01.wav'), 2.6 * 0.8);
    close(scoreOf('whosh', 'air.wav'), 1.6 * 0.9);
    close(scoreOf('удор', 'table.wav'), 1.6 * 1.0);
    close(scoreOf('спокойная', 'calm.mp3'), 3 * 0.7);
    close(scoreOf('forest', 'forest.wav'), 3 * 0.6);
    close(scoreOf('thunder', 'zelvo/thunder.wav'), 3 * 0.5);
    close(scoreOf('переходы', 'air.wav'), 3 * 0.8);
    close(scoreOf('взрывно', 'blast.wav'), 2.6 * 1.0 + 3); // same stem; the name starts with the query
    close(scoreOf('взрывн', 'boom_01.wav'), 1.6 * 0.8);
    close(scoreOf('зву', 'blast.wav'), 2.2 * 1.0 + 2);
    close(scoreOf('удар', 'table.wav'), 3 * 1.0 + 3); // name beats the kind label (0.9)
    close(scoreOf('столу', 'table.wav'), 3 * 1.0 + 2); // inside the name at a word boundary
    close(scoreOf('дым костр', 'smoke1.wav'), 3 + 2.6); // костр(ом): same stem; "дым над" does not start the name
    close(scoreOf('ызукы', 'table.wav') ?? 0, 0);
  });

  test('inside a word counts from four letters', () => {
    const lib = [item({ key: 'k', name: 'megaboom' })];
    close(search(lib, {}, 'boom').scores.get(lib[0]), 1.2);
    assert.equal(search(lib, {}, 'boo').scores.size, 0);
  });

  test('a longer word allows two typos', () => {
    const lib = [item({ key: 'k', name: 'notification' })];
    close(search(lib, {}, 'notifcatiom').scores.get(lib[0]), 1.6); // two
    assert.equal(search(lib, {}, 'notifcatiomm').scores.size, 0); // three
    assert.equal(search(lib, {}, 'motification').scores.size, 0); // another first letter
  });

  test('a query in the wrong layout is retried in the other one', () => {
    assert.deepEqual(found('crfxrb'), ['horses.wav']);
    let r = search(LIB, META, 'crfxrb');
    assert.equal(r.q, 'скачки');
    assert.equal(r.swapped, 'скачки');
    r = search(LIB, META, 'ьгышс');
    assert.deepEqual([...r.scores.keys()].map((x) => x.key), ['box.wav']);
    assert.equal(r.q, 'music');
    assert.equal(r.swapped, 'music');
    r = search(LIB, META, 'дым');
    assert.equal(r.q, 'дым');
    assert.equal(r.swapped, '');
  });

  test('the retry counts only words, stems and prefixes of three letters', () => {
    const lib = [item({ key: 'k', name: 'Скачки' }), item({ key: 'm', name: 'megaboom' })];
    assert.equal(search(lib, {}, 'crfxrf').q, 'скачка'); // same stem
    assert.equal(search(lib, {}, 'crfx').q, 'скач'); // prefix
    assert.equal(search(lib, {}, 'crfxrbb').scores.size, 0); // no typo in the retry
    assert.equal(search(lib, {}, 'и,щщь').scores.size, 0); // "boom" inside a word: not in the retry
    assert.equal(search(lib, {}, 'cr').scores.size, 0); // swapped words of two letters are not tried
    const r = search(lib, {}, 'zzqx');
    assert.deepEqual([r.scores.size, r.q, r.swapped], [0, 'zzqx', '']);
  });

  test('the index follows dirty()', () => {
    const lib = [item({ key: 'k', name: 'a' })];
    const meta = { tag_associations: {} };
    assert.equal(search(lib, meta, 'ночь').scores.size, 0);
    meta.tag_associations.k = ['ночь'];
    assert.equal(search(lib, meta, 'ночь').scores.size, 0); // same objects: the index is kept
    dirty();
    assert.equal(search(lib, meta, 'ночь').scores.size, 1);
    lib.push(item({ key: 'n', name: 'ночь' })); // a longer list is noticed
    assert.equal(search(lib, meta, 'ночь').scores.size, 2);
    const other = [item({ key: 'o', name: 'ночь' })]; // another list has its own index
    assert.equal(search(other, meta, 'ночь').scores.size, 1);
    assert.equal(search(lib, meta, 'ночь').scores.size, 2);
    assert.equal(search(lib, { tag_associations: {} }, 'ночь').scores.size, 1); // other metadata
  });

  test('dirty(keys) indexes only those items again, the same as a rebuild would', () => {
    const lib = [item({ key: 'a', name: 'rain' }), item({ key: 'b', name: 'wind' }), item({ key: 'c', name: 'rain heavy' })];
    const meta = { tag_associations: { a: ['ночь'] }, kind_overrides: {} };
    assert.equal(search(lib, meta, 'ночь').scores.size, 1);
    meta.tag_associations = { b: ['ночь'], c: ['гроза'] };
    meta.kind_overrides.a = 'hit';
    dirty(['a', 'b', 'c']);
    const after = (q) => [...search(lib, meta, q).scores].map(([x, v]) => [x.key, v]);
    const edited = ['ночь', 'гроза', 'hit', 'удар', 'rain'].map(after);
    assert.deepEqual(edited[0].map((x) => x[0]), ['b']);
    assert.deepEqual(edited[1].map((x) => x[0]), ['c']);
    assert.deepEqual(edited[2].map((x) => x[0]), ['a']);
    assert.deepEqual(edited[4].map((x) => x[0]), ['a', 'c']);
    dirty();
    assert.deepEqual(['ночь', 'гроза', 'hit', 'удар', 'rain'].map(after), edited);
    // A word no item holds any more is gone, also for prefixes and stems.
    meta.tag_associations = {};
    dirty(['b', 'c']);
    assert.equal(search(lib, meta, 'ноч').scores.size, 0);
    assert.equal(search(lib, meta, 'гроз').scores.size, 0);
  });

  test('a list being prepared is answered by a plain scan, then by the index once ready', async () => {
    const lib = Array.from({ length: 12000 }, (_, i) => item({ key: `k${i}`, name: `${['Boom', 'Rain drops', 'Wind'][i % 3]} ${i}`, idx: i }));
    lib[1].kind = 'hit';
    lib[3].name = 'Ёлка WhooshHit';
    const meta = { tag_associations: { k2: ['гроза'] } };
    const ready = prepare(lib, meta);
    assert.equal(isReady(lib, meta), false);
    // Before the build reaches an item: its names, every query word in them.
    const early = search(lib, meta, 'drop');
    assert.equal(early.partial, true);
    assert.equal(early.scores.size, 4000);
    assert.ok([...early.scores.keys()].every((x) => x.name.startsWith('Rain drops')));
    const both = search(lib, meta, 'rain 10').scores;
    assert.deepEqual([...both.keys()], lib.filter((x) => x.name.startsWith('Rain') && x.name.includes('10')));
    assert.ok(both.get(lib[1000]) > both.get(lib[2110])); // "10" at a word start, then inside one
    assert.deepEqual([...search(lib, meta, 'елка hit').scores.keys()], [lib[3]]); // ё as е, inside a word
    assert.equal(search(lib, meta, 'zzz').scores.size, 0);
    // Once the build reached them, the other fields count too: tags and the kind's label.
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(isReady(lib, meta), false);
    assert.deepEqual([...search(lib, meta, 'гроза').scores.keys()], [lib[2]]);
    assert.deepEqual([...search(lib, meta, 'удар').scores.keys()], [lib[1]]);
    // Metadata saved while the build runs: the built index is the same as one built afresh.
    meta.tag_associations = { k5: ['гроза'], k11999: ['ливень'] };
    dirty(['k2', 'k5', 'k11999']);
    await ready;
    assert.equal(isReady(lib, meta), true);
    const copy = [...lib];
    for (const q of ['гроза', 'ливень', 'гр', 'rain', 'удар', 'wind 29']) {
      assert.deepEqual([...search(lib, meta, q).scores], [...search(copy, meta, q).scores], q);
    }
    const late = search(lib, meta, 'drop');
    assert.equal(late.partial, undefined);
    assert.equal(late.scores.size, 4000);
  });

  test('a build in slices replaced by a new list stops; the new one completes', async () => {
    const lib = Array.from({ length: 4000 }, (_, i) => item({ key: `s${i}`, name: `Storm ${i}`, idx: i }));
    const first = prepare(lib, null);
    dirty();
    const second = prepare(lib, null);
    await second;
    assert.equal(isReady(lib, null), true);
    const settled = await Promise.race([first.then(() => 'done'), new Promise((r) => setTimeout(() => r('stopped'), 50))]);
    assert.equal(settled, 'stopped');
    assert.equal(search(lib, null, 'storm 12').scores.size, 111); // 12, 120-129 and 1200-1299
  });

  test('empty and odd input', () => {
    for (const q of ['', '   ', '---', 'без', 'the of']) assert.equal(search(LIB, META, q).scores.size, 0, q);
    assert.equal(search(null, null, 'дым').scores.size, 0);
    assert.equal(search([item({ name: null })], undefined, 'x').scores.size, 0);
  });
});

test('nameHas takes whole words of the name', () => {
  const it = named('table.wav');
  for (const [text, want] of [
    ['по столу', true],
    ['Удар', true],
    ['удар-по', true],
    ['по сто', false],
    ['столу удар', false],
    ['', false],
  ]) assert.equal(nameHas(it, text), want, text);
});

test('filters all have to hold', () => {
  const music = (m) => item({ key: 'x', music: m });
  const cases = [
    [item({ kind: 'hit' }), { kind: 'hit' }, true],
    [item({ kind: 'hit' }), { kind: 'pop' }, false],
    [music({ moods: ['Calm', 'dark'] }), { mood: 'calm' }, true],
    [music({ moods: ['dark'] }), { mood: 'calm' }, false],
    [music({ bpm: 89 }), { tempo: 'slow' }, true],
    [music({ bpm: 90 }), { tempo: 'slow' }, false],
    [music({ bpm: 90 }), { tempo: 'medium' }, true],
    [music({ bpm: 120 }), { tempo: 'medium' }, true],
    [music({ bpm: 121 }), { tempo: 'fast' }, true],
    [music({ bpm: 120 }), { tempo: 'fast' }, false],
    [music({}), { tempo: 'slow' }, false],
    [item({}), { tempo: 'fast' }, false],
    [music({ energy: 2 }), { energy: 'low' }, true],
    [music({ energy: 3 }), { energy: 'medium' }, true],
    [music({ energy: 3.5 }), { energy: 'medium' }, false],
    [music({ energy: 4 }), { energy: 'high' }, true],
    [music({ energy: 3 }), { energy: 'high' }, false],
    [music({}), { energy: 'low' }, false],
    [item({ key: 'air.wav' }), { collection: 'Переходы' }, true],
    [item({ key: 'boom_01.wav' }), { collection: 'Переходы' }, false],
    [item({ dir: '/s/Nature' }), { folder: '/s/Nature' }, true],
    [item({ dir: '/s/Nature/Forest' }), { folder: '/s/Nature/' }, true],
    [item({ dir: '/s/NatureX' }), { folder: '/s/Nature' }, false],
    [item({ key: 't' }), { tags: ['a', 'b'] }, true],
    [item({ key: 't' }), { tags: ['a', 'c'] }, false],
    [item({ key: 'camera.wav', kind: 'shutter' }), { kind: 'click' }, true],
    [music({ bpm: 100, energy: 3 }), { tempo: 'medium', energy: 'low' }, false],
    [item({}), {}, true],
  ];
  const meta = { ...META, tag_associations: { t: ['a', 'b'] } };
  cases.forEach(([it, f, want], i) => assert.equal(passes(it, f, meta), want, `case ${i}: ${JSON.stringify(f)}`));
});

test('rank fusion adds reciprocal ranks, the name bonus and small nudges', () => {
  const [a, b, c, d, e] = ['a', 'b', 'c', 'd', 'e'].map((k, i) => item({ key: k, name: `snd ${k}`, idx: i }));
  b.score = 5;
  e.last_used = 100;
  const textScores = new Map([[a, 2], [b, 2], [c, 3]]); // c, then b (usage), then a
  assert.deepEqual(fuse({ items: [a, b, c, d, e], textScores }).map((x) => x.key), ['c', 'b', 'a']);
    const meaning = [d, b, d, e];
  const order = fuse({ items: [a, b, c, d, e], textScores, meaning, isFav: (x) => x === e });
  // b 1/62 + 1/62; e 1/63 + 0.003; c and d 1/61 each (list order); a 1/63
  assert.deepEqual(order.map((x) => x.key), ['b', 'e', 'c', 'd', 'a']);
  // the name holding the query comes first
  assert.deepEqual(fuse({ items: [a, b, c], textScores, query: 'snd a' }).map((x) => x.key)[0], 'a');
  // equal text scores fall back to the list order, not to the order of the map
  const [p, q, r] = ['p', 'q', 'r'].map((k, i) => item({ key: k, name: k, idx: i }));
  assert.deepEqual(fuse({ items: [p, q], textScores: new Map([[q, 1], [p, 1]]) }).map((x) => x.key), ['p', 'q']);
  // only found items are ranked
  assert.deepEqual(fuse({ items: [p, q, r], meaning: [p] }).map((x) => x.key), ['p']);
  // a use before (0.001) outweighs two ranks lower down (1/61 - 1/63), a favourite (0.002) too
  r.last_used = 1;
  const all = new Map([[p, 1], [q, 1], [r, 1]]);
  assert.deepEqual(fuse({ items: [p, q, r], textScores: all }).map((x) => x.key), ['r', 'p', 'q']);
  assert.deepEqual(fuse({ items: [p, q, r], textScores: all, isFav: (x) => x === q }).map((x) => x.key), ['q', 'r', 'p']);
});

test('music meaning results are merged alternately', () => {
  assert.deepEqual(alternate(['a', 'b', 'c'], ['x', 'a', 'y', 'z']), ['a', 'x', 'b', 'c', 'y', 'z']);
  assert.deepEqual(alternate([], ['x']), ['x']);
});

test('the "Понял как" line', () => {
  for (const [q, want] of [
    ['дым без огня', 'Понял как: без огня'],
    ['whoosh', 'Понял как: Вуш'],
    ['вуш', ''],
    ['long hits', 'Понял как: Удар · длинные'],
    ['короткие удары без эха', 'Понял как: короткие · без эха'],
    ['без удара', 'Понял как: без удара'],
    ['дым without fire no smoke', 'Понял как: без fire · без smoke'],
    ['дым', ''],
    ['', ''],
  ]) assert.equal(explain(q), want, q);
});

test('search picks are recorded once per query, item and action, 500 remembered', () => {
  const log = pickLog();
  const pick = { music: false, action: 'play', position: 3, source: 'both', query: '  дым   костёр ', key: 'k' };
  assert.equal(log.take(pick), 'sfx|play|3|both|дым костёр');
  assert.equal(log.take(pick), null);
  assert.equal(log.take({ ...pick, action: 'drag' }), 'sfx|drag|3|both|дым костёр');
  assert.equal(log.take({ ...pick, key: 'other', music: true, source: '' }), 'music|play|3|-|дым костёр');
  assert.equal(log.take({ ...pick, query: 'я'.repeat(150) }).split('|')[4].length, 100);
  for (let i = 0; i < 600; i++) log.take({ ...pick, key: `k${i}` });
  assert.equal(log.size, 500);
  assert.equal(typeof log.take(pick), 'string'); // the oldest were forgotten
});

test('the default export carries the same functions, and a page gets them as window.zvText', async () => {
  for (const name of ['norm', 'toks', 'dirty', 'search', 'nameHas']) assert.equal(typeof zvText[name], 'function', name);
  globalThis.window = globalThis;
  try {
    const fresh = await import('../../ui/lib/zv-text.js?in-a-page');
    assert.equal(globalThis.window.zvText, fresh.default);
    assert.deepEqual(Object.keys(fresh.default), Object.keys(zvText));
  } finally {
    delete globalThis.window;
    delete globalThis.zvText;
  }
});
