// The sound view's first questions, asked as soon as the page starts rather than once all of its
// modules have loaded: whether the analysis is on, then the sound section's listing, metadata and
// sources, the listing's text parsed and made into items in slices as soon as it comes (in the
// stored language), and the items the unfiltered view shows in its stored sort (`shown`, for
// shown.js prepareShown; a name sort is made by the sort worker, off the main thread). The view's
// first list of the sound section takes them, once (lists.js fetchList); any other list, or one
// in another language, is asked anew.

import { invoke, invokeText } from '../lib/zv-shell.js';
import { KEYS, getKey, getJSON } from '../lib/keys.js';
import { slicer, parseArray } from '../lib/slices.js';
import { makeItemsInSlices } from './logic/items.js';
import { normMeta } from './logic/meta.js';
import { readSort, sortKey, sortItemsOffThread, startSortWorker } from './logic/sort.js';
import { letThroughInSlices, filtersKey } from './logic/let-through.js';

// The language the page starts in (zvI18n.stored()).
const lang = getKey(KEYS.lang) === 'en' ? 'en' : 'ru';

const aiOn = invoke('get_ai_enabled').then(Boolean).catch(() => false);

let first = aiOn.then((ai) => {
  const slice = slicer();
  const list = Promise.all([
    invokeText('get_sfx_files', { aiEnabled: ai, section: 'sfx' }).then((text) => {
      // A long list's name sort goes to the sort worker, which starts now and is ready once the
      // text is parsed and made into items.
      if (typeof text === 'string' && text.length > 256 * 1024) startSortWorker();
      return parseArray(text, slice);
    }),
    invoke('load_sfx_metadata', { section: 'sfx' }).catch(() => null),
    invoke('get_sfx_paths', { section: 'sfx' }).catch(() => []),
  ]).then(async ([entries, meta, sources]) => {
    const m = normMeta(meta);
    const items = await makeItemsInSlices(entries, { names: m.names, lang, section: 'sfx' }, slice);
    // As the view starts: no filter set, the section's stored sort.
    const filters = { collection: null, folder: null, tags: [] };
    const sort = readSort(getJSON(sortKey('sfx')), 'sfx', ai);
    // The whole list is put in order (by the sort worker, for a name sort) while the filters run
    // here, then kept to what they let through: the order sorting that alone gives, as every
    // sort keeps the list order on ties. The view takes the list before the order is made and
    // counts the sidebar's items meanwhile.
    const all = sortItemsOffThread(items, sort, slice);
    all.catch(() => {});
    const base = await letThroughInSlices(items, filters, m, slice);
    const sorted = all.then((order) => keptTo(order, base, items));
    sorted.catch(() => {}); // prepareShown sorts anew when it failed
    return { items, meta: m, sources, shown: { items, meta: m, filters: filtersKey(filters, m), order: `${sort.m}:${sort.d}`, base, sorted } };
  });
  list.catch(() => {}); // a failure is the taker's to report
  return { ai, list };
});

// The items of `order` (all of `items`, in an order) that are in `base` (some of them).
function keptTo(order, base, items) {
  if (base.length === items.length) return order;
  const kept = new Set(base);
  return order.filter((x) => kept.has(x));
}

// Whether the analysis is on (get_ai_enabled, false when it fails).
export function aiEnabled() {
  return aiOn;
}

// The list asked at the start ({items, meta (normalised), sources, shown}; shown.sorted is a promise
// of the order) when it is the one a listing of `section` with `ai` in `language` makes and nothing
// took it yet; else null (the caller asks).
export async function takeFirstListing(section, ai, language) {
  const asked = first;
  first = null;
  if (!asked) return null;
  const { ai: askedAi, list } = await asked;
  return section === 'sfx' && askedAi === ai && language === lang ? list : null;
}
