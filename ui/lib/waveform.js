// Waveforms measured from the files themselves (fetched and decoded, or read directly for plain WAV
// samples): at most two at a time, each within a time limit, the newest 400 kept. Shared by the
// sound view and the quick window. A file comes from the program's loopback server of the
// library's files (sfx_media_base: much faster than the file scheme for a long sound), or through
// the file scheme when that server has none or does not serve it (a file no listing named).

import { fileUrl, invoke } from './zv-shell.js';
import { measure, measurePcm, lruCache } from './peaks.js';
import { soundHeader } from './sound-header.js';

const cache = lruCache(400);
const failed = new Set(); // files that gave no waveform: not tried again while the page lives
const queue = []; // [path, known duration in seconds]
const waiting = new Map(); // path -> [resolve]
let running = 0;
let ctx = null;

// How long one file may take from its fetch to its decoded samples before it counts as failed and
// frees its place in the queue (a decoder that never answers must not hold the others back), and
// the most decoded samples (32-bit floats, all channels) a waveform may cost.
export const waveLimits = { decodeMs: 20000, inFlight: 2, sampleBytes: 256 * 1024 * 1024 };

const NONE = Object.freeze({ values: null, dur: null });
// What a file whose header says nothing is taken to hold.
const ASSUMED = { rate: 48000, channels: 2 };
const HEAD_BYTES = 64 * 1024;
// No sound of the library is sampled slower than this.
const LOWEST_RATE = 8000;

const contexts = new Map(); // sample rate -> context decoding at it

// A context decoding at the file's own rate, so the decoder never resamples.
function audioContext(rate) {
  const C = globalThis.OfflineAudioContext;
  if (!C) {
    if (!ctx && globalThis.AudioContext) ctx = new globalThis.AudioContext();
    return ctx;
  }
  const r = rate >= 3000 && rate <= 384000 ? rate : 44100;
  if (!contexts.has(r)) contexts.set(r, new C(1, 1, r));
  return contexts.get(r);
}

const tooBig = (frames, info) => frames * info.channels * 4 > waveLimits.sampleBytes;

// The whole body of a response, refused as soon as its header shows the decoded samples would pass
// the bound (from the known duration, else the header's own length).
async function body(res, dur, signal) {
  const total = Number(res.headers.get('content-length')) || 0;
  const reader = res.body?.getReader();
  if (!reader) return { data: await res.arrayBuffer(), info: null };
  // The whole body is set aside only once the header has passed.
  let out = new Uint8Array(total > 0 ? Math.min(total, HEAD_BYTES) : HEAD_BYTES);
  let used = 0;
  let info;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (used + value.byteLength > out.byteLength) {
      const want = info !== undefined && total >= used + value.byteLength ? total : out.byteLength * 2;
      const grown = new Uint8Array(Math.max(want, used + value.byteLength));
      grown.set(out.subarray(0, used));
      out = grown;
    }
    out.set(value, used);
    used += value.byteLength;
    if (info === undefined && used >= Math.min(HEAD_BYTES, total || HEAD_BYTES)) {
      info = soundHeader(out.subarray(0, used));
      const frames = dur > 0 ? dur * (info ?? ASSUMED).rate : info?.frames;
      if (frames && tooBig(frames, info ?? ASSUMED)) {
        reader.cancel().catch(() => {});
        throw new Error(TOO_BIG);
      }
    }
    if (signal.aborted) throw new Error('aborted');
  }
  if (info === undefined) info = soundHeader(out.subarray(0, used));
  return { data: used === out.byteLength ? out.buffer : out.buffer.slice(0, used), info };
}

let mediaBase = null; // a promise of the server's base address, '' for none

// The file's address on the library's loopback server, or null when there is no server.
async function servedUrl(path) {
  mediaBase ??= invoke('sfx_media_base').then((b) => (typeof b === 'string' ? b : ''), () => '');
  const base = await mediaBase;
  if (!base) return null;
  const local = fileUrl(path);
  return base + local.slice(local.indexOf('/', 'zv-file://'.length));
}

const TOO_BIG = 'too long for a waveform';
// A file from the loopback server comes in this many ranges at once: one connection carries it
// at a fraction of what the loopback interface can.
const PARTS = 4;

