import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readCatalog, extraChips } from '../../ui/fonts/logic/catalog.js';
import { buildSearch } from '../../ui/fonts/logic/search.js';
import { occasionsByUse } from '../../ui/fonts/logic/queries.js';
import {
  metaLine, tagsLine, cardAction, safePage, previewImage, licenceLine, sourceLine, similarFonts, detailKinds,
  occasionSamples, occasionMark, suggestions,
} from '../../ui/fonts/logic/cards.js';

const two = [{ weight: 400 }, { weight: 700 }];

test('font cards: the style line, the tags line and the action', () => {
  assert.equal(metaLine({ category: 'sans', files: [{ weight: 400 }] }), 'Без засечек · 1 начертание');
  assert.equal(metaLine({ category: 'serif', files: [...two, ...two] }), 'С засечками · 4 начертания');
  assert.equal(metaLine({ category: 'mono', files: [...two, ...two, {}] }), 'Моноширинный · 5 начертаний');
  assert.equal(metaLine({ category: 'sans', axes: { wght: [300, 700] }, files: two }), 'Без засечек · вес 300–700');
  assert.equal(metaLine({ category: 'display', install: false }), 'Заголовочный · скачивается у автора');

  const none = { installed: {}, system: [] };
  const cases = [
    [{ id: 'a', cyrillic: true, tags: ['horror', 'pixel', 'retro', 'trend', 'titles'], feel: { horror: 0.9, pixel: 0.7, retro: 0.4 } }, none,
      ['Кириллица', 'Хоррор', 'Пиксельные', 'Тренд в рилсах']],
    [{ id: 'b', tags: ['condensed'] }, none, ['Узкий', 'Только латиница']],
    [{ id: 'c', cyrillic: true }, { installed: { c: {} }, system: [] }, ['В DaVinci: Text+ → Font']],
    [{ id: 'd' }, { installed: {}, system: ['d'] }, ['В DaVinci: Text+ → Font']],
    [{ id: 'e', install: false, commercial: 'personal', needs_signup: true }, none, ['Только для личного', 'нужна регистрация', 'Только латиница']],
    [{ id: 'f', install: false, commercial: 'maybe', cyrillic: true }, none, ['Условия не указаны', 'Кириллица']],
  ];
  for (const [font, state, line] of cases) assert.deepEqual(tagsLine(font, state), line, font.id);

  const f = { id: 'x', files: [1, 2, 3, 4] };
  assert.deepEqual(cardAction(f, none, { done: 0, total: 4 }), { kind: 'busy', text: 'Скачиваю 0 из 4' });
  assert.deepEqual(cardAction(f, none, { done: 3, total: 4 }), { kind: 'busy', text: 'Скачиваю 3 из 4' });
  assert.deepEqual(cardAction(f, none, { done: 4, total: 4 }), { kind: 'busy', text: 'Ставлю…' });
  assert.deepEqual(cardAction(f, none, { done: 0, total: 1 }), { kind: 'busy', text: 'Ставлю…' });
  assert.equal(cardAction(f, { installed: { x: 1 } }, null).kind, 'installed');
  assert.equal(cardAction(f, { installed: {}, system: ['x'] }, null).kind, 'system');
  assert.equal(cardAction(f, none, null).text, 'Установить');
  assert.equal(cardAction({ id: 'y', install: false }, none, null).kind, 'link');
});

test('font cards: only https pages open, and only preview pictures of the assets folder are drawn', () => {
  assert.equal(safePage('https://author.example/font'), 'https://author.example/font');
  for (const bad of ['http://author.example', 'javascript:alert(1)', 'file:///etc/passwd', ' https://x', null, 5]) assert.equal(safePage(bad), null, String(bad));
  assert.deepEqual(previewImage({ preview_img: 'assets/fonts_previews/My_Font-2.PNG', preview_wh: [6, 2] }), { src: '/assets/fonts_previews/My_Font-2.PNG', aspect: 3 });
  assert.deepEqual(previewImage({ preview_img: 'assets/fonts_previews/a.png' }), { src: '/assets/fonts_previews/a.png', aspect: 4 });
  for (const bad of ['assets/fonts_previews/../x.png', '/assets/fonts_previews/a.png', 'https://evil/a.png', 'assets/fonts_previews/a.svg', 'assets/fonts_previews/a b.png']) {
    assert.equal(previewImage({ preview_img: bad }), null, bad);
  }
  assert.equal(licenceLine({ license: 'SIL OFL 1.1' }), 'OFL — можно в коммерческих роликах');
  assert.equal(licenceLine({ license: 'GPL-2+' }), 'GPL-2+');
  assert.equal(licenceLine({}), '—');
  assert.equal(sourceLine({ source: 'google' }), 'Google Fonts');
});

