import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clampSize, nextSection, queryState, emptyState, scopeUsage, gridMove, tileLine } from '../../ui/quick/logic/quick-core.js';
import { answer, scopes, inScope } from '../../ui/library/logic/quick-answer.js';
import { makeItems } from '../../ui/library/logic/items.js';
import { fmtDur } from '../../ui/lib/duration.js';
import { emptyMeta, toggleFav } from '../../ui/library/logic/meta.js';
import { search } from '../../ui/lib/zv-text.js';

test('sizes are clamped; sections cycle', () => {
  assert.deepEqual(clampSize(2000, 50), { w: 760, h: 256 });
  assert.deepEqual(clampSize(100, 5000), { w: 300, h: 1000 });
  assert.deepEqual(['sfx', 'music', 'footage'].map((s) => nextSection(s)), ['music', 'footage', 'sfx']);
  assert.equal(nextSection('sfx', -1), 'footage');
});

test('answers for an older query change nothing; append adds to the list', () => {
  const s = queryState();
  const q1 = s.query(' bo ', 'sfx', {}, true);
  const q2 = s.query('boom', 'sfx', {}, false);
  assert.deepEqual([q1.id, q1.q, q1.open, q2.id], [1, 'bo', true, 2]);
  assert.equal(s.take({ id: 1, items: [{ key: 'old' }] }), 'ignored');
  assert.equal(s.last, null);
  assert.equal(s.take({ id: 2, q: 'boom', items: [{ key: 'a' }] }), 'replace');
  assert.equal(s.take({ id: 2, append: true, items: [{ key: 'b' }] }), 'append');
  assert.deepEqual(s.last.items.map((x) => x.key), ['a', 'b']);
  assert.equal(s.take({ id: 1, append: true, items: [{ key: 'c' }] }), 'ignored');
});

test('empty states in their order', () => {
  const cases = [
    [{ q: 'x', lib: 3 }, 'В Библиотеке Zelvo есть 3 трека — откройте Studio, чтобы послушать и взять', 'studio'],
    [{ q: 'x', lib: 0, sem: true }, 'Ищу по смыслу…', null],
    [{ q: 'x', scope: { k: 'fav' } }, 'Ничего не нашлось', 'all'],
    [{ q: 'x' }, 'Ничего не нашлось', null],
    [{ q: '', scope: { k: 'fav' } }, 'В «Избранном» пока пусто', null],
    [{ q: '', scope: { k: 'coll' } }, 'В этой подборке пока пусто', null],
    [{ q: '', scope: { k: 'dir' } }, 'В этой папке пусто', null],
    [{ q: '', section: 'footage', scanning: true }, 'Ищу футажи в папках…', null],
    [{ q: '', section: 'footage' }, 'Футажей пока нет — подключите папку в Studio', 'studio'],
    [{ q: '', section: 'music', total: 4 }, 'Здесь появятся треки, которые вы уже брали', null],
    [{ q: '', section: 'music', total: 0 }, 'Треков пока нет — подключите папку в Studio', 'studio'],
    [{ q: '', section: 'sfx', total: 4 }, 'Здесь появятся звуки, которые вы уже брали', null],
    [{ q: '', section: 'sfx', total: 0 }, 'Звуков пока нет — подключите папку в Studio', 'studio'],
  ];
  for (const [res, text, button] of cases) assert.deepEqual(emptyState(res), { text, button }, text);
  assert.equal(emptyState({ q: 'x', lib: 1 }, { en: true }).text.includes('1 track'), true);
  assert.equal(scopeUsage({ k: 'coll' }, 'music'), 'collection:music');
  assert.equal(scopeUsage(null, 'sfx'), 'all:sfx');
});

