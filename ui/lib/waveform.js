// Waveforms measured from the files themselves (fetched through the file protocol and decoded):
// at most two at a time, the newest 400 kept. Shared by the sound view and the quick window.

import { fileUrl } from './zv-shell.js';
import { measure, lruCache } from './peaks.js';

const cache = lruCache(400);
const failed = new Set(); // files that gave no waveform: not tried again while the page lives
const queue = [];
const waiting = new Map(); // path -> [resolve]
let running = 0;
let ctx = null;

// How long one file may take from its fetch to its decoded samples before it counts as failed and
// frees its place in the queue (a decoder that never answers must not hold the others back).
export const waveLimits = { decodeMs: 20000, inFlight: 2 };

const NONE = Object.freeze({ values: null, dur: null });

function audioContext() {
  if (!ctx) {
    const C = globalThis.OfflineAudioContext ?? globalThis.AudioContext;
    ctx = C ? (C === globalThis.OfflineAudioContext ? new C(1, 1, 44100) : new C()) : null;
  }
  return ctx;
}

async function decode(path, signal) {
  const res = await fetch(fileUrl(path), { signal });
  if (!res.ok) throw new Error(String(res.status));
  const data = await res.arrayBuffer();
  // An empty body is never handed to the decoder: some decoders never answer for one.
  if (data.byteLength === 0) throw new Error('empty file');
  const ac = audioContext();
  if (!ac) throw new Error('no audio decoding');
  const buf = await ac.decodeAudioData(data);
  return { values: measure(buf.getChannelData(0)), dur: buf.duration };
}

// Settles with the decode or with a failure once the time limit passes; a late answer is dropped.
function limited(path) {
  const abort = new AbortController();
  let timer = 0;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => {
      abort.abort();
      // The decoder of a context that stopped answering may hold later decodes: start afresh.
      ctx = null;
      reject(new Error('decode took too long'));
    }, waveLimits.decodeMs);
  });
  return Promise.race([decode(path, abort.signal), late]).finally(() => clearTimeout(timer));
}

function settle(path, r) {
  if (r.values) cache.set(path, r);
  else failed.add(path);
  for (const resolve of waiting.get(path) ?? []) resolve(r);
  waiting.delete(path);
}

function pump() {
  while (running < waveLimits.inFlight && queue.length) {
    const path = queue.shift();
    running += 1;
    limited(path)
      .catch(() => NONE)
      .then((r) => {
        running -= 1;
        settle(path, r);
        pump();
      });
  }
}

// {values: 160 levels | null, dur} of a file; a failed decode gives null values, and the file is
// not decoded again.
export function measured(path) {
  if (cache.has(path)) return Promise.resolve(cache.get(path));
  if (failed.has(path)) return Promise.resolve(NONE);
  return new Promise((resolve) => {
    const list = waiting.get(path);
    if (list) {
      list.push(resolve);
      return;
    }
    waiting.set(path, [resolve]);
    queue.push(path);
    pump();
  });
}

export function cached(path) {
  return cache.get(path) ?? null;
}

// Draws bars (0..1 heights) into a canvas, coloured up to `progress` (0..1), with a marked piece.
export function drawBars(canvas, bars, { progress = -1, piece = null, color, played, pieceColor } = {}) {
  const dpr = globalThis.devicePixelRatio || 1;
  const w = canvas.clientWidth || canvas.width;
  const h = canvas.clientHeight || canvas.height;
  if (canvas.width !== Math.round(w * dpr) || canvas.height !== Math.round(h * dpr)) {
    canvas.width = Math.round(w * dpr);
    canvas.height = Math.round(h * dpr);
  }
  const g = canvas.getContext('2d');
  if (!g) return;
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, w, h);
  if (piece) {
    g.fillStyle = pieceColor;
    g.fillRect(piece[0] * w, 0, Math.max(1, (piece[1] - piece[0]) * w), h);
  }
  // At most one bar per 3 px: wider sets are thinned by taking the largest of each share.
  const n = Math.max(1, Math.min(bars.length, Math.floor(w / 3)));
  const step = w / n;
  const bw = Math.max(1, step * 0.6);
  for (let i = 0; i < n; i++) {
    const a = Math.floor((i * bars.length) / n);
    const b = Math.max(a + 1, Math.floor(((i + 1) * bars.length) / n));
    let top = 0;
    for (let k = a; k < b; k++) top = Math.max(top, bars[k]);
    const v = Math.max(0.04, Math.min(1, top));
    const bh = Math.max(2, v * (h - 4));
    g.fillStyle = progress >= 0 && (i + 0.5) / n <= progress ? played : color;
    g.fillRect(i * step, (h - bh) / 2, bw, bh);
  }
}
