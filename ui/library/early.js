// The sound view's first questions, asked as soon as the page starts rather than once all of its
// modules have loaded: whether the analysis is on, then the sound section's listing, metadata and
// sources, the listing's text parsed and made into items in slices as soon as it comes (in the
// stored language). The view's first list of the sound section takes them, once (lists.js
// fetchList); any other list, or one in another language, is asked anew.

import { invoke, invokeText } from '../lib/zv-shell.js';
import { KEYS, getKey } from '../lib/keys.js';
import { slicer, parseArray } from '../lib/slices.js';
import { makeItemsInSlices } from './logic/items.js';
import { normMeta } from './logic/meta.js';

// The language the page starts in (zvI18n.stored()).
const lang = getKey(KEYS.lang) === 'en' ? 'en' : 'ru';

const aiOn = invoke('get_ai_enabled').then(Boolean).catch(() => false);

let first = aiOn.then((ai) => {
  const slice = slicer();
  const list = Promise.all([
    invokeText('get_sfx_files', { aiEnabled: ai, section: 'sfx' }).then((text) => parseArray(text, slice)),
    invoke('load_sfx_metadata', { section: 'sfx' }).catch(() => null),
    invoke('get_sfx_paths', { section: 'sfx' }).catch(() => []),
  ]).then(async ([entries, meta, sources]) => {
    const m = normMeta(meta);
    const items = await makeItemsInSlices(entries, { names: m.names, lang, section: 'sfx' }, slice);
    return { items, meta: m, sources };
  });
  list.catch(() => {}); // a failure is the taker's to report
  return { ai, list };
});

// Whether the analysis is on (get_ai_enabled, false when it fails).
export function aiEnabled() {
  return aiOn;
}

// The list asked at the start ({items, meta (normalised), sources}) when it is the one a listing of
// `section` with `ai` in `language` makes and nothing took it yet; else null (the caller asks).
export async function takeFirstListing(section, ai, language) {
  const asked = first;
  first = null;
  if (!asked) return null;
  const { ai: askedAi, list } = await asked;
  return section === 'sfx' && askedAi === ai && language === lang ? list : null;
}
