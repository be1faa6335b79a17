// What the list shows: the filters, the text search (and the meaning search) and the
// sort applied, the column heads and the sort menu, the count and empty lines, and what is
// reported of it: impressions of the rows seen, search picks.

import { invoke } from '../lib/zv-shell.js';
import { el } from '../lib/icons.js';
import { setJSON } from '../lib/keys.js';
import zvText from '../lib/zv-text.js';
import { SORT_MODES, offeredModes, menuPick, headClick, sortItems, sortItemsOffThread, sortKey } from './logic/sort.js';
import { isFav } from './logic/meta.js';
import { letThrough, letThroughInSlices, filtersKey } from './logic/let-through.js';
import { alternate, meaningItems, understood } from './logic/meaning.js';
import { openMenu } from './menu.js';
import { ROW_H, S, dom, log, usage } from './state.js';
import { svgPath, renderRows } from './rows.js';
import { similarBar } from './similar.js';

// What the filters let through, as a list, as a set and in the chosen order, kept while the
// list, its data (S.rev), the filters and the sort stay the same: a keystroke changes none of them.
const kept = { items: null, length: -1, meta: null, rev: -1, filters: '', base: null, allowed: null, order: '', sorted: null };

const filtersOf = (meta) => filtersKey(S.filters, meta);

function filtered() {
  const meta = S.meta;
  const filters = filtersOf(meta);
  if (kept.items !== S.items || kept.length !== S.items.length || kept.meta !== meta || kept.rev !== S.rev || kept.filters !== filters) {
    Object.assign(kept, {
      items: S.items, length: S.items.length, meta, rev: S.rev, filters, allowed: null, sorted: null,
      base: S.items.filter(letThrough(S.filters, meta)),
    });
  }
  return kept;
}

// What filtered() and the sorted list would make, made in slices of `slice` (a slicer of
// ui/lib/slices.js) and kept for the next refresh; dropped when the list, its data, the filters
// or the sort changed meanwhile. `made` ({items, meta, filters, order, base, sorted}, early.js;
// `sorted` may still be coming): taken as it is when it is of this list, its metadata, filters
// and sort.
export async function prepareShown(slice, made = null) {
  const { items, meta, rev } = S;
  const filters = filtersOf(meta);
  const order = `${S.sort.m}:${S.sort.d}`;
  const same = () => S.items === items && S.meta === meta && S.rev === rev && filtersOf(meta) === filters && `${S.sort.m}:${S.sort.d}` === order;
  if (made && made.items === items && made.meta === meta && made.filters === filters && made.order === order) {
    const sorted = await Promise.resolve(made.sorted).catch(() => null);
    if (!same()) return;
    if (sorted) {
      Object.assign(kept, { items, length: items.length, meta, rev, filters, allowed: null, base: made.base, sorted, order });
      return;
    }
  }
  const base = await letThroughInSlices(items, S.filters, meta, slice);
  const sorted = await sortItemsOffThread(base, { ...S.sort }, slice);
  if (!same()) return;
  Object.assign(kept, { items, length: items.length, meta, rev, filters, allowed: null, base, sorted, order });
}

function sortedBase() {
  const k = filtered();
  const order = `${S.sort.m}:${S.sort.d}`;
  if (!k.sorted || k.order !== order) {
    k.sorted = sortItems(k.base, S.sort);
    k.order = order;
  }
  return k.sorted;
}

// A keystroke's plain scan of a long list made in slices (while the index is built): the list
// shows its answer once it is made.
let scanning = null; // {q, items, meta, cancel, keepScroll}
let scanned = null; // {q, items, meta, r}: the answer, for the refresh it makes

function textSearch(q, meta, keepScroll) {
  // Once the index is ready it answers.
  const ready = zvText.isReady(S.items, meta);
  const same = (job) => job && job.q === q && job.items === S.items && job.meta === meta;
  if (!ready && same(scanned)) {
    const { r } = scanned;
    scanned = null;
    return r;
  }
  if (!ready && same(scanning)) {
    scanning.keepScroll &&= keepScroll;
    return null;
  }
  scanning?.cancel();
  scanning = null;
  scanned = null;
  const soon = zvText.searchSoon(S.items, meta, q);
  if (soon.result) return soon.result;
  const job = { q, items: S.items, meta, cancel: soon.cancel, keepScroll };
  scanning = job;
  soon.later.then((r) => {
    if (scanning !== job) return;
    scanning = null;
    if (S.query.trim() !== q || S.items !== job.items || S.meta !== job.meta) return;
    scanned = { q, items: job.items, meta: job.meta, r };
    refresh({ keepScroll: job.keepScroll });
  });
  return null;
}

