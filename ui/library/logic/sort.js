// Sort modes of the sound view and the menu / column-head rules.

import { durOf } from './items.js';

export const SORT_MODES = Object.freeze({
  rec: { label: 'Рекомендуемые', dirs: ['Чаще и недавно используемые — выше'], def: 1 },
  name: { label: 'Название', dirs: ['А → Я', 'Я → А'], def: 1 },
  added: { label: 'Дата добавления', dirs: ['Сначала старые', 'Сначала новые'], def: -1 },
  pop: { label: 'Популярные', dirs: ['Реже используемые — выше', 'Чаще используемые — выше'], def: -1 },
  dur: { label: 'Длительность', dirs: ['Сначала короткие', 'Сначала длинные'], def: 1 },
  bpm: { label: 'Темп', dirs: ['Сначала медленные', 'Сначала быстрые'], def: 1 },
});

export function sortKey(section) {
  return `zv_sort_${section}`;
}

export function offeredModes(section, aiOn) {
  return Object.keys(SORT_MODES).filter((m) => (m !== 'rec' || aiOn) && (m !== 'bpm' || section === 'music'));
}

export function defaultMode(aiOn) {
  return aiOn ? 'rec' : 'name';
}

// The stored sort in usable form: a mode not offered falls back to the default.
export function readSort(stored, section, aiOn) {
  const modes = offeredModes(section, aiOn);
  if (stored && modes.includes(stored.m) && (stored.d === 1 || stored.d === -1)) return { m: stored.m, d: stored.m === 'rec' ? 1 : stored.d };
  const m = defaultMode(aiOn);
  return { m, d: SORT_MODES[m].def };
}

// Choosing a mode in the menu: its default direction; the current mode again (not rec) reverses.
export function menuPick(current, mode) {
  if (current.m === mode && mode !== 'rec') return { m: mode, d: -current.d };
  return { m: mode, d: SORT_MODES[mode].def };
}

// A click on a column head: another mode -> its default direction; the same in its default
// direction -> reversed; the same reversed -> the default mode.
export function headClick(current, mode, aiOn) {
  if (current.m !== mode) return { m: mode, d: SORT_MODES[mode].def };
  if (current.d === SORT_MODES[mode].def && mode !== 'rec') return { m: mode, d: -current.d };
  const m = defaultMode(aiOn);
  return { m, d: SORT_MODES[m].def };
}

const collator = new Intl.Collator('ru', { numeric: true, sensitivity: 'base' });

function valueOf(item, m) {
  if (m === 'added') return Number.isFinite(item.added) && item.added > 0 ? item.added : null;
  if (m === 'dur') return durOf(item);
  if (m === 'bpm') {
    const b = item.music?.bpm ?? item.cloud?.bpm;
    return Number.isFinite(b) && b > 0 ? b : null;
  }
  return null;
}

// The list in the chosen order; `rec` keeps the native order. Ties keep the list order.
export function sortItems(items, { m, d }) {
  const list = items.slice();
  const pos = (x) => x.idx ?? 0;
  if (m === 'rec') return list.sort((a, b) => pos(a) - pos(b));
  if (m === 'name') return list.sort((a, b) => d * collator.compare(a.name, b.name) || pos(a) - pos(b));
  if (m === 'pop') {
    return list.sort((a, b) => d * ((a.score ?? 0) - (b.score ?? 0)) || (b.last_used ?? 0) - (a.last_used ?? 0) || pos(a) - pos(b));
  }
  const keyed = list.map((x) => [x, valueOf(x, m)]);
  keyed.sort((A, B) => {
    const a = A[1];
    const b = B[1];
    if (a === null && b === null) return pos(A[0]) - pos(B[0]);
    if (a === null) return 1;
    if (b === null) return -1;
    return d * (a - b) || pos(A[0]) - pos(B[0]);
  });
  return keyed.map((k) => k[0]);
}

export { collator };
