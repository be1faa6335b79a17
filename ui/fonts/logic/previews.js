// Preview faces: the web-font family a preview is registered under, its weight descriptor, and the
// queue that loads at most four previews at once and drops a request whose card left the view
// before its turn came.

// "ZVF_" (or another prefix) and the id with every character other than letters, digits, "_" and
// "-" replaced by "_".
export function previewFamily(id, prefix = 'ZVF_') {
  return prefix + String(id).replace(/[^\p{L}\p{N}_-]/gu, '_');
}

// "{min} {max}" for a variable font, else the file's weight (400 when none).
export function weightDescriptor(font, file) {
  const range = font?.axes?.wght;
  if (Array.isArray(range) && range.length >= 2 && range.every((n) => typeof n === 'number' && Number.isFinite(n))) {
    return `${range[0]} ${range[1]}`;
  }
  return String(Number.isInteger(file?.weight) ? file.weight : 400);
}

// load(key) -> Promise; wanted(key) -> whether the request still matters when its turn comes.
// Each key loads once; a failure is remembered for the queue's life.
export function previewQueue(load, { limit = 4, wanted = () => true } = {}) {
  const waiting = [];
  const queued = new Set();
  const loaded = new Set();
  const failed = new Set();
  const loading = new Set();
  let running = 0;

  const pump = () => {
    while (running < limit && waiting.length) {
      const key = waiting.shift();
      queued.delete(key);
      if (!wanted(key)) continue;
      running++;
      loading.add(key);
      Promise.resolve()
        .then(() => load(key))
        .then(() => loaded.add(key), () => failed.add(key))
        .finally(() => {
          loading.delete(key);
          running--;
          pump();
        });
    }
  };

  return {
    request(key) {
      if (loaded.has(key) || failed.has(key) || queued.has(key) || loading.has(key)) return;
      queued.add(key);
      waiting.push(key);
      pump();
    },
    running: () => running,
    isLoaded: (key) => loaded.has(key),
    isFailed: (key) => failed.has(key),
  };
}
