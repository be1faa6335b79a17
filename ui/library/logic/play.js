// What happens when a row ends, and the row before or after another.

export const PLAY_MODES = Object.freeze([
  { id: 'once', label: 'Один раз', tip: 'Доиграл — остановился' },
  { id: 'loop', label: 'По кругу', tip: 'Повторяет, пока не остановите' },
  { id: 'next', label: 'Подряд', tip: 'Затем следующий в списке' },
]);

export function readPlayMode(stored) {
  return PLAY_MODES.some((m) => m.id === stored) ? stored : 'once';
}

// {action: "restart"} | {action: "stop"} | {action: "play", item}
export function onEnd(mode, list, current) {
  if (mode === 'loop') return { action: 'restart' };
  if (mode === 'next') {
    const i = list.indexOf(current);
    if (i >= 0 && i + 1 < list.length) return { action: 'play', item: list[i + 1] };
  }
  return { action: 'stop' };
}

export function neighbour(list, current, step) {
  const i = list.indexOf(current);
  if (i < 0) return list[0] ?? null;
  return list[i + step] ?? null;
}

// Counts a start of playing at most once per row within 2 s.
export function playCounter(windowMs = 2000) {
  const last = new Map();
  return (key, now) => {
    const t = last.get(key);
    if (t !== undefined && now - t < windowMs) return false;
    last.set(key, now);
    return true;
  };
}
