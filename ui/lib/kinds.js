// The analysed kinds of sounds as the user sees them: the label given on the tags page (the
// library metadata's `kind_names`) or the built-in one, and whether the kind is hidden.

import { KIND_LABELS } from './zv-text-data.js';

export const KINDS = Object.freeze(Object.keys(KIND_LABELS));

export function kindLabel(meta, kind) {
  const own = meta?.kind_names?.[kind];
  if (typeof own === 'string' && own.trim()) return own;
  return KIND_LABELS[kind] ?? kind;
}

// A label of at most 40 characters; an empty one or the built-in one returns the built-in label.
// True when the metadata changed.
export function setKindName(meta, kind, name) {
  if (!meta.kind_names || typeof meta.kind_names !== 'object') meta.kind_names = {};
  const clean = String(name ?? '').trim().slice(0, 40);
  const before = meta.kind_names[kind];
  if (!clean || clean === KIND_LABELS[kind]) delete meta.kind_names[kind];
  else meta.kind_names[kind] = clean;
  return before !== meta.kind_names[kind];
}

export function isKindHidden(meta, kind) {
  return Array.isArray(meta?.kind_hidden) && meta.kind_hidden.includes(kind);
}

export function setKindHidden(meta, kind, hidden) {
  const list = Array.isArray(meta.kind_hidden) ? meta.kind_hidden.filter((k) => k !== kind) : [];
  if (hidden) list.push(kind);
  meta.kind_hidden = list;
}
