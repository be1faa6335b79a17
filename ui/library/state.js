// The sound view's one state object (S) with the changes of it that several modules make, the
// elements the view built (dom), and what every module reports through: the console, usage, toasts
// and the per-sound signals of log_sfx_event.

import { invoke } from '../lib/zv-shell.js';
import { getKey } from '../lib/keys.js';
import { zvUsage } from '../lib/usage.js';
import { showToast } from '../lib/toast.js';
import { readPlayMode } from './logic/play.js';
import { normMeta } from './logic/meta.js';

export const ROW_H = 58;
export const OTHER_KEEP_MS = 120_000;

export const S = {
  mode: 'sfx',
  items: [],
  meta: normMeta(null),
  sources: [],
  aiOn: false,
  aiReady: {}, // section -> the helper service answered its load
  aiProgress: null, // {done, total} of the running analysis
  aiBusy: false, // the analysis waits while Resolve is busy
  expansion: null, // how the helper's search understood the query (qxd)
  analysed: {}, // section -> Map path -> the load answer's row
  indexing: false, // a re-analysis runs
  similar: null, // {of, items}: the list shows the sounds like `of`
  deep: null, // {q, items}: the tracks the service's deep pick put first
  sort: { m: 'name', d: 1 },
  filters: { collection: null, folder: null, tags: [] },
  query: '',
  shown: [],
  textScores: new Map(),
  meaning: [],
  playing: null,
  paused: false,
  playMode: readPlayMode(getKey('zv_play_mode')),
  volume: 0.8,
  piece: null, // {item, start, end, out}
  loading: new Set(),
  trimming: null, // {folder, done, total}
  lists: new Map(), // section -> {items, meta, sources, at}
  seen: new Set(),
  signalled: new Set(),
  dragging: null,
  loadedOnce: false,
  rev: 0, // counts changes of the items' data and metadata: what depends on them is made again
};

// A fetched list of the shown section becomes the shown one; a sound playing stays the one playing.
export function takeList(list) {
  S.items = list.items;
  S.meta = list.meta;
  S.sources = list.sources;
  S.loadedOnce = true;
  if (S.playing) S.playing = S.items.find((x) => x.key === S.playing.key) ?? S.playing;
}

// Another section: the one left is kept for the quick window, the new one starts empty and unfiltered.
export function enterMode(mode) {
  if (S.loadedOnce) S.lists.set(S.mode, { items: S.items, meta: S.meta, sources: S.sources, at: Date.now() });
  S.mode = mode;
  S.filters = { collection: null, folder: null, tags: [] };
  S.piece = null;
  S.items = [];
  S.loadedOnce = false;
}

export const dom = {};

export const log = (e) => console.warn('[library]', e);
export const usage = (event, payload) => zvUsage(event, payload);
export const toast = (kind, text, action) => showToast(kind, text, action);

export function signal(item, eventType) {
  if (!item) return;
  S.signalled.add(item.key);
  const args = { filename: item.key || item.name, eventType };
  if (item.name && item.name !== item.key) args.legacy = item.name;
  invoke('log_sfx_event', args).catch(log);
}
