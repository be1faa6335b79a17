// The cut editor's strip, ruler and controls as plain numbers: which storyboard frame a cell
// shows, the visible window of the video (zoom and pan), the ruler's step and labels, which handle
// a press takes, and the volume. No DOM here; the editor (../cut-editor.js) draws what these say.

import { leastCut, setCut } from './cut.js';

/** Frame size of a storyboard that gives none. */
export const DEFAULT_FRAME = Object.freeze({ w: 160, h: 90 });
/** The shortest window the strip zooms in to (the whole video when shorter). */
export const LEAST_WINDOW = 4;
/** The wheel's zoom factor per pixel of vertical delta: the window grows by e^(k × delta). */
export const ZOOM_RATE = 0.0018;
/** The window bar's least width, as a share of the bar. */
export const LEAST_BAR = 0.015;
/** A press this close to a handle (in px) takes it. */
export const HANDLE_REACH = 8;
/** A press that moves no more than this (in px) is a click. */
export const CLICK_SLOP = 3;
/** While playing past the window, the playhead is put at this share of it. */
export const FOLLOW_AT = 0.05;
/** The preview is never sent closer than this to the end (a seek to the very end stalls some players). */
export const END_GUARD = 0.04;
/** Volume steps of the wheel and the arrow keys, and the volume unmuting returns to by default. */
export const VOLUME_STEP = 0.05;
export const UNMUTE_VOLUME = 0.6;
/** The ruler's steps in seconds, the first that leaves RULER_GAP px between labels is taken. */
export const RULER_STEPS = Object.freeze([0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200]);
export const RULER_GAP = 80;
/** Labels beyond this share of the width are aligned to the right of their mark. */
export const RULER_RIGHT = 0.96;

const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

/** True when a storyboard can draw frames: sheets, cols, rows and n are all there. */
export function usableStoryboard(sb) {
  if (!sb || typeof sb !== 'object') return false;
  const ok = (v) => num(v) !== null && v >= 1;
  return Array.isArray(sb.sheets) && sb.sheets.length > 0 && sb.sheets.every((s) => typeof s === 'string' && s !== '')
    && ok(sb.cols) && ok(sb.rows) && ok(sb.n);
}

/** A storyboard frame's size in px (160 × 90 when not given). */
export function frameSize(sb) {
  const w = num(sb?.fw);
  const h = num(sb?.fh);
  return w > 0 && h > 0 ? { w, h } : { w: DEFAULT_FRAME.w, h: DEFAULT_FRAME.h };
}

/** How many cells of the frame's aspect (w / h) fit in a strip of width × height px; at least 3. */
export function cellCount(width, height, aspect) {
  const a = aspect > 0 && Number.isFinite(aspect) ? aspect : DEFAULT_FRAME.w / DEFAULT_FRAME.h;
  if (!(width > 0) || !(height > 0)) return 3;
  return Math.max(3, Math.floor(width / (height * a)));
}

/** The times the cells show: the middle of each cell's span of the window. */
export function cellTimes(count, view) {
  const span = view.span / count;
  return Array.from({ length: count }, (_, i) => view.start + (i + 0.5) * span);
}

/**
 * The storyboard frame at time t: its index (t / interval, or t / (length / n) without an
 * interval, kept within the n frames), the sheet (index div cols × rows), its column and row, and
 * the frame's rectangle on that sheet. Null when the storyboard is unusable or the sheet missing.
 */
export function frameAt(t, sb, length) {
  if (!usableStoryboard(sb)) return null;
  const n = Math.floor(sb.n);
  const interval = num(sb.interval) > 0 ? sb.interval : length > 0 ? length / n : 0;
  const raw = interval > 0 ? Math.floor(Math.max(0, t) / interval + 1e-9) : 0;
  const index = clamp(raw, 0, n - 1);
  const cols = Math.floor(sb.cols);
  const perSheet = cols * Math.floor(sb.rows);
  const sheet = Math.floor(index / perSheet);
  if (sheet >= sb.sheets.length) return null;
  const rest = index % perSheet;
  const col = rest % cols;
  const row = Math.floor(rest / cols);
  const { w, h } = frameSize(sb);
  return { index, sheet, col, row, x: col * w, y: row * h, w, h };
}

/** The window the strip shows: {start, span} in seconds. */
export function wholeView(length) {
  return { start: 0, span: Math.max(0, length) };
}

