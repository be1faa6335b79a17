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