// The whole file from the loopback server, as body() gives it: the head first (refused as body()
// refuses it), then the rest in PARTS ranges at once into one buffer. Null when the server does
// not serve it.
async function servedBody(url, dur, signal) {
  const ask = (first, last) => fetch(url, { signal, cache: 'no-store', headers: { Range: `bytes=${first}-${last}` } });
  const head = await ask(0, HEAD_BYTES - 1);
  if (!head.ok) return null;
  if (head.status !== 206) return body(head, dur, signal);
  const total = Number(/\/(\d+)$/.exec(head.headers.get('content-range') ?? '')?.[1]);
  const first = new Uint8Array(await head.arrayBuffer());
  if (!(total >= first.byteLength)) return null;
  const info = soundHeader(first);
  const frames = dur > 0 ? dur * (info ?? ASSUMED).rate : info?.frames;
  if (frames && tooBig(frames, info ?? ASSUMED)) throw new Error(TOO_BIG);
  if (first.byteLength === total) return { data: first.buffer, info };
  const out = new Uint8Array(total);
  out.set(first);
  const step = Math.ceil((total - first.byteLength) / PARTS);
  const parts = [];
  for (let at = first.byteLength; at < total; at += step) parts.push([at, Math.min(total, at + step) - 1]);
  await Promise.all(parts.map(async ([from, last]) => {
    const res = await ask(from, last);
    if (res.status !== 206) throw new Error(String(res.status));
    const reader = res.body.getReader();
    let at = from;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.byteLength > last + 1) throw new Error('the file changed');
      out.set(value, at);
      at += value.byteLength;
      if (signal.aborted) throw new Error('aborted');
    }
    if (at !== last + 1) throw new Error('the file changed');
  }));
  return { data: out.buffer, info };
}

// From the loopback server, else (no server, a file it does not serve, a failure on the way)
// through the file scheme.
async function fetchSound(path, dur, signal) {
  const url = await servedUrl(path);
  if (url) {
    try {
      const got = await servedBody(url, dur, signal);
      if (got) return got;
    } catch (e) {
      if (signal.aborted || e?.message === TOO_BIG) throw e;
    }
  }
  const res = await fetch(fileUrl(path), { signal });
  if (!res.ok) throw new Error(String(res.status));
  return body(res, dur, signal);
}

async function decode(path, dur, signal) {
  const { data, info } = await fetchSound(path, dur, signal);
  // An empty body is never handed to the decoder: some decoders never answer for one.
  if (data.byteLength === 0) throw new Error('empty file');
  if (info?.pcm) {
    // Plain samples are read where they lie.
    const stride = (info.pcm.bits / 8) * info.channels;
    const frames = Math.min(info.frames ?? Infinity, Math.floor((data.byteLength - info.pcm.offset) / stride));
    if (frames > 0) return { values: measurePcm(new Uint8Array(data), info.pcm, info.channels, frames), dur: frames / info.rate };
  }
  const ac = audioContext(info?.rate);
  if (!ac) throw new Error('no audio decoding');
  const buf = await ac.decodeAudioData(data);
  return { values: measure(buf.getChannelData(0)), dur: buf.duration };
}

// Settles with the decode or with a failure once the time limit passes; a late answer is dropped.
function limited(path, dur) {
  const abort = new AbortController();
  let timer = 0;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => {
      abort.abort();
      // The decoder of a context that stopped answering may hold later decodes: start afresh.
      ctx = null;
      contexts.clear();
      reject(new Error('decode took too long'));
    }, waveLimits.decodeMs);
  });
  return Promise.race([decode(path, dur, abort.signal), late]).finally(() => clearTimeout(timer));
}

function settle(path, r) {
  if (r.values) cache.set(path, r);
  else failed.add(path);
  for (const resolve of waiting.get(path) ?? []) resolve(r);
  waiting.delete(path);
}

function pump() {
  while (running < waveLimits.inFlight && queue.length) {
    const [path, dur] = queue.shift();
    running += 1;
    limited(path, dur)
      .catch(() => NONE)
      .then((r) => {
        running -= 1;
        settle(path, r);
        pump();
      });
  }
}

// {values: 160 levels | null, dur} of a file; a failed decode gives null values, and the file is
// not decoded again. `dur` (seconds, when known) keeps a sound too long for the sample bound from
// being fetched at all.
export function measured(path, dur = 0) {
  if (dur > 0 && tooBig(dur * LOWEST_RATE, { channels: 1 })) failed.add(path);
  if (cache.has(path)) return Promise.resolve(cache.get(path));
  if (failed.has(path)) return Promise.resolve(NONE);
  return new Promise((resolve) => {
    const list = waiting.get(path);
    if (list) {
      list.push(resolve);
      return;
    }
    waiting.set(path, [resolve]);
    queue.push([path, dur > 0 ? dur : 0]);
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