/** The least window: min(length, 4 s). */
export function leastWindow(length) {
  return Math.min(Math.max(0, length), LEAST_WINDOW);
}

/** A window kept within the video: its span between the least window and the length. */
export function fitView(view, length) {
  const span = clamp(view.span, leastWindow(length), Math.max(0, length));
  const start = clamp(view.start, 0, Math.max(0, length - span));
  return { start, span };
}

/**
 * Zooms by e^(0.0018 × dy) around the point at share `at` (0..1) of the strip: the time under
 * the pointer stays under it unless the window meets an end of the video.
 */
export function zoomView(view, dy, at, length) {
  const f = clamp(Number.isFinite(at) ? at : 0.5, 0, 1);
  const pivot = view.start + f * view.span;
  const span = clamp(view.span * Math.exp(ZOOM_RATE * dy), leastWindow(length), Math.max(0, length));
  return fitView({ start: pivot - f * span, span }, length);
}

/** Pans by a wheel delta of `delta` px over a strip `width` px wide: delta / width × window. */
export function panView(view, delta, width, length) {
  if (!(width > 0)) return view;
  return fitView({ start: view.start + (delta / width) * view.span, span: view.span }, length);
}

/** Moves the window by dragging the bar `dx` px along a bar `width` px wide (the bar is the whole video). */
export function dragWindow(view, dx, width, length) {
  if (!(width > 0)) return view;
  return fitView({ start: view.start + (dx / width) * length, span: view.span }, length);
}

/** The window bar: its left edge and width as shares of the bar (at least 1.5 % wide). */
export function windowBar(view, length) {
  if (!(length > 0)) return { left: 0, width: 1 };
  const width = clamp(view.span / length, LEAST_BAR, 1);
  const left = clamp(view.start / length, 0, 1 - width);
  return { left, width };
}

/** While playing: a playhead outside the window moves the window so that it stands at 5 % of it. */
export function followPlayhead(view, t, length) {
  if (t >= view.start && t <= view.start + view.span) return view;
  return fitView({ start: t - FOLLOW_AT * view.span, span: view.span }, length);
}

/** Pixel position of time t in a strip `width` px wide, and back. */
export function timeToX(t, view, width) {
  return view.span > 0 ? ((t - view.start) / view.span) * width : 0;
}
export function xToTime(x, view, width, length) {
  const t = width > 0 ? view.start + (x / width) * view.span : view.start;
  return clamp(t, 0, Math.max(0, length));
}

/** The handle a press at x takes: within 8 px of one, the nearer one (the start on a tie); else null. */
export function handleAt(x, fromX, toX) {
  const a = Math.abs(x - fromX);
  const b = Math.abs(x - toX);
  if (Math.min(a, b) > HANDLE_REACH) return null;
  return b < a ? 'to' : 'from';
}

/** The nearer handle to x, whatever the distance (the start on a tie). */
export function nearerHandle(x, fromX, toX) {
  return Math.abs(x - toX) < Math.abs(x - fromX) ? 'to' : 'from';
}

/** True when a press that moved (dx, dy) px is still a click. */
export function isClick(dx, dy) {
  return Math.hypot(dx, dy) <= CLICK_SLOP;
}

/**
 * Moves one handle to time t: the start stays at least the least length before the end, the end
 * at least that after the start; the span then goes through setCut's rounding and limits.
 */
export function moveHandle(which, t, cut, length, { preview = false } = {}) {
  const least = leastCut(length);
  if (which === 'from') return setCut(Math.min(t, cut.to - least), cut.to, length, { preview });
  return setCut(cut.from, Math.max(t, cut.from + least), length, { preview });
}

/** "Начало здесь" (I): the start to the playhead, at most length − 0.5 s; the end to the length when too close. */
export function startHere(t, cut, length, { preview = true } = {}) {
  const least = leastCut(length);
  const from = clamp(t, 0, Math.max(0, length - least));
  const to = cut.to - from < least ? length : cut.to;
  return setCut(from, to, length, { preview });
}

/** "Конец здесь" (O): the end to the playhead, at least 0.5 s; the start to 0 when too close. */
export function endHere(t, cut, length, { preview = true } = {}) {
  const least = leastCut(length);
  const to = clamp(t, least, Math.max(least, length));
  const from = to - cut.from < least ? 0 : cut.from;
  return setCut(from, to, length, { preview });
}

