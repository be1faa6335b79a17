// The quick window's decisions without the DOM: queries and their answers, empty states, sizes,
// sections and scopes.

import { pluralIndex } from '../../lib/plural.js';

export const SECTIONS = ['sfx', 'music', 'footage'];
export const PLACEHOLDERS = { sfx: 'Поиск по звукам', music: 'Поиск по музыке', footage: 'Поиск по футажам' };
export const GROUPS = { fav: 'Избранное', recent: 'Недавние', top: 'Популярные', used: 'Вы брали', inbox: 'Недавние', all: 'Все футажи' };
export const LIMITS = { minW: 300, maxW: 760, minH: 256, maxH: 1000 };

export function clampSize(w, h) {
  const c = (v, a, b) => Math.min(b, Math.max(a, Math.round(Number.isFinite(v) ? v : a)));
  return { w: c(w, LIMITS.minW, LIMITS.maxW), h: c(h, LIMITS.minH, LIMITS.maxH) };
}

export function nextSection(sec, step = 1) {
  const i = Math.max(0, SECTIONS.indexOf(sec));
  return SECTIONS[(i + step + SECTIONS.length) % SECTIONS.length];
}

// The query / answer bookkeeping: each query gets the next id; an answer for another id is ignored.
export function queryState() {
  let id = 0;
  let last = null; // the last full answer
  return {
    query(q, section, scopes, open) {
      id += 1;
      return { id, q: String(q ?? '').trim(), section: section ?? null, scopes: scopes ?? {}, open: Boolean(open) };
    },
    get id() {
      return id;
    },
    // 'ignored' | 'append' | 'replace'
    take(msg) {
      if (!msg || msg.id !== id) return 'ignored';
      if (msg.append) {
        if (last) last.items = [...(last.items ?? []), ...(msg.items ?? [])];
        return 'append';
      }
      last = { ...msg, items: [...(msg.items ?? [])] };
      return 'replace';
    },
    get last() {
      return last;
    },
  };
}

function tracksWord(n, en) {
  if (en) return n === 1 ? 'track' : 'tracks';
  return ['трек', 'трека', 'треков'][pluralIndex(n)];
}

// The empty list's line and button ({text, button: "studio" | "all" | null}) for a full answer.
export function emptyState(res, { en = false } = {}) {
  const q = res?.q ?? '';
  const scope = res?.scope && res.scope.k && res.scope.k !== 'all' ? res.scope : null;
  if (q && (res.lib ?? 0) > 0) {
    return { text: `В Библиотеке Zelvo есть ${res.lib} ${tracksWord(res.lib, en)} — откройте Studio, чтобы послушать и взять`, button: 'studio' };
  }
  if (q) {
    if (res.sem) return { text: 'Ищу по смыслу…', button: null };
    return { text: 'Ничего не нашлось', button: scope ? 'all' : null };
  }
  if (scope) {
    const t = { fav: 'В «Избранном» пока пусто', coll: 'В этой подборке пока пусто', dir: 'В этой папке пусто' }[scope.k] ?? 'Здесь пока пусто';
    return { text: t, button: null };
  }
  if (res.section === 'footage') {
    return res.scanning ? { text: 'Ищу футажи в папках…', button: null } : { text: 'Футажей пока нет — подключите папку в Studio', button: 'studio' };
  }
  if (res.section === 'music') {
    return (res.total ?? 0) > 0 ? { text: 'Здесь появятся треки, которые вы уже брали', button: null }
      : { text: 'Треков пока нет — подключите папку в Studio', button: 'studio' };
  }
  return (res?.total ?? 0) > 0 ? { text: 'Здесь появятся звуки, которые вы уже брали', button: null }
    : { text: 'Звуков пока нет — подключите папку в Studio', button: 'studio' };
}

export function scopeLabel(scope) {
  if (!scope || !scope.k || scope.k === 'all') return 'Везде';
  if (scope.k === 'fav') return 'Избранное';
  if (scope.k === 'inbox') return 'Недавние';
  return scope.name || 'Везде';
}

// The usage detail of a picked scope.
export function scopeUsage(scope, section) {
  const k = !scope || scope.k === 'all' ? 'all' : { fav: 'fav', coll: 'collection', dir: 'source', inbox: 'recent' }[scope.k] ?? 'all';
  return `${k}:${section}`;
}

// A tile's line: "Вы брали", the extension or the duration, the resolution, "прозрачный".
export function tileLine(item, fmt, tr = (text) => text) {
  const parts = [];
  if (item.used) parts.push(tr('Вы брали'));
  parts.push(item.still ? item.ext : fmt(item.dur));
  if (item.res) parts.push(item.res);
  if (item.alpha) parts.push(tr('прозрачный'));
  return parts.filter(Boolean).join(' · ');
}

// Moving in the tile grid: the tile of the next/previous row nearest by horizontal centre.
export function gridMove(rects, current, dir) {
  const cur = rects[current];
  if (!cur) return 0;
  if (dir === 'left') return Math.max(0, current - 1);
  if (dir === 'right') return Math.min(rects.length - 1, current + 1);
  const cx = cur.x + cur.w / 2;
  const rows = [...new Set(rects.map((r) => r.y))].sort((a, b) => a - b);
  const ri = rows.indexOf(cur.y) + (dir === 'down' ? 1 : -1);
  if (ri < 0 || ri >= rows.length) return current;
  let best = current;
  let bestD = Infinity;
  rects.forEach((r, i) => {
    if (r.y !== rows[ri]) return;
    const d = Math.abs(r.x + r.w / 2 - cx);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  });
  return best;
}