test('tiles: the grid moves by nearest centre; the tile line', () => {
  const rects = [0, 1, 2, 3, 4].map((i) => ({ x: (i % 3) * 100, y: Math.floor(i / 3) * 100, w: 90 }));
  assert.equal(gridMove(rects, 1, 'down'), 4);
  assert.equal(gridMove(rects, 2, 'down'), 4);
  assert.equal(gridMove(rects, 4, 'up'), 1);
  assert.equal(gridMove(rects, 0, 'up'), 0);
  assert.equal(gridMove(rects, 4, 'right'), 4);
  assert.equal(tileLine({ used: true, dur: 3, res: '4K', alpha: true }, fmtDur), 'Вы брали · 0:03 · 4K · прозрачный');
  assert.equal(tileLine({ still: true, ext: 'PNG' }, fmtDur), 'PNG');
  // Each word is translated on its own, so the joined line reads in the page's language.
  const en = { 'Вы брали': 'You used', 'прозрачный': 'transparent' };
  assert.equal(tileLine({ used: true, dur: 3, alpha: true }, fmtDur, (s) => en[s] ?? s), 'You used · 0:03 · transparent');
});

function library() {
  const entries = [
    { name: 'Boom big', path: '/lib/hits/boom.wav', rel: 'hits/boom.wav', sub: 'hits', score: 0, last_used: 0, dur: 1 },
    { name: 'Bang', path: '/lib/hits/bang.wav', rel: 'hits/bang.wav', sub: 'hits', score: 2, last_used: 0, dur: 1 },
    { name: 'Whoosh', path: '/lib/air/whoosh.wav', rel: 'air/whoosh.wav', sub: 'air', score: 1, last_used: 50, dur: 1 },
    { name: 'Boom cloud', path: '/c/bc.mp3', rel: 'zelvo/bc.mp3', sub: '', score: 0, last_used: 0, dur: 2, cloud: { file: 'bc.mp3', kind: 'sfx', url: 'https://x/bc.mp3', cached: false, peaks: 'abc', folder: 'hits' } },
    { name: 'Boom track', path: '/c/bt.mp3', rel: 'zelvo/bt.mp3', sub: '', score: 0, last_used: 0, dur: 2, cloud: { file: 'bt.mp3', kind: '', url: 'u', cached: false, peaks: '', folder: '' } },
  ];
  return makeItems(entries);
}

test('main page answers: ranking with favourites and use, lib count, layout swap', () => {
  const items = library();
  const meta = emptyMeta();
  toggleFav(meta, 'hits/bang.wav');
  const r = answer({ items, meta, q: 'b', scope: null, section: 'sfx', search });
  assert.deepEqual(r.items.map((x) => x.key), ['hits/bang.wav', 'hits/boom.wav', 'zelvo/bc.mp3', 'zelvo/bt.mp3']);
  assert.equal(r.items[2].cloud.file, 'bc.mp3');
  assert.equal(r.items[0].fav, true);
  const swap = answer({ items, meta, q: 'ифтп', scope: null, section: 'sfx', search });
  assert.deepEqual(swap.items.map((x) => x.key), ['hits/bang.wav']);
  // Music: cloud tracks not downloaded are not offered; they are counted.
  const m = answer({ items, meta, q: 'track', scope: null, section: 'music', search });
  assert.deepEqual([m.items.length, m.lib], [0, 1]);
});

test('main page answers without a query: groups; scopes', () => {
  const items = library();
  const meta = emptyMeta();
  toggleFav(meta, 'hits/boom.wav');
  const r = answer({ items, meta, q: '', scope: null, section: 'sfx', search });
  assert.deepEqual(r.items.map((x) => [x.key, x.grp]), [['hits/boom.wav', 'fav'], ['air/whoosh.wav', 'recent'], ['hits/bang.wav', 'top']]);
  const fav = answer({ items, meta, q: '', scope: { k: 'fav', id: 'Избранное' }, section: 'sfx', search });
  assert.deepEqual(fav.items.map((x) => x.key), ['hits/boom.wav']);
  const dir = answer({ items, meta, q: '', scope: { k: 'dir', id: '/lib/hits' }, section: 'sfx', search });
  assert.deepEqual(dir.items.map((x) => x.name), ['Bang', 'Boom big']);
  assert.equal(inScope(items[3], meta, { k: 'dir', id: 'zelvo/hits' }), true);
  const list = scopes(items, meta, ['/lib']);
  assert.deepEqual(list.map((s) => [s.k, s.name, s.n, s.lvl]), [
    ['fav', 'Избранное', 1, 0], ['dir', 'lib', 3, 0], ['dir', 'air', 1, 1], ['dir', 'hits', 2, 1],
    ['dir', 'Библиотека Zelvo', 2, 0], ['dir', 'hits', 1, 1]]);
});