/** The arrow-key step of a focused handle: 1 s (Shift 10 s); with a preview 0.1 s (Shift 1 s). */
export function handleStep({ shift = false, preview = false } = {}) {
  if (preview) return shift ? 1 : 0.1;
  return shift ? 10 : 1;
}

/** A time the preview may be sent to: within 0 and length − 0.04 s. */
export function seekTime(t, length) {
  return clamp(Number.isFinite(t) ? t : 0, 0, Math.max(0, length - END_GUARD));
}

/**
 * The editor's sound: {vol, muted, last} where `last` is the volume unmuting returns to.
 * A volume of 0 counts as muted.
 */
export function soundState(vol, muted) {
  const v = num(vol) === null ? 0.8 : clamp(vol, 0, 1);
  return { vol: v, muted: Boolean(muted) || v === 0, last: v > 0 ? v : UNMUTE_VOLUME };
}

/** The sound after `steps` volume steps of 0.05 (negative: down), from the heard volume. */
export function stepVolume(sound, steps) {
  const heard = sound.muted ? 0 : sound.vol;
  const vol = clamp(Math.round((heard + steps * VOLUME_STEP) * 20) / 20, 0, 1);
  return { vol, muted: vol === 0, last: vol > 0 ? vol : sound.last };
}

/** The sound at a volume chosen on the slider. */
export function setVolume(sound, vol) {
  const v = clamp(num(vol) ?? 0, 0, 1);
  return { vol: v, muted: v === 0, last: v > 0 ? v : sound.last };
}

/** "Звук (M)": mutes, or unmutes back to the last volume (0.6 when there was none). */
export function toggleMute(sound) {
  if (!sound.muted && sound.vol > 0) return { vol: sound.vol, muted: true, last: sound.vol };
  const vol = sound.vol > 0 ? sound.vol : sound.last > 0 ? sound.last : UNMUTE_VOLUME;
  return { vol, muted: false, last: vol };
}

const two = (n) => String(n).padStart(2, '0');

/**
 * A clock time: m:ss, or h:mm:ss when the video is an hour or longer; with `tenths` a comma and
 * the tenths always follow (ruler labels under 1 s, hover times in a short window).
 */
export function clockTime(t, length, { tenths = false } = {}) {
  const units = tenths ? Math.round(Math.max(0, t) * 10) : Math.floor(Math.max(0, t) + 1e-6) * 10;
  const whole = Math.floor(units / 10);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const base = length >= 3600 ? `${h}:${two(m)}:${two(s)}` : `${h * 60 + m}:${two(s)}`;
  return tenths ? `${base},${units % 10}` : base;
}

/** The ruler's step: the first of the table that leaves at least 80 px between labels. */
export function rulerStep(span, width) {
  if (!(span > 0) || !(width > 0)) return RULER_STEPS[RULER_STEPS.length - 1];
  for (const step of RULER_STEPS) if ((step / span) * width >= RULER_GAP) return step;
  return RULER_STEPS[RULER_STEPS.length - 1];
}

/**
 * The ruler's labels over a window: {t, x, text, right} for every step within the window,
 * tenths when the step is under 1 s, `right` for those beyond 96 % of the width.
 */
export function rulerLabels(view, width, length) {
  const step = rulerStep(view.span, width);
  const out = [];
  const end = view.start + view.span;
  for (let k = Math.ceil(view.start / step - 1e-9); k * step <= end + 1e-9; k++) {
    const t = Number((k * step).toFixed(3));
    const x = timeToX(t, view, width);
    out.push({ t, x, text: clockTime(t, length, { tenths: step < 1 }), right: x > RULER_RIGHT * width });
  }
  return out;
}

/** The hover time's text: with tenths when the window is under 30 s. */
export function hoverTime(t, view, length) {
  return clockTime(t, length, { tenths: view.span < 30 });
}

/** The hover frame's size: 160 px wide for a landscape frame, 120 px high for a portrait one. */
export function hoverFrameSize(aspect) {
  const a = aspect > 0 && Number.isFinite(aspect) ? aspect : DEFAULT_FRAME.w / DEFAULT_FRAME.h;
  return a >= 1 ? { w: 160, h: Math.round(160 / a) } : { w: Math.round(120 * a), h: 120 };
}
