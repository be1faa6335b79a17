// What a drag from the sound view hands to prepare_drag_sequence.

import { safeFileName, } from './names.js';
import { stem, extOf, playPath } from './items.js';

// A whole row or the playing row's waveform.
export function rowSpec(item) {
  return { path: playPath(item), cropStart: null, cropDuration: null };
}

// A marked piece [start, end] seconds; `nowMs` the clock. A segment carrying a prepared file
// drags that file alone.
export function pieceSpec(item, piece, nowMs) {
  if (piece.out) return { path: piece.out };
  const path = playPath(item);
  const base = item.cloud ? safeFileName(item.name) : stem(path);
  const ext = extOf(path) || '.wav';
  const digits = String(Math.trunc(nowMs)).slice(-5).padStart(5, '0');
  return {
    path,
    cropStart: piece.start,
    cropDuration: piece.end - piece.start,
    targetName: `${base}_${digits}${ext}`,
  };
}

// A right-button movement marks a piece only from 3 px on.
export function pieceFrom(x0, x1, width, duration) {
  if (Math.abs(x1 - x0) < 3 || !(width > 0) || !(duration > 0)) return null;
  const a = Math.max(0, Math.min(x0, x1)) / width;
  const b = Math.min(width, Math.max(x0, x1)) / width;
  return { start: a * duration, end: b * duration };
}
