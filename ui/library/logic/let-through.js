// Which items the sound view's filters let through: the filters themselves (zvText.passes) and
// the kinds the metadata hides. `filtersKey` names both, to tell when they changed.

import zvText from '../../lib/zv-text.js';

export function letThrough(filters, meta) {
  const hidden = new Set(meta.kind_hidden ?? []);
  return (x) => zvText.passes(x, filters, meta) && !hidden.has(zvText.kindOf(x, meta) || '\u0000');
}

export function filtersKey(filters, meta) {
  return JSON.stringify([filters, meta.kind_hidden ?? []]);
}

// The items let through, in slices of `slice` (a slicer of ui/lib/slices.js).
export async function letThroughInSlices(items, filters, meta, slice) {
  const pass = letThrough(filters, meta);
  const base = [];
  for (let i = 0; i < items.length; i++) {
    if (pass(items[i])) base.push(items[i]);
    if ((i & 1023) === 1023 && slice.due()) await slice.pause();
  }
  return base;
}
