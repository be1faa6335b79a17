// Collections, tags and favourites in the library metadata (the record of load_sfx_metadata).

export const FAV = 'Избранное';

export function emptyMeta() {
  return { folders: [], tags: [], folder_associations: {}, tag_associations: {}, kind_hidden: [], kind_overrides: {}, disk_covers: {}, names: {}, kind_names: {} };
}

export function normMeta(m) {
  const base = emptyMeta();
  if (!m || typeof m !== 'object') return base;
  for (const k of Object.keys(base)) if (m[k] !== undefined && m[k] !== null) base[k] = m[k];
  return base;
}

export function isFav(meta, key) {
  return (meta.folder_associations?.[key] ?? []).includes(FAV);
}

export function inColl(meta, key, name) {
  return (meta.folder_associations?.[key] ?? []).includes(name);
}

function toggleIn(map, key, name) {
  const list = map[key] ?? [];
  const on = !list.includes(name);
  const next = on ? [...list, name] : list.filter((n) => n !== name);
  if (next.length) map[key] = next;
  else delete map[key];
  return on;
}

export function ensureFavColl(meta) {
  if (!meta.folders.some((f) => f.name === FAV)) meta.folders.unshift({ name: FAV, color: '#ff5c8a', icon: '❤️' });
}

export function toggleFav(meta, key) {
  ensureFavColl(meta);
  return toggleIn(meta.folder_associations, key, FAV);
}

export function toggleColl(meta, key, name) {
  return toggleIn(meta.folder_associations, key, name);
}

export function toggleTag(meta, key, name) {
  return toggleIn(meta.tag_associations, key, name);
}

// A new collection or tag: null when the name is empty or taken (exact match).
export function createCategory(meta, kind, name) {
  const n = String(name ?? '').trim();
  const list = kind === 'tag' ? meta.tags : meta.folders;
  if (!n || list.some((c) => c.name === n)) return null;
  const entry = kind === 'tag' ? { name: n, color: '#4fffa3', icon: '' } : { name: n, color: '#fff', icon: '📁' };
  list.push(entry);
  return entry;
}

// Deleting a collection takes it off every item.
export function deleteCollection(meta, name) {
  meta.folders = meta.folders.filter((c) => c.name !== name);
  for (const k of Object.keys(meta.folder_associations)) {
    const left = meta.folder_associations[k].filter((n) => n !== name);
    if (left.length) meta.folder_associations[k] = left;
    else delete meta.folder_associations[k];
  }
}

export function addedToast(kind, name) {
  return kind === 'tag' ? `Тег "${name}" добавлен` : `Добавлено в "${name}"`;
}
