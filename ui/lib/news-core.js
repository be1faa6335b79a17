// Release notes logic without the DOM: which entries a start shows, and how they are worded.

export function parseVersion(v) {
  const m = /^(\d+)\.(\d+)\.(\d+)/.exec(String(v ?? '').trim());
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
}

// Negative, zero or positive; an unreadable version sorts below every readable one.
export function compareVersions(a, b) {
  const x = parseVersion(a);
  const y = parseVersion(b);
  if (!x || !y) return (x ? 1 : 0) - (y ? 1 : 0);
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] - y[i];
  return 0;
}

export function lowerFirst(text) {
  const s = String(text ?? '');
  return s ? s[0].toLocaleLowerCase('ru') + s.slice(1) : s;
}

// What a start shows, given the stored last-seen version and the running one:
//   {show: 'none'} | {show: 'window', entry} | {show: 'toast', entry, text}
// The caller stores the running version as last seen in every case.
export function pickNews(changelog, lastSeen, running) {
  if (lastSeen === null || lastSeen === undefined || lastSeen === '') return { show: 'none', reason: 'first' };
  if (compareVersions(lastSeen, running) === 0) return { show: 'none', reason: 'same' };
  const entries = (changelog ?? [])
    .filter((e) => compareVersions(lastSeen, e.v) < 0 && compareVersions(e.v, running) <= 0 && parseVersion(e.v))
    .sort((a, b) => compareVersions(b.v, a.v));
  if (!entries.length) return { show: 'none', reason: 'nothing' };
  const loud = entries.find((e) => !e.quiet);
  if (loud) return { show: 'window', entry: loud };
  const newest = entries[0];
  return { show: 'toast', entry: newest, text: `Studio обновилась до ${running}: ${lowerFirst(newest.title)}` };
}

// Every entry up to the running version, newest first (the settings page of updates).
export function releasedEntries(changelog, running) {
  return (changelog ?? [])
    .filter((e) => parseVersion(e.v) && compareVersions(e.v, running) <= 0)
    .sort((a, b) => compareVersions(b.v, a.v));
}

const MONTHS_GENITIVE = ['января', 'февраля', 'марта', 'апреля', 'мая', 'июня', 'июля', 'августа', 'сентября',
  'октября', 'ноября', 'декабря'];

// "2026-12-02" -> "2 декабря"
export function formatDay(date) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(date ?? ''));
  if (!m) return '';
  const month = Number(m[2]);
  if (month < 1 || month > 12) return '';
  return `${Number(m[3])} ${MONTHS_GENITIVE[month - 1]}`;
}

// The Russian plural form for n: one ("версия"), few ("версии"), many ("версий").
export function pluralRu(n, one, few, many) {
  const a = Math.abs(n) % 100;
  const b = a % 10;
  if (a > 10 && a < 20) return many;
  if (b === 1) return one;
  if (b >= 2 && b <= 4) return few;
  return many;
}

export function countVersions(n) {
  return `${n} ${pluralRu(n, 'версия', 'версии', 'версий')}`;
}
