// Work in slices (ui/lib/slices.js) and the sound view's uses of it: each gives what the work done
// at once gives, in the same order.
// Run: node --test tests/ui

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { parseArray, slicer, sortInSlices } from '../../ui/lib/slices.js';
import { makeItems, makeItemsInSlices } from '../../ui/library/logic/items.js';
import { sortItems, sortItemsInSlices } from '../../ui/library/logic/sort.js';
import { prepare, search, searchSoon, dirty } from '../../ui/lib/zv-text.js';
import { entries } from '../ui-browser/library_fixture.mjs';

// Pauses after every check: the most pauses the work can make.
const always = () => ({ due: () => true, pause: () => new Promise((resolve) => setTimeout(resolve, 0)) });

test('an array parsed in pieces is the one JSON.parse makes, and bad text is refused', async () => {
  const list = entries(6000, { cloud: 30 });
  // Cuts that fall inside a string or a nested array of objects.
  list[10].name = 'a},{"name":"b';
  list[2000].name = 'back\\slash"},{';
  list[3000].nested = [{ a: 1 }, { b: [{}, { c: '},{' }] }];
  list[4000].name = 'Ёлка ☃ \u2028 end';
  const text = JSON.stringify(list);
  assert.deepEqual(await parseArray(text, always()), JSON.parse(text));
  const spaced = `  \n${JSON.stringify(list, null, 1)}\n`;
  assert.deepEqual(await parseArray(spaced, slicer()), JSON.parse(spaced), 'white space between');
  for (const small of ['[]', ' [1, 2, {"a": [3]}] ', '{"a": 1}', '"x"', 'null']) assert.deepEqual(await parseArray(small), JSON.parse(small), small);
  for (const bad of [`${text.slice(0, -1)},]`, text.replace('},{', '}},{'), text.slice(0, text.length / 2), `${text}x`, text.replace('"name"', 'name')]) {
    await assert.rejects(parseArray(bad, slicer()), SyntaxError);
  }
});

test('a sort in slices is the stable sort, ties in their order', async () => {
  const list = Array.from({ length: 5000 }, (_, i) => ({ v: (i * 7919) % 97, i }));
  const cmp = (a, b) => a.v - b.v;
  assert.deepEqual(await sortInSlices([...list], cmp, always()), [...list].sort(cmp));
  for (const n of [0, 1, 255, 256, 257, 513]) assert.deepEqual(await sortInSlices(list.slice(0, n), cmp, slicer()), list.slice(0, n).sort(cmp), String(n));
  // A slow comparison keeps the runs short: many merges, an odd number of runs among them.
  const slow = (a, b) => {
    for (const t = performance.now(); performance.now() - t < 0.003;);
    return cmp(a, b);
  };
  assert.deepEqual(await sortInSlices(list.slice(0, 3000), slow, slicer()), list.slice(0, 3000).sort(cmp));
});

test('items made and sorted in slices are the ones made and sorted at once', async () => {
  const list = entries(3000, { cloud: 40 });
  list[7].name = 'Ärger 2';
  list[8].name = 'ärger 10';
  list[9] = { name: 'no path' };
  const opts = { names: { 'hits/whoosh 012.wav': 'Given' }, lang: 'en', section: 'music' };
  const items = makeItems(list, opts);
  const sliced = await makeItemsInSlices(structuredClone(list), opts, always());
  assert.deepEqual(sliced, items);
  assert.deepEqual(sliced.map(Object.keys), items.map(Object.keys), 'the same keys in the same order');
  for (const m of ['rec', 'name', 'added', 'pop', 'dur', 'bpm']) {
    for (const d of [1, -1]) {
      const got = await sortItemsInSlices(items, { m, d }, always());
      assert.deepEqual(got.map((x) => x.idx), sortItems(items, { m, d }).map((x) => x.idx), `${m} ${d}`);
    }
  }
});

test("a keystroke's plain scan in slices answers what the scan at the keystroke gives", async () => {
  const lib = makeItems(entries(30000));
  lib[5].name = 'Ёлка WhooshHit';
  const meta = { tag_associations: { 'air/boom 001.wav': ['гроза'] } };
  const ready = prepare(lib, meta);
  for (const q of ['whoosh', 'boom 12', 'елка hit', 'zzz', 'i']) {
    const expected = search(lib, meta, q);
    const soon = searchSoon(lib, meta, q, 0);
    assert.ok(soon.later, 'a long list goes on in slices');
    const got = await soon.later;
    assert.equal(got.partial, true);
    assert.deepEqual([...got.scores], [...expected.scores], q);
  }
  // Cancelled, it never answers; once the index is ready the answer comes at once.
  const dropped = searchSoon(lib, meta, 'hit', 0);
  dropped.cancel();
  assert.equal(await Promise.race([dropped.later.then(() => 'answered'), new Promise((r) => setTimeout(() => r('dropped'), 100))]), 'dropped');
  await ready;
  const now = searchSoon(lib, meta, 'whoosh');
  assert.deepEqual([...now.result.scores], [...search(lib, meta, 'whoosh').scores]);
  dirty();
});
