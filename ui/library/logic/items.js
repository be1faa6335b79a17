// The page's library items, made from the listing entries of get_sfx_files.

import { cleanName } from './names.js';

// The library key: the relative path (or the full path) trimmed, runs of slashes and backslashes
// as one "/", lower-cased.
export function soundKey(rel, path) {
  const base = String(rel || path || '').trim();
  return base.replace(/[\\/]+/g, '/').toLowerCase();
}

// A library folder's key: "/" as "\", lower-cased; the cloud library is "zelvo".
export function folderKey(dir, cloud = false, sub = '') {
  if (cloud) return sub ? `zelvo\\${sub}`.toLowerCase() : 'zelvo';
  return String(dir ?? '').replace(/\//g, '\\').toLowerCase();
}

export function dirOf(path) {
  const p = String(path ?? '');
  const i = Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'));
  return i > 0 ? p.slice(0, i) : '';
}

export function baseName(path) {
  const p = String(path ?? '');
  return p.slice(Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\')) + 1);
}

export function extOf(path) {
  const b = baseName(path);
  const i = b.lastIndexOf('.');
  return i > 0 ? b.slice(i) : '';
}

export function stem(path) {
  const b = baseName(path);
  const i = b.lastIndexOf('.');
  return i > 0 ? b.slice(0, i) : b;
}

// One listing entry as an item (`idx`: its place among the items), or null for an entry that is
// not one. `inPlace`: the entry itself becomes the item (an entry nobody else holds), with the
// same keys in the same order as a copy.
function itemOf(e, idx, names, lang, section, inPlace = false) {
  if (!e || typeof e.path !== 'string') return null;
  const key = soundKey(e.rel, e.path);
  const cloud = e.cloud && typeof e.cloud === 'object' ? e.cloud : null;
  const orig = stem(e.path);
  const raw = String(e.name ?? orig);
  const given = typeof names?.[key] === 'string' && names[key] ? names[key] : null;
  let name;
  if (given) name = given;
  else if (cloud) name = lang === 'en' && cloud.en ? cloud.en : raw;
  else name = cleanName(raw);
  // The entry's own fields, then these set one by one: the same keys in the same order as a
  // spread literal, made about ten times faster (a list of 100,000 is made before the first rows).
  const item = inPlace ? e : Object.assign({}, e);
  item.key = key;
  item.name = name;
  item.raw = raw;
  item.orig = orig;
  item.given = given ? raw : null;
  item.dir = cloud ? '' : dirOf(e.path);
  item.sub = e.sub ?? '';
  item.cloud = cloud;
  item.section = section;
  item.music = e.music ?? (cloud && section === 'music' ? { moods: cloud.moods ?? [], genres: cloud.genres ? String(cloud.genres).split(',').map((s) => s.trim()).filter(Boolean) : [], bpm: cloud.bpm || null, energy: cloud.energy ?? null } : null);
  item.idx = idx;
  return item;
}

// entries: the listing; names: the given names (key -> name); lang: "en" shows cloud English titles.
export function makeItems(entries, { names = {}, lang = 'ru', section = 'sfx' } = {}) {
  const out = [];
  for (const e of Array.isArray(entries) ? entries : []) {
    const item = itemOf(e, out.length, names, lang, section);
    if (item) out.push(item);
  }
  return out;
}

// makeItems in slices of at most `slice` (a slicer of ui/lib/slices.js) between yields to the page,
// for entries just parsed that nothing else holds: they become the items themselves.
export async function makeItemsInSlices(entries, { names = {}, lang = 'ru', section = 'sfx' } = {}, slice) {
  const list = Array.isArray(entries) ? entries : [];
  const out = [];
  for (let i = 0; i < list.length; i++) {
    const item = itemOf(list[i], out.length, names, lang, section, true);
    if (item) out.push(item);
    if ((i & 255) === 255 && slice.due()) await slice.pause();
  }
  return out;
}

// The duration a row shows and sorts by: cloud, then trimmed, then analysed, then the file's.
export function durOf(item) {
  const c = item?.cloud?.dur;
  if (Number.isFinite(c) && c > 0) return c;
  const t = item?.trim?.dur;
  if (Number.isFinite(t) && t > 0) return t;
  const a = item?.music?.dur;
  if (Number.isFinite(a) && a > 0) return a;
  return Number.isFinite(item?.dur) && item.dur > 0 ? item.dur : null;
}

// The file that plays and is dragged: the trimmed copy when there is one.
export function playPath(item) {
  return item?.trim?.path || item?.path || '';
}
