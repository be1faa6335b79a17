// Small decisions around the search box and the shelves: the recent queries, the order of the
// occasions offered without text, and the size a sample shrinks to when it overflows.

// At most 6, newest first, no repeats ignoring case, at least 2 characters.
export function rememberQuery(recent, query) {
  const q = String(query ?? '').trim();
  const list = Array.isArray(recent) ? recent.filter((r) => typeof r === 'string') : [];
  if ([...q].length < 2) return list.slice(0, 6);
  const lower = q.toLowerCase();
  return [q, ...list.filter((r) => r.toLowerCase() !== lower)].slice(0, 6);
}

// Up to `n` occasions by 10 × times opened minus their catalogue position.
export function occasionsByUse(occasions, opened = {}, n = 6) {
  const times = (o) => (typeof opened?.[o.id] === 'number' ? opened[o.id] : 0);
  return occasions
    .map((o, i) => ({ o, rank: 10 * times(o) - i }))
    .sort((a, b) => b.rank - a.rank)
    .slice(0, n)
    .map(({ o }) => o);
}

// The sample's size: `size` when it fits, else max(18, floor(size × available / needed × 0.98)).
export function fitSize(size, available, needed) {
  if (!(needed > available) || !(available > 0)) return size;
  return Math.max(18, Math.floor(((size * available) / needed) * 0.98));
}
