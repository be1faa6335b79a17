// Waveforms measured from the files themselves (fetched through the file protocol and decoded):
// at most two at a time, the newest 400 kept. Shared by the sound view and the quick window.

import { fileUrl } from './zv-shell.js';
import { measure, lruCache } from './peaks.js';

const cache = lruCache(400);
const queue = [];
const waiting = new Map(); // path -> [resolve]
let running = 0;
let ctx = null;

function audioContext() {
  if (!ctx) {
    const C = globalThis.OfflineAudioContext ?? globalThis.AudioContext;
    ctx = C ? (C === globalThis.OfflineAudioContext ? new C(1, 1, 44100) : new C()) : null;
  }
  return ctx;
}

async function decode(path) {
  const res = await fetch(fileUrl(path));
  if (!res.ok) throw new Error(String(res.status));
  const data = await res.arrayBuffer();
  const ac = audioContext();
  if (!ac) throw new Error('no audio decoding');
  const buf = await ac.decodeAudioData(data);
  return { values: measure(buf.getChannelData(0)), dur: buf.duration };
}

function pump() {
  while (running < 2 && queue.length) {
    const path = queue.shift();
    running += 1;
    decode(path)
      .catch(() => ({ values: null, dur: null }))
      .then((r) => {
        cache.set(path, r);
        running -= 1;
        for (const resolve of waiting.get(path) ?? []) resolve(r);
        waiting.delete(path);
        pump();
      });
  }
}

// {values: 160 levels | null, dur} of a file; a failed decode gives null values.
export function measured(path) {
  if (cache.has(path)) return Promise.resolve(cache.get(path));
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
// `width` and `height` (CSS pixels) spare the layout read of the canvas's own size.
export function drawBars(canvas, bars, { progress = -1, piece = null, color, played, pieceColor, width = 0, height = 0 } = {}) {
  const dpr = globalThis.devicePixelRatio || 1;
  const w = width || canvas.clientWidth || canvas.width;
  const h = height || canvas.clientHeight || canvas.height;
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
