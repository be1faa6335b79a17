// The download list: states, filters, search, order and the texts of a row.

import { plural } from '../../lib/plural.js';
import { isCut, nameTime } from './cut.js';

export const ACTIVE = Object.freeze(['queued', 'tools', 'download', 'mux']);
export const FAILED = Object.freeze(['error', 'canceled']);

export const isActive = (item) => ACTIVE.includes(item?.state);
export const isFailed = (item) => FAILED.includes(item?.state);
export const isDone = (item) => item?.state === 'done';

export const PLACES = Object.freeze(['all', 'video', 'audio', 'err']);
export const PLACE_TITLES = Object.freeze({ all: 'Загрузки', video: 'Видео', audio: 'Только звук', err: 'Не скачалось' });

/** Whether the filter `place` shows an item. */
export function inPlace(item, place) {
  if (place === 'video') return !item.audio_only;
  if (place === 'audio') return Boolean(item.audio_only);
  if (place === 'err') return isFailed(item);
  return true;
}

const fold = (s) => String(s ?? '').toLowerCase().replace(/ё/g, 'е');

export function baseName(path) {
  const s = String(path ?? '');
  return s.slice(Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\')) + 1);
}

/** Whether an item's title, channel, site, link or file name contains every word of `query`. */
export function matches(item, query) {
  const words = fold(query).split(/\s+/).filter(Boolean);
  if (!words.length) return true;
  const hay = fold([item.title, item.channel, item.site, item.url, item.name, baseName(item.path)].join('\n'));
  return words.every((w) => hay.includes(w));
}

const running = (i) => i.state !== 'queued';
const ended = (i) => i.done_at || i.at || 0;

/**
 * Active downloads first (running before queued, then the oldest queued first), then the rest,
 * newest ending first (the queue time when no end time).
 */
export function orderItems(items) {
  return items.slice().sort((a, b) => {
    const aa = isActive(a);
    const ba = isActive(b);
    if (aa !== ba) return aa ? -1 : 1;
    if (aa) {
      if (running(a) !== running(b)) return running(a) ? -1 : 1;
      return (a.at || 0) - (b.at || 0);
    }
    return ended(b) - ended(a);
  });
}

/** The rows to show: filter, search and order. */
export function shownItems(items, place, query) {
  return orderItems(items.filter((i) => inPlace(i, place) && matches(i, query)));
}

export const countText = (n) => `${n} ${plural(n, ['загрузка', 'загрузки', 'загрузок'])}`;

const comma = (n, digits) => n.toFixed(digits).replace('.', ',');

/** Sizes are decimal: "{x,x} ГБ", "{n} МБ" (one decimal below 100 МБ), "{n} КБ" (at least 1). */
export function formatSize(bytes) {
  const b = Number(bytes) || 0;
  if (b >= 1e9) return `${comma(b / 1e9, 1)} ГБ`;
  if (b >= 1e6) return b < 1e8 ? `${comma(b / 1e6, 1)} МБ` : `${Math.round(b / 1e6)} МБ`;
  return `${Math.max(1, Math.round(b / 1e3))} КБ`;
}

/** The speed of a download: "{x,x} МБ/с" from 1,000,000 bytes per second, else "{n} КБ/с". */
export function formatSpeed(bps) {
  return bps >= 1e6 ? `${comma(bps / 1e6, 1)} МБ/с` : `${Math.round(bps / 1e3)} КБ/с`;
}

/** A remaining time: seconds under a minute, minutes under an hour, else hours and minutes. */
export function formatEta(sec) {
  const s = Math.round(sec);
  if (s < 60) return `${s} с`;
  if (s < 3600) return `${Math.round(s / 60)} мин`;
  const h = Math.floor(s / 3600);
  const m = Math.round((s % 3600) / 60);
  return m ? `${h} ч ${m} мин` : `${h} ч`;
}

/** The progress text of an active download; `toolsPct` is the tools' installation (0 to 1). */
export function progressText(item, toolsPct = 0) {
  if (item.state === 'queued') return 'В очереди';
  if (item.state === 'tools') return `Готовлю загрузчик… ${Math.round((toolsPct || 0) * 100)}%`;
  const parts = [item.stage || (item.state === 'mux' ? 'Собираю файл' : 'Скачиваю')];
  if (item.pct > 0) parts.push(`${Math.round(Math.min(1, item.pct) * 100)}%`);
  if (item.state === 'download' && item.speed > 0) parts.push(formatSpeed(item.speed));
  if (item.eta >= 1 && item.eta < 360000) parts.push(`осталось ${formatEta(item.eta)}`);
  return parts.join(' · ');
}

/**
 * The target level of the liquid bar, 0 to 1: fetching fills up to 70 %, joining from 70 to
 * 100 %, waiting for the tools follows their progress within the first 70 %.
 */
export function levelTarget(item, toolsPct = 0) {
  const p = Math.max(0, Math.min(1, Number(item.pct) || 0));
  if (item.state === 'download') return 0.7 * p;
  if (item.state === 'mux') return 0.7 + 0.3 * p;
  if (item.state === 'tools') return 0.7 * Math.max(0, Math.min(1, toolsPct || 0));
  if (item.state === 'done') return 1;
  return 0;
}

/** Whether a change of an active download throws drops: a jump of more than 3 %, a speed rising
 *  more than 1.6 times, or the change from fetching to joining. */
export function throwsDrops(prev, item, toolsPct = 0) {
  if (!prev) return false;
  if (prev.state === 'download' && item.state === 'mux') return true;
  if (levelTarget(item, toolsPct) - levelTarget(prev, toolsPct) > 0.03) return true;
  return prev.speed > 0 && item.speed > prev.speed * 1.6;
}

/** When an item was added, as the list says it, `now` in seconds since the epoch. */
export function addedText(item, now) {
  const t = item.done_at || item.at || 0;
  const d = Math.max(0, now - t);
  if (d < 60) return 'только что';
  if (d < 3600) return `${Math.floor(d / 60)} мин назад`;
  if (d < 86400) return `${Math.floor(d / 3600)} ч назад`;
  if (d < 2 * 86400) return 'вчера';
  return `${Math.floor(d / 86400)} дн. назад`;
}

export const hasCut = (item) => item.from != null || item.to != null;

/** The quality column: "Звук" or the label (else "{h}p"), and a cut as "start–end". */
export function qualityColumn(item) {
  const q = item.audio_only ? 'Звук' : (item.label || (item.quality ? `${item.quality}p` : 'Видео'));
  if (!hasCut(item)) return q;
  const from = item.from ?? 0;
  const to = item.to ?? item.duration;
  return `${q} ${nameTime(from).replace(/-/g, ':')}–${nameTime(to).replace(/-/g, ':')}`;
}

/** The length shown on a row's picture: the cut's, else the video's. */
export function itemLength(item) {
  const d = Number(item.duration) || 0;
  if (!hasCut(item)) return d;
  return Math.max(0, (item.to ?? d) - (item.from ?? 0));
}

/** The cut of a wish from an item ("Скачать снова"), or null. */
export function itemWish(item) {
  const d = Number(item.duration) || 0;
  const from = item.from ?? 0;
  const to = item.to ?? d;
  const cut = hasCut(item) && isCut(from, to, d);
  return { link: item.url, quality: item.audio_only ? 'audio' : item.quality || null, cut, from: cut ? from : null, to: cut ? to : null };
}

/** A duration as m:ss (h:mm:ss from one hour on), whole seconds. */
export function formatLength(sec) {
  const s = Math.max(0, Math.round(Number(sec) || 0));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = String(s % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${r}` : `${m}:${r}`;
}

const VIDEO_EXT = /\.(mp4|mov|m4v|webm)$/i;
export const isVideoFile = (path) => VIDEO_EXT.test(String(path ?? ''));
