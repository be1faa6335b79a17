// The main page's answers to the quick window for sounds and music.

import { FAV, isFav } from './meta.js';
import { collator } from './sort.js';
import { durOf, playPath, baseName, folderKey } from './items.js';

function folderHolds(folder, dir) {
  const f = String(folder).replace(/[\\/]+$/, '');
  const d = String(dir ?? '');
  return d === f || d.startsWith(f + '/');
}

export function inScope(item, meta, scope) {
  if (!scope || !scope.k) return true;
  if (scope.k === 'fav') return isFav(meta, item.key);
  if (scope.k === 'coll') {
    if (!meta.folders.some((c) => c.name === scope.id)) return true;
    return (meta.folder_associations?.[item.key] ?? []).includes(scope.id);
  }
  if (scope.k === 'dir') {
    if (scope.id === 'zelvo') return Boolean(item.cloud);
    if (String(scope.id).startsWith('zelvo/')) return Boolean(item.cloud) && (item.cloud.folder ?? '') === String(scope.id).slice(6);
    return !item.cloud && folderHolds(scope.id, item.dir);
  }
  return true;
}

// Offered: local items, downloaded cloud items and every cloud sound effect.
export function offered(item, section) {
  if (!item.cloud) return true;
  return Boolean(item.cloud.cached) || section === 'sfx' || item.cloud.kind === 'sfx';
}

export function quickItem(item, meta, { grp = null, used = false } = {}) {
  const cloud = item.cloud && !item.cloud.cached ? { file: item.cloud.file, kind: item.cloud.kind ?? '', url: item.cloud.url } : null;
  return {
    path: playPath(item),
    key: item.key,
    name: item.name,
    pk: item.cloud?.peaks ?? '',
    cloud,
    sub: item.sub || baseName(item.dir),
    dur: durOf(item),
    fav: isFav(meta, item.key),
    used,
    grp,
  };
}

// {items, lib, scope}: the quick window's list for one query.
//   search(items, meta, q) -> {scores: Map}; the section's items and metadata.
export function answer({ items, meta, q, scope, section, search, lastUsedOf = (x) => x.last_used ?? 0 }) {
  const pool = items.filter((x) => inScope(x, meta, scope));
  const scopeUsed = scope && scope.k ? scope : { k: 'all', id: '', name: '' };
  if (q) {
    const { scores } = search(items, meta, q);
    const found = [];
    let lib = 0;
    for (const x of pool) {
      if (!scores.has(x)) continue;
      if (offered(x, section)) found.push(x);
      else lib += 1;
    }
    const rank = (x) => scores.get(x) + (isFav(meta, x.key) ? 0.2 : 0) + (lastUsedOf(x) > 0 ? 0.1 : 0);
    found.sort((a, b) => rank(b) - rank(a) || a.idx - b.idx);
    return { items: found.map((x) => quickItem(x, meta, { used: lastUsedOf(x) > 0 })), lib: found.length ? 0 : lib, scope: scopeUsed };
  }
  const list = pool.filter((x) => offered(x, section));
  if (scope && scope.k && scope.k !== 'all') {
    if (scope.k === 'fav') list.sort((a, b) => lastUsedOf(b) - lastUsedOf(a) || a.idx - b.idx);
    else list.sort((a, b) => collator.compare(a.sub ?? '', b.sub ?? '') || collator.compare(a.name, b.name) || a.idx - b.idx);
    return { items: list.map((x) => quickItem(x, meta)), lib: 0, scope: scopeUsed };
  }
  const favs = list.filter((x) => isFav(meta, x.key)).sort((a, b) => lastUsedOf(b) - lastUsedOf(a) || a.idx - b.idx);
  const rest = list.filter((x) => !isFav(meta, x.key));
  const recent = rest.filter((x) => lastUsedOf(x) > 0).sort((a, b) => lastUsedOf(b) - lastUsedOf(a) || a.idx - b.idx);
  const top = rest.filter((x) => lastUsedOf(x) <= 0 && (x.score ?? 0) > 0).sort((a, b) => b.score - a.score || a.idx - b.idx);
  const more = [...recent.map((x) => ['recent', x]), ...top.map((x) => ['top', x])].slice(0, 100);
  return {
    items: [...favs.map((x) => quickItem(x, meta, { grp: 'fav' })), ...more.map(([g, x]) => quickItem(x, meta, { grp: g, used: g === 'recent' }))],
    lib: 0,
    scope: scopeUsed,
  };
}

// The scope list: favourites, the other collections and the folders (roots, then sub-folders).
export function scopes(items, meta, sources) {
  const out = [];
  const count = (pred) => items.reduce((n, x) => n + (pred(x) ? 1 : 0), 0);
  out.push({ k: 'fav', id: FAV, name: 'Избранное', title: 'Избранное', n: count((x) => isFav(meta, x.key)), lvl: 0 });
  for (const c of meta.folders) {
    if (c.name === FAV) continue;
    out.push({ k: 'coll', id: c.name, name: c.name, title: c.name, n: count((x) => (meta.folder_associations?.[x.key] ?? []).includes(c.name)), lvl: 0 });
  }
  const roots = [...sources].sort((a, b) => collator.compare(baseName(a), baseName(b)));
  for (const root of roots) {
    const inRoot = items.filter((x) => !x.cloud && folderHolds(root, x.dir));
    out.push({ k: 'dir', id: root, name: baseName(root), title: root, n: inRoot.length, lvl: 0, key: folderKey(root) });
    const subs = new Map();
    for (const x of inRoot) {
      const rest = x.dir.slice(root.replace(/\/+$/, '').length + 1);
      const first = rest.split('/')[0];
      if (first) subs.set(first, (subs.get(first) ?? 0) + 1);
    }
    for (const name of [...subs.keys()].sort(collator.compare)) {
      out.push({ k: 'dir', id: `${root.replace(/\/+$/, '')}/${name}`, name, title: name, n: subs.get(name), lvl: 1 });
    }
  }
  const cloud = items.filter((x) => x.cloud);
  if (cloud.length) {
    out.push({ k: 'dir', id: 'zelvo', name: 'Библиотека Zelvo', title: 'Библиотека Zelvo', n: cloud.length, lvl: 0 });
    const subs = new Map();
    for (const x of cloud) if (x.cloud.folder) subs.set(x.cloud.folder, (subs.get(x.cloud.folder) ?? 0) + 1);
    for (const name of [...subs.keys()].sort(collator.compare)) out.push({ k: 'dir', id: `zelvo/${name}`, name, title: name, n: subs.get(name), lvl: 1 });
  }
  return out;
}
