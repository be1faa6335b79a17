// Long work on the page's main thread in short slices, yielding to the page between them so that
// no task holds it for long (input and frames go on meanwhile).
//
//   nextTask(fn)              runs fn in a task of its own soon (a message task in a page: no
//                             timer clamping; a timer elsewhere)
//   const slice = slicer();   then, in a loop, every few hundred steps:
//     if (slice.due()) await slice.pause();     at most SLICE_MS of work between two pauses
//   await parseArray(text, slice)      the JSON text of an array parsed in pieces, a few per slice
//   await sortInSlices(list, cmp, slice)   a stable sort

// The longest stretch of work between two yields to the page, ms.
export const SLICE_MS = 8;

export const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

let channel = null;
const queued = [];

export function nextTask(fn) {
  if (typeof window === 'undefined' || typeof MessageChannel !== 'function') {
    setTimeout(fn, 0);
    return;
  }
  if (!channel) {
    channel = new MessageChannel();
    channel.port1.onmessage = () => queued.shift()?.();
    channel.port1.unref?.(); // outside a browser: no hold on the process
  }
  queued.push(fn);
  channel.port2.postMessage(0);
}

export function slicer(ms = SLICE_MS) {
  let deadline = now() + ms;
  return {
    due: () => now() > deadline,
    pause: () => new Promise((resolve) => nextTask(() => {
      deadline = now() + ms;
      resolve();
    })),
  };
}

// About this many characters of the text are parsed at once.
const PIECE_CHARS = 48 * 1024;

// The value of the JSON text of an array, the same as JSON.parse(text), parsed a piece of its
// elements at a time. A piece ends after an element that is an object ("},{" between two
// elements, as compact JSON writes them): such a cut may also fall inside a string or a nested
// array, and then the piece does not parse by itself and is joined with the next one. Text that
// is not an array, or that no cut fits, is parsed at once.
export async function parseArray(text, slice = slicer()) {
  const s = String(text);
  let start = 0;
  while (start < s.length && s.charCodeAt(start) <= 32) start++;
  let end = s.length;
  while (end > start && s.charCodeAt(end - 1) <= 32) end--;
  if (s[start] !== '[' || s[end - 1] !== ']' || end - start < 2 * PIECE_CHARS) return JSON.parse(s);
  const out = [];
  let from = start + 1; // the first element of the next piece
  let to = from; // its end: after a "}" followed by ","
  const inner = end - 1;
  while (from < inner) {
    const cut = s.indexOf('},{', Math.min(to + PIECE_CHARS, inner));
    to = cut < 0 || cut >= inner ? inner : cut + 1;
    let part;
    try {
      part = JSON.parse(`[${s.slice(from, to)}]`);
    } catch (e) {
      if (to === inner) throw e;
      continue; // the piece goes on to the next cut
    }
    for (let i = 0; i < part.length; i++) out.push(part[i]);
    from = to + 1; // past the ","
    to = from;
    if (slice.due()) await slice.pause();
  }
  return out;
}

// `list` sorted by `cmp` as a stable sort does (Array.prototype.sort): runs sorted at once (as
// long as about half a slice of work allows, measured on the way), then adjacent runs merged, with
// pauses of `slice` between. Returns the sorted array (`list` is used up).
export async function sortInSlices(list, cmp, slice) {
  const n = list.length;
  const bounds = [0]; // where each sorted run starts, then n
  let run = 512;
  for (let i = 0; i < n;) {
    const end = Math.min(n, i + run);
    const t = now();
    const part = list.slice(i, end).sort(cmp);
    for (let j = 0; j < part.length; j++) list[i + j] = part[j];
    const took = now() - t;
    // The next run as long as about half a slice of this pace.
    run = Math.max(256, Math.min(1 << 16, Math.floor(((end - i) * SLICE_MS) / 2 / Math.max(took, 0.05))));
    i = end;
    bounds.push(i);
    if (slice.due()) await slice.pause();
  }
  let src = list;
  let dst = new Array(n);
  let runs = bounds;
  while (runs.length > 2) {
    const next = [0];
    for (let r = 0; r + 1 < runs.length; r += 2) {
      const lo = runs[r];
      const mid = runs[r + 1];
      const hi = r + 2 < runs.length ? runs[r + 2] : mid;
      await mergeRuns(src, dst, lo, mid, hi, cmp, slice);
      next.push(hi);
    }
    [src, dst] = [dst, src];
    runs = next;
  }
  return src;
}

// The first index of [from, to) where `holds` is false; it holds up to some index and not after.
function extent(from, to, holds) {
  let lo = from;
  let hi = from;
  for (let step = 1; hi < to && holds(hi); step *= 2) {
    lo = hi + 1;
    hi = from + step;
  }
  hi = Math.min(hi, to);
  while (lo < hi) {
    const m = (lo + hi) >> 1;
    if (holds(m)) lo = m + 1;
    else hi = m;
  }
  return lo;
}

// src[lo, mid) and src[mid, hi), each sorted, merged into dst[lo, hi): the left one on a tie, so
// equal elements keep their order. After seven in a row from one side the rest of that side's
// stretch is found by a search rather than one by one (long stretches are common: a listing is
// mostly in name order already).
async function mergeRuns(src, dst, lo, mid, hi, cmp, slice) {
  let i = lo;
  let j = mid;
  let k = lo;
  // Runs already in order are copied.
  if (i < mid && j < hi && cmp(src[j], src[mid - 1]) < 0) {
    let left = 0;
    let right = 0;
    let steps = 0;
    while (i < mid && j < hi) {
      if (cmp(src[j], src[i]) < 0) {
        dst[k++] = src[j++];
        left = 0;
        if (++right >= 7) {
          const pivot = src[i];
          const end = extent(j, hi, (y) => cmp(src[y], pivot) < 0);
          while (j < end) dst[k++] = src[j++];
          right = 0;
        }
      } else {
        dst[k++] = src[i++];
        right = 0;
        if (++left >= 7 && j < hi) {
          const pivot = src[j];
          const end = extent(i, mid, (x) => cmp(pivot, src[x]) >= 0);
          while (i < end) dst[k++] = src[i++];
          left = 0;
        }
      }
      if ((++steps & 1023) === 0 && slice.due()) await slice.pause();
    }
  }
  while (i < mid) dst[k++] = src[i++];
  while (j < hi) dst[k++] = src[j++];
}