export function refresh({ keepScroll = true } = {}) {
  const meta = S.meta;
  const q = S.query.trim();
  let shown;
  if (!q && scanning) {
    scanning.cancel();
    scanning = null;
  }
  if (q) {
    const r = textSearch(q, meta, keepScroll);
    // The scan goes on in slices: the list stays as it is until its answer comes.
    if (!r) return;
    const k = filtered();
    const allowed = k.allowed ?? (k.allowed = new Set(k.base));
    // With every item let through (no filter set) the found ones need no second look.
    const scores = k.base.length === S.items.length ? r.scores : new Map([...r.scores].filter(([x]) => allowed.has(x)));
    S.textScores = scores;
    const meaning = S.meaning.filter((x) => allowed.has(x));
    if (S.sort.m === 'rec' || S.sort.m === 'name') {
      shown = zvText.fuse({ items: S.items, textScores: scores, meaning, query: r.q, isFav: (x) => isFav(meta, x.key) });
    } else {
      shown = sortItems([...new Set([...scores.keys(), ...meaning])], S.sort);
    }
    if (S.deep?.q === q) {
      const first = S.deep.items.filter((x) => allowed.has(x));
      const put = new Set(first);
      shown = [...first, ...shown.filter((x) => !put.has(x))];
    }
    dom.explain.textContent = understood(zvText.explain(q), S.expansion, q);
    // A plain scan before the index is ready finds less (no typos, stems or other layout).
    if (!shown.length && !r.partial) usage('search_empty', q.slice(0, 100));
  } else if (S.similar) {
    const k = filtered();
    const allowed = k.allowed ?? (k.allowed = new Set(k.base));
    shown = S.similar.items.filter((x) => allowed.has(x));
    dom.explain.textContent = '';
  } else {
    shown = sortedBase();
    dom.explain.textContent = '';
  }
  const bar = similarBar();
  if (bar || dom.similar.firstChild) dom.similar.replaceChildren(...[bar].filter(Boolean));
  S.shown = shown;
  // What stays the same from one keystroke to the next is not written again.
  setText(dom.count, countLine());
  dom.empty.hidden = shown.length > 0;
  setText(dom.empty, emptyLine());
  dom.spacer.style.height = `${shown.length * ROW_H}px`;
  if (!keepScroll) dom.list.scrollTop = 0;
  renderHeads();
  renderRows(true);
  scheduleImpressions();
}

function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function countLine() {
  const n = S.shown.length;
  return S.mode === 'music' ? `Треков: ${n}` : `Звуков: ${n}`;
}

function emptyLine() {
  if (S.query.trim()) return 'По названиям ничего не нашлось';
  if (S.items.length === 0) return S.mode === 'music' ? 'Треков пока нет — добавьте папку с музыкой' : 'Звуков пока нет — добавьте папку со звуками';
  return 'Здесь пока пусто';
}

let impressionTimer = null;

function scheduleImpressions() {
  clearTimeout(impressionTimer);
  S.seen = new Set();
  impressionTimer = setTimeout(() => {
    if (!S.aiOn) return;
    const keys = [...S.seen].filter((k) => !S.signalled.has(k));
    if (keys.length) invoke('log_sfx_impressions', { filenames: keys }).catch(log);
  }, 6000);
}

// The heads and the sort button show the sort alone: made again only when it changed.
let headsFor = '';

function renderHeads() {
  const shownSort = `${S.sort.m}:${S.sort.d}:${S.aiOn}`;
  if (headsFor === shownSort && dom.heads.firstChild) return;
  headsFor = shownSort;
  const head = (mode, label, cls) => {
    const on = S.sort.m === mode;
    return el('button', { type: 'button', class: `zvl-head ${cls}${on ? ' on' : ''}`, dataset: { sort: mode },
      onclick: () => setSort(headClick(S.sort, mode, S.aiOn)) }, el('span', { text: label }), on ? el('span', { class: 'zvl-arrow', text: S.sort.d === 1 ? '↑' : '↓' }) : null);
  };
  dom.heads.replaceChildren(el('span', { class: 'zvl-head-play' }), head('name', 'Название', 'zvl-head-name'),
    el('span', { class: 'zvl-head-wave' }), head('dur', 'Длительность', 'zvl-head-dur'), el('span', { class: 'zvl-head-heart' }));
  const m = SORT_MODES[S.sort.m];
  dom.sortBtn.replaceChildren(svgPath('M7 4v16M4 17l3 3 3-3M17 20V4M14 7l3-3 3 3', false), el('span', { text: m.label }), el('span', { class: 'zvl-dim' }, ' · ', el('span', { text: m.dirs[S.sort.d === 1 ? 0 : 1] ?? m.dirs[0] })));
}

