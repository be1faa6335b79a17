// The section lists: fetched through the listing commands and taken in as the shown section's,
// the other section's kept 120 s for the quick window, metadata saved, and the durations the
// listing could not give probed afterwards.

import { invoke, invokeText } from '../lib/zv-shell.js';
import { slicer, parseArray } from '../lib/slices.js';
import { getJSON } from '../lib/keys.js';
import { zvI18n } from '../lib/i18n.js';
import zvText from '../lib/zv-text.js';
import { makeItemsInSlices } from './logic/items.js';
import { readSort, sortKey } from './logic/sort.js';
import { normMeta } from './logic/meta.js';
import { OTHER_KEEP_MS, S, log, toast, takeList } from './state.js';
import { refresh, prepareShown } from './shown.js';
import { renderSide, prepareSide } from './sidebar.js';
import { loadAnalysis } from './similar.js';
import { takeFirstListing } from './early.js';

// The listing's text is parsed and made into items in slices (`slice`, a slicer of
// ui/lib/slices.js): a list of 100,000 does not hold the page.
export async function fetchList(section, slice = slicer()) {
  const asked = await takeFirstListing(section, S.aiOn, zvI18n.lang);
  let made;
  if (asked) made = await asked;
  else {
    const [entries, meta, sources] = await Promise.all([
      invokeText('get_sfx_files', { aiEnabled: S.aiOn, section }).then((text) => parseArray(text, slice)),
      invoke('load_sfx_metadata', { section }).catch(() => null),
      invoke('get_sfx_paths', { section }).catch(() => []),
    ]);
    const m = normMeta(meta);
    made = { items: await makeItemsInSlices(entries, { names: m.names, lang: zvI18n.lang, section }, slice), meta: m, sources };
  }
  const { items, meta: m, sources } = made;
  const list = { items, meta: m, sources: Array.isArray(sources) ? sources : [], at: Date.now() };
  S.lists.set(section, list);
  // What the view shows of it, made already (early.js): for this call's caller only.
  return made.shown ? { ...list, shown: made.shown } : list;
}

// The list of a section for the quick window: the shown one, else a copy kept for 120 s.
export async function sectionList(section) {
  if (section === S.mode && S.loadedOnce) return { items: S.items, meta: S.meta, sources: S.sources };
  const kept = S.lists.get(section);
  if (kept && Date.now() - kept.at < OTHER_KEEP_MS) return kept;
  return fetchList(section);
}

// `keys`: the items whose metadata changed, when the caller knows them; only those are searched
// anew. Without them the whole index is built again (in slices, searches meanwhile scan).
export function saveMeta(section = S.mode, meta = S.meta, keys = undefined) {
  S.rev += 1;
  if (Array.isArray(keys)) zvText.dirty(keys);
  else {
    zvText.dirty();
    if (section === S.mode) indexInBackground();
  }
  return invoke('save_sfx_metadata', { data: meta, section }).catch((e) => toast('error', `Не удалось сохранить: ${e}`));
}

export async function reload() {
  const mode = S.mode;
  const slice = slicer();
  let shown = null;
  try {
    const list = await fetchList(mode, slice);
    shown = list.shown ?? null;
    if (mode !== S.mode) return;
    takeList(list);
    zvText.dirty();
    S.rev += 1;
  } catch (e) {
    toast('error', `Не удалось загрузить библиотеку: ${e}`);
  }
  S.sort = readSort(getJSON(sortKey(S.mode)), S.mode, S.aiOn);
  // The sidebar's counts and the filtered list in its order, made in slices for the drawing below.
  await prepareSide(slice);
  await prepareShown(slice, shown);
  renderSide();
  refresh();
  if (S.aiOn) loadAnalysis(mode);
  const items = S.items;
  if (items.some((x) => !x.cloud && !(x.dur > 0))) fillDurations(mode, items);
  indexInBackground();
}

// The search index of the shown list is built in slices after the rows are shown; a query typed
// meanwhile is answered by a plain scan and shown again with the index's ranking once it is ready.
function indexInBackground() {
  const items = S.items;
  const meta = S.meta;
  zvText.prepare(items, meta).then(() => {
    if (S.items === items && S.meta === meta && S.query.trim()) refresh();
  });
}

// Files listed without a duration are probed by sfx_durations (path -> seconds).
async function fillDurations(section, items) {
  try {
    const durs = await invoke('sfx_durations', { section });
    if (!durs || typeof durs !== 'object' || S.items !== items) return;
    let changed = false;
    for (const x of items) {
      const d = durs[x.path];
      if (!(x.dur > 0) && Number.isFinite(d) && d > 0) {
        x.dur = d;
        changed = true;
      }
    }
    if (changed) {
      S.rev += 1;
      refresh();
    }
  } catch (e) {
    log(e);
  }
}
