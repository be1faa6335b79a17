// The Fonts page's one state object, its elements and the page keys it stores.

import { getJSON, setJSON } from '../lib/keys.js';

// Page keys: "fonts_" + name, JSON values.
export const key = (name) => `fonts_${name}`;
export const load = (name, fallback) => getJSON(key(name), fallback);
export const save = (name, value) => setJSON(key(name), value);

export const S = {
  on: false,
  catalogRaw: null,
  catalog: { families: [], occasions: [], tagNames: {} },
  loaded: false, // the catalogue was read once in this page's life
  byId: new Map(),
  occasionsOf: new Map(),
  chips: [],
  anyAdded: false,
  anyLinkOnly: false,
  search: null,
  state: { installed: {}, system: [], favs: [] },
  // view
  place: 'all', // "all" | "inst" | "fav" | "occ"
  occasion: null,
  query: '',
  result: null, // searchFonts() of the query
  relevance: false,
  detail: null, // the open font
  returnTo: 0, // the list's scroll position to return to
  shown: 48,
  list: [],
  base: [],
  busy: new Map(), // font id -> {done, total}
  // stored
  filters: ['cyrillic'],
  sort: 'pop',
  text: '',
  mode: 'title',
  light: false,
  recent: [],
  occN: {},
  supFlt: false,
};

export const dom = {};

// Functions the modules call on each other, set by page.js.
export const hooks = {};

export function readStored() {
  S.filters = load('filters', ['cyrillic']);
  S.sort = load('sort', 'pop');
  const text = load('text', '');
  S.text = typeof text === 'string' ? text.slice(0, 80) : '';
  const mode = load('mode', 'title');
  S.mode = ['title', 'sub', 'num'].includes(mode) ? mode : 'title';
  S.light = load('light', false) === true;
  const recent = load('recent', []);
  S.recent = Array.isArray(recent) ? recent.filter((r) => typeof r === 'string').slice(0, 6) : [];
  const occN = load('occ_n', {});
  S.occN = occN && typeof occN === 'object' && !Array.isArray(occN) ? occN : {};
  S.supFlt = load('sup_flt', false) === true;
}
