// The link download page's one state object, its elements and the page keys it stores.

import { getJSON, setJSON } from '../lib/keys.js';
import { PLACES } from './logic/list.js';
import { readQfav } from './logic/quality.js';

// Page keys: "linkdl_" + name, JSON values.
export const key = (name) => `linkdl_${name}`;
export const load = (name, fallback) => getJSON(key(name), fallback);
export const save = (name, value) => setJSON(key(name), value);

export const S = {
  on: false,
  loaded: false,
  // LinkdlState without its items
  state: { dir: '', tools: { ready: false, installing: false, pct: 0, ytdlp: '', err: '' }, engine: true },
  items: new Map(), // id -> LdItem
  place: 'all',
  query: '',
  // the probe: phase "idle" | "wait" | "err" | "card"
  probe: { phase: 'idle', link: '', rec: null, code: '', text: '' },
  probeSeq: 0,
  sel: { q: 0, cut: false, from: null, to: null, name: '', named: false, nameOpen: false },
  boards: new Map(), // probe key -> storyboard
  preview: null, // {key, url, w, h, audio}
  editor: null,
  offer: null, // the clipboard's link on offer
  wish: null, // {link, quality, cut, from, to}
  starting: false,
  updating: false,
  // stored
  muted: false,
  vol: 0.8,
  nmode: 'title',
  q: 1080,
  qfav: null,
  seen: [],
};

export const dom = {};

// Functions the modules call on each other, set by page.js.
export const hooks = {};

export function readStored() {
  const place = load('place', 'all');
  S.place = PLACES.includes(place) ? place : 'all';
  S.muted = load('muted', false) === true;
  const vol = Number(load('vol', 0.8));
  S.vol = Number.isFinite(vol) ? Math.min(1, Math.max(0, vol)) : 0.8;
  S.nmode = load('nmode', 'title') === 'link' ? 'link' : 'title';
  const q = load('q', 1080);
  S.q = q === 'audio' || (Number.isInteger(q) && q > 0) ? q : 1080;
  S.qfav = readQfav(load('qfav', null));
  const seen = load('seen', []);
  S.seen = Array.isArray(seen) ? seen.filter((s) => typeof s === 'string').slice(-40) : [];
}

export const activeItems = () => [...S.items.values()].filter((i) => ['queued', 'tools', 'download', 'mux'].includes(i.state));
