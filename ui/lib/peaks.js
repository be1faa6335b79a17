// Waveform levels: stored peaks of cloud items, bars of the list and the quick window, and levels
// measured from decoded samples.

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

function digits(text) {
  const out = [];
  for (const ch of String(text ?? '').toLowerCase()) {
    const v = BASE36.indexOf(ch);
    if (v >= 0) out.push(v);
  }
  return out;
}

// The list's bars of a stored peak text: digit / 35 (120 bars of 0.3 when none), heights above
// 0.15 spread when at least 8 bars exceed it.
export function listBars(text) {
  const d = digits(text);
  if (d.length < 8) return new Array(120).fill(0.3);
  return spread(d.map((v) => v / 35));
}

export function spread(bars) {
  const high = bars.filter((h) => h > 0.15);
  if (high.length < 8) return bars;
  const sorted = high.slice().sort((a, b) => a - b);
  const p5 = sorted[Math.floor(0.05 * (sorted.length - 1))];
  const max = sorted[sorted.length - 1];
  if (max - p5 < 0.03) return bars;
  return bars.map((h) => (h > 0.15 ? 0.3 + 0.7 * Math.pow(Math.max(0, (h - p5) / (max - p5)), 1.4) : h));
}

// The quick window's 160 values of a peak text: sqrt(digit / 35) at evenly spaced characters.
export function quickValues(text) {
  const d = digits(text);
  if (d.length === 0) return null;
  const out = new Array(160);
  for (let i = 0; i < 160; i++) out[i] = Math.sqrt(d[Math.floor((i * d.length) / 160)] / 35);
  return out;
}

// 160 bins of the largest absolute sample (every eighth read), over the overall largest, rooted.
export function measure(samples, bins = 160) {
  const n = samples?.length ?? 0;
  const out = new Array(bins).fill(0);
  if (n === 0) return out;
  for (let i = 0; i < n; i += 8) {
    const b = Math.min(bins - 1, Math.floor((i * bins) / n));
    const v = Math.abs(samples[i]);
    if (v > out[b]) out[b] = v;
  }
  const top = Math.max(...out);
  return top > 0 ? out.map((v) => Math.sqrt(v / top)) : out;
}

// The same levels straight from a WAV's plain samples (the first channel): `pcm` as the WAV
// header gives it, `frames` the whole frames present.
export function measurePcm(bytes, { offset, bits, float }, channels, frames, bins = 160) {
  const out = new Array(bins).fill(0);
  if (!(frames > 0)) return out;
  const v = new DataView(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, bytes.byteLength);
  const stride = (bits / 8) * channels;
  const read = float ? (at) => v.getFloat32(at, true)
    : bits === 16 ? (at) => v.getInt16(at, true)
      : bits === 32 ? (at) => v.getInt32(at, true)
        : (at) => (v.getInt8(at + 2) * 65536) + (v.getUint8(at + 1) << 8) + v.getUint8(at);
  for (let i = 0; i < frames; i += 8) {
    const b = Math.min(bins - 1, Math.floor((i * bins) / frames));
    const s = Math.abs(read(offset + i * stride));
    if (s > out[b]) out[b] = s;
  }
  const top = Math.max(...out);
  return top > 0 ? out.map((x) => Math.sqrt(x / top)) : out;
}

// Width of the quick window's waveform column and its number of bars.
export function quickColumn(windowWidth) {
  const width = Math.round(Math.min(480, Math.max(62, (windowWidth - 300) * 0.75 + 62)));
  const bars = Math.round(Math.min(160, Math.max(22, width / 2.8)));
  return { width, bars };
}

// `count` bars from 160 values: each the largest of its share; heights 3 + 19 x value (2 without data).
export function quickBars(values, count) {
  const out = new Array(count);
  for (let i = 0; i < count; i++) {
    if (!values) {
      out[i] = 2;
      continue;
    }
    const a = Math.floor((i * values.length) / count);
    const b = Math.max(a + 1, Math.floor(((i + 1) * values.length) / count));
    let m = 0;
    for (let k = a; k < b; k++) m = Math.max(m, values[k]);
    out[i] = 3 + 19 * m;
  }
  return out;
}

// A small cache dropping the oldest entry past `limit`.
export function lruCache(limit) {
  const map = new Map();
  return {
    get(k) {
      return map.get(k);
    },
    has(k) {
      return map.has(k);
    },
    set(k, v) {
      map.delete(k);
      map.set(k, v);
      while (map.size > limit) map.delete(map.keys().next().value);
    },
    get size() {
      return map.size;
    },
  };
}
