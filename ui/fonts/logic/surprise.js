// "Удиви меня": the pool of unusual fonts it deals from and the weighted choice of the next one,
// which avoids recent fonts and, in a larger pool, a font of the same first name word in a row.

import { isDecorative, isLinkOnly, useStatus } from './catalog.js';

const firstWord = (f) => String(f?.name ?? '').trim().split(/\s+/)[0].toLowerCase();

// fromList: the switch "Из текущего списка"; list: the current list; filters: the active keys.
export function surprisePool(families, { fromList = false, list = [], filters = [] } = {}) {
  let pool = [];
  if (fromList) {
    const own = list.filter((f) => !isLinkOnly(f));
    const decorative = own.filter(isDecorative);
    pool = decorative.length >= 8 ? decorative : own;
  }
  if (!pool.length) pool = families.filter((f) => isDecorative(f) && !isLinkOnly(f));
  if (filters.includes('commercial')) pool = pool.filter((f) => useStatus(f) === 'yes');
  return pool;
}

// recent: fonts shown, oldest first; previous: the font shown last; random() in [0, 1).
export function chooseSurprise(pool, { avoid = [], recent = [], previous = null, filters = [], random = Math.random } = {}) {
  if (!pool.length) return null;
  const avoided = new Set(avoid.map((f) => f.id ?? f));
  const keep = Math.min(60, Math.floor(0.6 * pool.length));
  const lately = new Set(keep ? recent.slice(-keep).map((f) => f.id ?? f) : []);
  const prevId = previous?.id ?? previous;
  const prevWord = previous && typeof previous === 'object' ? firstWord(previous) : null;
  let candidates = pool.filter((f) => !avoided.has(f.id) && !lately.has(f.id) &&
    !(pool.length >= 4 && prevWord !== null && firstWord(f) === prevWord));
  if (!candidates.length) candidates = pool.filter((f) => !avoided.has(f.id) && f.id !== prevId);
  if (!candidates.length) candidates = pool;
  const heavy = filters.includes('cyrillic') ? 12 : 6;
  const weights = candidates.map((f) => (f.cyrillic === true ? heavy : 1));
  let r = random() * weights.reduce((a, b) => a + b, 0);
  for (let i = 0; i < candidates.length; i++) {
    r -= weights[i];
    if (r < 0) return candidates[i];
  }
  return candidates[candidates.length - 1];
}
