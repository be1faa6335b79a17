// The quality choice of a probed link: the qualities on offer, the value the card starts from,
// the texts and expected sizes of the quality button and the conversion note.

const heightOf = (q) => (Number.isFinite(q?.h) ? q.h : 0);

/** The qualities on offer, highest first; when two or more are 360 or higher, only those. */
export function offeredQualities(probe) {
  const all = (Array.isArray(probe?.qualities) ? probe.qualities : [])
    .filter((q) => q && typeof q === 'object')
    .slice().sort((a, b) => heightOf(b) - heightOf(a));
  const high = all.filter((q) => heightOf(q) >= 360);
  return high.length >= 2 ? high : all;
}

export const hasSound = (probe) => Boolean(probe?.audio && typeof probe.audio === 'object');

/** A quality value as stored: a height, "audio", "max", or null. */
function readValue(v) {
  if (v === 'audio' || v === 'max') return v;
  const n = typeof v === 'string' && /^\d+$/.test(v) ? Number(v) : v;
  return Number.isInteger(n) && n > 0 ? n : null;
}

function highestUpTo(list, limit) {
  return list.find((q) => heightOf(q) <= limit) ?? list[0] ?? null;
}

/**
 * The quality the card starts at: {wish} a pending wish's quality wins; else the default for new
 * links `qfav` ("audio" with a sound track, "max" the highest, a height the highest offered not
 * above it, else the lowest); else the last started `q`. Gives a height on offer, "audio" or 0.
 */
export function startQuality(probe, { wish = null, qfav = null, q = null } = {}) {
  const offered = offeredQualities(probe);
  const sound = hasSound(probe);
  let v = null;
  const w = readValue(wish);
  const fav = readValue(qfav);
  if (w !== null) v = w;
  else if (fav === 'audio' && sound) v = 'audio';
  else if (fav === 'max' && offered.length) v = heightOf(offered[0]);
  else if (typeof fav === 'number' && offered.length) {
    v = heightOf(offered.find((x) => heightOf(x) <= fav) ?? offered[offered.length - 1]);
  } else v = readValue(q);
  if (v === 'audio') return sound ? 'audio' : fallback(offered, sound);
  if (typeof v === 'number' && offered.some((x) => heightOf(x) === v)) return v;
  return fallback(offered, sound);
}

function fallback(offered, sound) {
  const plain = offered.filter((x) => !x.recode);
  const pick = highestUpTo(plain, 1080) ?? highestUpTo(offered, 1080);
  if (pick) return heightOf(pick);
  return sound ? 'audio' : 0;
}

export const qualityLabel = (q) => (typeof q?.label === 'string' && q.label ? q.label : `${heightOf(q)}p`);

export function qualityOf(probe, value) {
  return typeof value === 'number' ? offeredQualities(probe).find((x) => heightOf(x) === value) ?? null : null;
}

/** The quality button's text: "Только звук", the quality's label, or "Лучшее" for 0. */
export function qualityText(probe, value) {
  if (value === 'audio') return 'Только звук';
  const q = qualityOf(probe, value);
  return q ? qualityLabel(q) : 'Лучшее';
}

/** The expected bytes of a choice, scaled by the cut's share; 0 when unknown. */
export function expectedSize(probe, value, share = 1) {
  const size = value === 'audio' ? probe?.audio?.size : qualityOf(probe, value)?.size;
  return Number.isFinite(size) && size > 0 ? Math.round(size * share) : 0;
}

/** The extra time of a conversion as the note says it. */
export function recodeTime(seconds) {
  if (!(seconds >= 60)) return 'меньше минуты';
  return `~${Math.ceil(seconds / 60)} мин`;
}

/** The conversion note of a choice, or null when it needs none. */
export function recodeNote(probe, value, share = 1) {
  const q = qualityOf(probe, value);
  if (!q?.recode) return null;
  const sec = (Number(q.recode_sec) || 0) * share;
  return `Дольше, ${recodeTime(sec)}: переведём в формат DaVinci`;
}

/** The usage word of a new default: "off", "max", "audio" or "h". */
export function qfavWord(v) {
  if (v === null || v === undefined) return 'off';
  return v === 'max' || v === 'audio' ? v : 'h';
}

/** A stored default for new links, or null when none is set. */
export const readQfav = (v) => readValue(v);
