// The section lists: fetched through the listing commands and taken in as the shown section's,
// the other section's kept 120 s for the quick window, metadata saved, and the durations the
// listing could not give probed afterwards.

import { invoke } from '../lib/zv-shell.js';
import { getJSON } from '../lib/keys.js';
import { zvI18n } from '../lib/i18n.js';
import zvText from '../lib/zv-text.js';
import { makeItems } from './logic/items.js';
import { readSort, sortKey } from './logic/sort.js';
import { normMeta } from './logic/meta.js';
import { OTHER_KEEP_MS, S, log, toast, takeList } from './state.js';
import { refresh } from './shown.js';
import { renderSide } from './sidebar.js';
import { loadAnalysis } from './similar.js';

export async function fetchList(section) {
  const [entries, meta, sources] = await Promise.all([
    invoke('get_sfx_files', { aiEnabled: S.aiOn, section }),
    invoke('load_sfx_metadata', { section }).catch(() => null),
    invoke('get_sfx_paths', { section }).catch(() => []),
  ]);
  const m = normMeta(meta);
  const items = makeItems(entries, { names: m.names, lang: zvI18n.lang, section });
  const list = { items, meta: m, sources: Array.isArray(sources) ? sources : [], at: Date.now() };
  S.lists.set(section, list);
  return list;
}

// The list of a section for the quick window: the shown one, else a copy kept for 120 s.
export async function sectionList(section) {
  if (section === S.mode && S.loadedOnce) return { items: S.items, meta: S.meta, sources: S.sources };
  const kept = S.lists.get(section);
  if (kept && Date.now() - kept.at < OTHER_KEEP_MS) return kept;
  return fetchList(section);
}

export function saveMeta(section = S.mode, meta = S.meta) {
  zvText.dirty();
  return invoke('save_sfx_metadata', { data: meta, section }).catch((e) => toast('error', `Не удалось сохранить: ${e}`));
}

export async function reload() {
  const mode = S.mode;
  try {
    const list = await fetchList(mode);
    if (mode !== S.mode) return;
    takeList(list);
    zvText.dirty();
  } catch (e) {
    toast('error', `Не удалось загрузить библиотеку: ${e}`);
  }
  S.sort = readSort(getJSON(sortKey(S.mode)), S.mode, S.aiOn);
  renderSide();
  refresh();
  if (S.aiOn) loadAnalysis(mode);
  // The search index is built once the rows are shown, so the first keystroke does not wait for it.
  const items = S.items;
  if (items.some((x) => !x.cloud && !(x.dur > 0))) fillDurations(mode, items);
  setTimeout(() => {
    if (S.items === items && !S.query) zvText.search(items, S.meta, 'а');
  }, 30);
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
    if (changed) refresh();
  } catch (e) {
    log(e);
  }
}
