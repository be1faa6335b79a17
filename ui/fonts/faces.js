// Preview faces: a card, an occasion sample or a sidebar mark asks for its font when it comes
// within 300 px of the visible area; at most four load at once (the queue of logic/previews.js),
// a request whose element left the view before its turn is dropped. Each face is registered once
// per page life as a FontFace from the file scheme; a failure is remembered.

import { invoke, fileUrl } from '../lib/zv-shell.js';
import { previewFamily, previewQueue, weightDescriptor } from './logic/previews.js';
import { isLinkOnly } from './logic/catalog.js';
import { S } from './state.js';

const near = new Map(); // request key -> number of watched elements near the view
const waiters = new Map(); // request key -> [resolve]
let observer = null;

// A request key: "<prefix>|<id>" (prefix ZVF_ a card's face, ZVR_ the regular style).
const keyOf = (prefix, id) => `${prefix}|${id}`;

async function loadFace(key) {
  const [prefix, id] = key.split(/\|(.*)/s);
  const font = S.byId.get(id);
  if (!font) throw new Error('unknown font');
  const files = await invoke('fonts_preview', { id, all: false, regular: prefix === 'ZVR_' });
  const file = Array.isArray(files) ? files[0] : null;
  if (!file || typeof file.path !== 'string') throw new Error('no file');
  const face = new FontFace(previewFamily(id, prefix), `url("${fileUrl(file.path)}")`, {
    weight: weightDescriptor(font, file),
    style: file.italic === true ? 'italic' : 'normal',
  });
  await face.load();
  document.fonts.add(face);
}

const queue = previewQueue((key) => loadFace(key).finally(() => settle(key)), {
  limit: 4,
  wanted: (key) => (near.get(key) ?? 0) > 0 || waiters.has(key),
});

function settle(key) {
  // The class goes on once the queue has noted the face as there (or given up).
  setTimeout(() => {
    const ok = queue.isLoaded(key);
    for (const el of document.querySelectorAll(`[data-face="${CSS.escape(key)}"]`)) {
      el.classList.toggle('zvf-face-ok', ok);
      el.classList.toggle('zvf-face-failed', !ok);
    }
    for (const resolve of waiters.get(key) ?? []) resolve(ok);
    waiters.delete(key);
  }, 0);
}

function observe() {
  if (observer) return observer;
  observer = new IntersectionObserver((entries) => {
    for (const e of entries) {
      const key = e.target.dataset.face;
      const was = e.target.__zvfNear === true;
      if (e.isIntersecting === was) continue;
      e.target.__zvfNear = e.isIntersecting;
      near.set(key, Math.max(0, (near.get(key) ?? 0) + (e.isIntersecting ? 1 : -1)));
      if (e.isIntersecting) queue.request(key);
    }
  }, { rootMargin: '300px' });
  return observer;
}

// Marks `el` as shown in the face of `font` and watches it. Returns the CSS family to use.
export function useFace(el, font, prefix = 'ZVF_') {
  const family = previewFamily(font.id, prefix);
  if (isLinkOnly(font)) return family;
  const key = keyOf(prefix, font.id);
  el.dataset.face = key;
  el.style.fontFamily = `"${family}", var(--zv-font)`;
  if (queue.isLoaded(key)) el.classList.add('zvf-face-ok');
  else if (queue.isFailed(key)) el.classList.add('zvf-face-failed');
  else observe().observe(el);
  return family;
}

// Forgets elements that left the page (a redraw), so their counts do not keep requests alive.
export function unwatch(root) {
  if (!observer) return;
  for (const el of root.querySelectorAll('[data-face]')) {
    observer.unobserve(el);
    if (el.__zvfNear) near.set(el.dataset.face, Math.max(0, (near.get(el.dataset.face) ?? 1) - 1));
    el.__zvfNear = false;
  }
}

export function stopWatching() {
  observer?.disconnect();
  observer = null;
  near.clear();
}

// Loads a font's face now (the surprise mode): resolves true when loaded, false when it failed.
export function loadNow(font, prefix = 'ZVF_') {
  const key = keyOf(prefix, font.id);
  if (queue.isLoaded(key)) return Promise.resolve(true);
  if (queue.isFailed(key) || isLinkOnly(font)) return Promise.resolve(false);
  return new Promise((resolve) => {
    if (!waiters.has(key)) waiters.set(key, []);
    waiters.get(key).push(resolve);
    queue.request(key);
  });
}

export const faceLoaded = (font, prefix = 'ZVF_') => queue.isLoaded(keyOf(prefix, font.id));
export const faceFailed = (font, prefix = 'ZVF_') => queue.isFailed(keyOf(prefix, font.id));
export const facesRunning = () => queue.running();

// Every style of a family for the detail view, once, under "ZVD_" + the id.
const detailDone = new Map(); // id -> Promise
export function loadDetailFaces(font) {
  if (isLinkOnly(font)) return Promise.resolve(false);
  if (detailDone.has(font.id)) return detailDone.get(font.id);
  const p = invoke('fonts_preview', { id: font.id, all: true, regular: false }).then(async (files) => {
    const family = previewFamily(font.id, 'ZVD_');
    let any = false;
    for (const file of Array.isArray(files) ? files : []) {
      if (!file || typeof file.path !== 'string') continue;
      try {
        const face = new FontFace(family, `url("${fileUrl(file.path)}")`, {
          weight: weightDescriptor(font, file),
          style: file.italic === true ? 'italic' : 'normal',
        });
        await face.load();
        document.fonts.add(face);
        any = true;
      } catch {
        // this style stays in the page's font
      }
    }
    return any;
  }, () => false);
  detailDone.set(font.id, p);
  return p;
}