test('font detail: similar fonts by the catalogue or by shared kinds, kinds not named by an occasion', () => {
  const families = [
    { id: 'me', category: 'display', cyrillic: true, tags: ['horror', 'titles'], feel: { horror: 1 } },
    { id: 'twin', category: 'display', cyrillic: true, tags: ['horror'], popularity: 1 },
    { id: 'weak', category: 'display', cyrillic: true, tags: ['horror'], feel: { horror: 0.1 }, popularity: 9 },
    { id: 'latin', category: 'display', tags: ['horror'] },
    { id: 'cat', category: 'display', cyrillic: true, popularity: 50 },
    { id: 'far', category: 'sans', cyrillic: true, tags: ['titles'] },
  ];
  // 2 + 2.5 × 1 for twin; 2 + 2.5 × 0.55 for weak; same category alone (2) is not enough.
  assert.deepEqual(similarFonts(families[0], families).map((f) => f.id), ['twin', 'weak']);
  assert.deepEqual(similarFonts({ ...families[0], similar: ['me', 'nope', 'far'] }, families).map((f) => f.id), ['far']);

  const occ = { id: 'scary', name: 'Страшилки', tag: 'horror', families: ['me'] };
  const kinds = detailKinds({ id: 'me', category: 'display', cyrillic: true, tags: ['horror', 'cyrillic', 'display', 'retro', 'pixel'], feel: { pixel: 0.3 } },
    new Map([['me', [occ]]]));
  assert.deepEqual(kinds.occasions, [occ]);
  assert.deepEqual(kinds.tags, ['retro']);
});

test('occasion samples: its name or first word in its first three installable fonts', () => {
  const byId = new Map([
    ['link', { id: 'link', name: 'Link', install: false }],
    ['ru', { id: 'ru', name: 'Ru Face', cyrillic: true }],
    ['lat', { id: 'lat', name: 'Latin Face' }],
    ['r2', { id: 'r2', name: 'R2', cyrillic: true }],
    ['r3', { id: 'r3', name: 'R3', cyrillic: true }],
  ]);
  const o = { name: 'Страшилки', families: ['link', 'ru', 'lat', 'r2', 'r3'] };
  assert.deepEqual(occasionSamples(o, byId).map((x) => [x.font.id, x.text]), [['ru', 'Страшилки'], ['lat', 'Latin Face'], ['r2', 'Страшилки']]);
  assert.deepEqual(occasionSamples({ ...o, name: 'Заголовки для YouTube' }, byId).map((x) => x.text), ['Заголовки', 'Latin Face', 'Заголовки']);
  assert.equal(occasionSamples(o, byId, 'en')[1].text, 'Strashilki');
  assert.deepEqual(occasionMark(o, byId), { font: byId.get('ru'), text: 'Аа' });
  assert.equal(occasionMark({ families: ['lat'] }, byId).text, 'Aa');
});

test('search suggestions: the query, occasions, kinds marked as filters and fonts by name', () => {
  const catalog = readCatalog({
    families: [
      { id: 'montserrat', name: 'Montserrat', category: 'sans', cyrillic: true, popularity: 10 },
      { id: 'mont-alt', name: 'Mont Alternates', category: 'sans', popularity: 20 },
      { id: 'roboto-mono', name: 'Roboto Mono', category: 'mono', popularity: 5 },
      { id: 'pix', name: 'Pixel Play', category: 'display', tags: ['pixel'] },
    ],
    occasions: [
      { id: 'retro-games', name: 'Ретро-игры', name_en: 'Retro games', families: ['pix'] },
      { id: 'code', name: 'Код', families: ['roboto-mono'] },
    ],
  });
  const chips = extraChips(catalog.families);
  const s = buildSearch(catalog, chips);
  const g = (text, extra = {}) => suggestions(s, text, { chips, occasionsByUse, ...extra });

  const mont = g('mont');
  assert.equal(mont[0].items[0].label, 'Искать «mont»');
  const fonts = mont.find((x) => x.title === 'Шрифты');
  assert.deepEqual(fonts.items.map((i) => i.id), ['mont-alt', 'montserrat']);
  // Transliterated: "монт" begins Montserrat's and Mont Alternates' names.
  assert.deepEqual(g('монт').find((x) => x.title === 'Шрифты').items.map((i) => i.id), ['mont-alt', 'montserrat']);

  const pixel = g('пиксельные');
  const kinds = pixel.find((x) => x.title === 'Вид шрифта');
  assert.deepEqual(kinds.items.map((i) => [i.key, i.label, i.note]), [['t:pixel', 'Пиксельные', 'фильтр']]);
  assert.deepEqual(g('ретро').find((x) => x.title === 'Подборки').items.map((i) => i.id), ['retro-games']);

  // Without text: recent queries, then the occasions most opened first.
  const empty = g('', { recent: ['хоррор'], opened: { code: 3 } });
  assert.deepEqual(empty.map((x) => x.title), ['Недавние', 'Под случай']);
  assert.deepEqual(empty[1].items.map((i) => i.id), ['code', 'retro-games']);
  // Without occasions: the first extra kinds with their counts.
  const bare = suggestions(buildSearch({ ...catalog, occasions: [] }, chips), '', { chips, occasionsByUse });
  assert.equal(bare[0].title, 'Попробуйте');
  assert.deepEqual(bare[0].items[0], { type: 'kind', key: 't:pixel', label: 'Пиксельные', count: 1 });
});
