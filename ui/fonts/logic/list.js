// The Fonts page's list: its base (all, installed, favourites or an occasion, narrowed by a
// query), the active filters, the order, the sort menu and the chip counts.

import { filterTest } from './catalog.js';

const pop = (f) => (typeof f.popularity === 'number' ? f.popularity : 0);
const byName = (a, b) => String(a.name).localeCompare(String(b.name), 'ru');

// view: {place: "all"|"inst"|"fav"|"occ", occasion, scores: Map(id -> score) | null}
// state: {installed: {id: ...}, system: [id], favs: [id]}
export function baseList(families, byId, view, state = {}) {
  let list;
  if (view.place === 'occ' && view.occasion) {
    list = view.occasion.families.map((id) => byId.get(id)).filter(Boolean);
  } else if (view.place === 'inst') {
    const installed = state.installed && typeof state.installed === 'object' ? state.installed : {};
    const system = new Set(Array.isArray(state.system) ? state.system : []);
    list = families.filter((f) => Object.hasOwn(installed, f.id) || system.has(f.id));
  } else if (view.place === 'fav') {
    const favs = new Set(Array.isArray(state.favs) ? state.favs : []);
    list = families.filter((f) => favs.has(f.id));
  } else {
    list = families.slice();
  }
  if (view.scores) list = list.filter((f) => view.scores.has(f.id));
  return list;
}

export function applyFilters(list, keys, chips, except = null) {
  const tests = keys.filter((k) => k !== except).map((k) => filterTest(k, chips)).filter(Boolean);
  return list.filter((f) => tests.every((t) => t(f)));
}

// view also holds {relevance, sort}.
export function orderList(list, view) {
  const out = list.slice();
  const scores = view.scores;
  if (view.relevance && scores) {
    return out.sort((a, b) => scores.get(b.id) - scores.get(a.id) || pop(b) - pop(a));
  }
  if (view.relevance && view.place === 'occ') return out;
  if (view.sort === 'new') {
    const added = (f) => (typeof f.added === 'string' ? f.added : '');
    return out.sort((a, b) => (added(a) < added(b) ? 1 : added(a) > added(b) ? -1 : 0) || pop(b) - pop(a));
  }
  if (view.sort === 'az') return out.sort(byName);
  return out.sort((a, b) => pop(b) - pop(a) || byName(a, b));
}

// The sort menu's entries: "rel" only with a query or an occasion, "new" only when some family has `added`.
export function offeredSorts({ query = false, occasion = false, anyAdded = false } = {}) {
  return [...(query || occasion ? ['rel'] : []), 'pop', ...(anyAdded ? ['new'] : []), 'az'];
}

// A stored sort that is no longer offered falls back to "pop".
export function keptSort(stored, anyAdded) {
  if (stored === 'az' || (stored === 'new' && anyAdded)) return stored;
  return 'pop';
}

// An active chip counts the list; another the fonts of the base that pass every other active
// filter and its own test.
export function chipCount(key, { base, list, active, chips }) {
  if (active.includes(key)) return list.length;
  const own = filterTest(key, chips);
  return applyFilters(base, active, chips).filter((f) => !own || own(f)).length;
}
