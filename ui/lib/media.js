// Local files for the audio element. The web view's media player may refuse the program's file
// scheme even where fetch() reads it; then the file is read with fetch() and played from a blob
// URL, and later files go that way at once.

import { fileUrl } from './zv-shell.js';

let schemeRefused = false;
const blobs = new WeakMap(); // audio -> blob URL in use

function release(audio) {
  const url = blobs.get(audio);
  if (url) URL.revokeObjectURL(url);
  blobs.delete(audio);
}

async function viaBlob(audio, path, token) {
  const res = await fetch(fileUrl(path));
  if (!res.ok) throw new Error(String(res.status));
  const blob = await res.blob();
  if (audio.dataset.token !== token) return false;
  release(audio);
  const url = URL.createObjectURL(blob);
  blobs.set(audio, url);
  audio.src = url;
  return true;
}

// Sets `path` as the audio's source and starts it at `at` seconds; resolves false when the file
// cannot be played (the media player refuses it or play() is refused), true once it plays or when
// a later call took the element over.
export function playFile(audio, path, at = 0) {
  const token = String(Math.random());
  audio.dataset.token = token;
  release(audio);
  const current = () => audio.dataset.token === token;
  // Resolves true when playing starts, false on a refusal; null when the refusal is the media
  // player's own error, which the error handler below answers.
  const start = (viaScheme) => {
    if (at > 0) {
      const seek = () => {
        try {
          audio.currentTime = at;
        } catch {
          // not seekable
        }
      };
      if (audio.readyState >= 1) seek();
      else audio.addEventListener('loadedmetadata', seek, { once: true });
    }
    return audio.play().then(() => true, () => {
      if (!current()) return true;
      if (viaScheme && audio.error) return null;
      return false;
    });
  };
  if (schemeRefused) {
    return viaBlob(audio, path, token).then((ok) => (ok ? start(false) : current()), () => false);
  }
  return new Promise((resolve) => {
    let settled = false;
    const done = (ok) => {
      if (settled) return;
      settled = true;
      resolve(ok);
    };
    const onError = () => {
      if (!current()) return;
      if (audio.error?.code !== 4) {
        done(false);
        return;
      }
      viaBlob(audio, path, token).then((ok) => {
        if (!ok) return done(current());
        schemeRefused = true;
        start(false).then(done);
      }, () => done(false));
    };
    audio.addEventListener('error', onError, { once: true });
    audio.src = fileUrl(path);
    start(true).then((ok) => {
      if (ok !== null) done(ok);
    });
  });
}

export function stopFile(audio) {
  audio.dataset.token = '';
  audio.pause();
  audio.removeAttribute('src');
  release(audio);
}