function setSort(next) {
  S.sort = next;
  setJSON(sortKey(S.mode), next);
  usage('sort_change', next.m);
  refresh({ keepScroll: false });
}

export function sortMenu(e) {
  const r = e.currentTarget.getBoundingClientRect();
  openMenu(r.left, r.bottom + 4, offeredModes(S.mode, S.aiOn).map((m) => ({
    label: SORT_MODES[m].label, checked: S.sort.m === m, run: () => setSort(menuPick(S.sort, m)),
  })));
}

export function scrollTo(item) {
  const i = S.shown.indexOf(item);
  if (i >= 0) dom.list.scrollTop = Math.max(0, i * ROW_H - dom.list.clientHeight / 2 + ROW_H / 2);
}

const picks = zvText.pickLog();

export function pick(item, action) {
  const pos = S.shown.indexOf(item) + 1;
  const src = S.textScores.has(item) ? (S.meaning.includes(item) ? 'both' : 'text') : S.meaning.includes(item) ? 'sem' : '-';
  const detail = picks.take({ music: S.mode === 'music', action, position: pos, source: src, query: S.query, key: item.key });
  if (detail) usage('search_pick', detail);
}

let meaningTimer = 0;

export function onSearch() {
  S.query = dom.search.value;
  S.meaning = [];
  S.expansion = null;
  S.similar = null;
  S.deep = null;
  refresh({ keepScroll: false });
  clearTimeout(meaningTimer);
  const q = S.query.trim();
  if (S.mode === 'music' && q.length >= 3 && !S.items.some((x) => zvText.nameHas(x, q))) {
    meaningTimer = setTimeout(() => musicMeaning(q), 700);
  } else if (S.mode === 'sfx' && q.length >= 3 && S.aiReady.sfx) {
    meaningTimer = setTimeout(() => soundMeaning(q), 350);
  }
}

// A fast search first (stored expansions only); when it could not use one, the full search
// follows and its results replace the fast ones.
async function soundMeaning(q) {
  const text = zvText.search(S.items, S.meta, q).q || q;
  const take = (r) => {
    if (S.query.trim() !== q || !r || typeof r !== 'object') return false;
    S.meaning = meaningItems(r, S.items, 0.2);
    S.expansion = r.qxd ?? null;
    refresh();
    return true;
  };
  try {
    const fast = await invoke('sfx_ai_search', { text, limit: 300, fast: true });
    if (!take(fast) || fast.qx) return;
    take(await invoke('sfx_ai_search', { text, limit: 300 }));
  } catch (e) {
    log(e);
  }
}

// The deep pick: the service's tracks for the query, put first.
export async function deepPick() {
  const q = S.query.trim();
  if (q.length < 3) return;
  try {
    const hits = await invoke('music_smart_search', { mode: 'text', q, deep: true });
    if (S.query.trim() !== q || !Array.isArray(hits)) return;
    const byFile = new Map(S.items.filter((x) => x.cloud).map((x) => [x.cloud.file, x]));
    S.deep = { q, items: hits.map((row) => byFile.get(Array.isArray(row) ? row[0] : null)).filter(Boolean) };
    refresh({ keepScroll: false });
  } catch (e) {
    log(e);
  }
}

// The service's pick of cloud tracks and, once the music analysis is loaded, the helper's own
// tracks (the first 30 scoring at least 0.15), taken in turn.
async function musicMeaning(q) {
  const [picked, own] = await Promise.all([
    invoke('music_smart_search', { mode: 'text', q, deep: false }).catch((e) => {
      log(e);
      return [];
    }),
    S.aiReady.music ? invoke('music_ai_search', { text: q, limit: 40 }).catch((e) => {
      log(e);
      return null;
    }) : null,
  ]);
  if (S.query.trim() !== q) return;
  const byFile = new Map(S.items.filter((x) => x.cloud).map((x) => [x.cloud.file, x]));
  const cloud = (Array.isArray(picked) ? picked : []).map((row) => byFile.get(Array.isArray(row) ? row[0] : row?.file)).filter(Boolean);
  const mine = meaningItems({ items: Array.isArray(own?.items) ? own.items.slice(0, 30) : [] }, S.items, 0.15);
  S.meaning = alternate(cloud, mine);
  if (S.meaning.length) refresh();
}
