// Cut rules of the link download card: when a span counts as a cut, how a
// span is kept valid, and how cut times are read from and written for the
// user. Pure functions: the card, the cut editor and the list all use them.

/** A span closer than this to an end of the video counts as that end. */
export const CUT_EDGE = 0.05;
/** The shortest cut, in seconds (the whole length when the video is shorter). */
export const LEAST_CUT = 0.5;

export function leastCut(length) {
  return Math.min(LEAST_CUT, Math.max(0, length));
}

/** True when from..to is a real cut of a video of `length` seconds. */
export function isCut(from, to, length) {
  if (!(length > 0) || from == null || to == null) return false;
  return from > CUT_EDGE || to < length - CUT_EDGE;
}

/**
 * The span the editor starts from: a stored cut shorter than the least
 * length, reversed, or reaching beyond the video becomes the whole video.
 */
export function openingCut(from, to, length) {
  const whole = { from: 0, to: length };
  if (from == null || to == null || !Number.isFinite(from) || !Number.isFinite(to)) return whole;
  if (from < 0 || to > length || to - from < leastCut(length)) return whole;
  return { from, to };
}

function roundTo(v, step) {
  return Math.round(v / step) * step;
}

/**
 * Applies a new span: rounded to 0.01 s with a preview to play and 0.1 s
 * without, the start kept within 0 and length − least, an end within 0.02 s of
 * the length taken as the length; a span that is too short pulls the start
 * back when the end is at the length, otherwise pushes the end forward.
 */
export function setCut(from, to, length, { preview = false } = {}) {
  const step = preview ? 0.01 : 0.1;
  const least = leastCut(length);
  const fix = (v) => Number(roundTo(v, step).toFixed(2));
  let a = fix(Math.min(Math.max(0, from), Math.max(0, length - least)));
  let b = fix(Math.min(Math.max(0, to), length));
  if (length - b <= 0.02) b = length;
  if (b - a < least - 1e-9) {
    if (b >= length) a = Math.max(0, fix(b - least));
    else b = Math.min(length, fix(a + least));
  }
  return { from: a, to: b };
}

/**
 * Reads a time field: seconds, m:ss or h:mm:ss (seconds as one or two
 * digits), each with an optional fraction; a comma stands for the point.
 * Returns seconds, or null when the text is unreadable.
 */
export function parseTime(text) {
  const s = String(text ?? '').trim().replace(',', '.');
  let m = /^(\d+(?:\.\d*)?)$/.exec(s);
  if (m) return Number(m[1]);
  m = /^(\d+):(\d{1,2}(?:\.\d*)?)$/.exec(s);
  if (m) return Number(m[1]) * 60 + Number(m[2]);
  m = /^(\d+):(\d+):(\d{1,2}(?:\.\d*)?)$/.exec(s);
  if (m) return Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3]);
  return null;
}

const two = (n) => String(n).padStart(2, '0');

/**
 * A time as the editor shows it: m:ss (h:mm:ss when the video is an hour or
 * longer), with a comma and tenths when not whole.
 */
export function formatTime(t, length = 0) {
  const tenths = Math.round(Math.max(0, t) * 10);
  const whole = Math.floor(tenths / 10);
  const frac = tenths % 10;
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const sec = whole % 60;
  const base = length >= 3600 ? `${h}:${two(m)}:${two(sec)}` : `${h * 60 + m}:${two(sec)}`;
  return frac ? `${base},${frac}` : base;
}

/**
 * Whole seconds for a file name: minutes and two-digit seconds (hours,
 * minutes and seconds from one hour on) joined by hyphens: 80 → "1-20".
 */
export function nameTime(t) {
  const whole = Math.floor(Math.max(0, t));
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const sec = whole % 60;
  return h ? `${h}-${two(m)}-${two(sec)}` : `${m}-${two(sec)}`;
}

/** The share of the video a cut keeps (1 without a cut), for sizes and times. */
export function cutShare(from, to, length) {
  if (!isCut(from, to, length)) return 1;
  return Math.max(0, Math.min(1, (to - from) / length));
}
