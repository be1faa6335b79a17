// zvTheme: applies the stored colour theme to the page (variables, ink layer, glow, noise), and
// follows changes made in the other window through the storage event.

import { computeTheme, readTheme, accentRgb as accentOf, INKS } from './theme-core.js';
import { KEYS, getKey, setKey, removeKey } from './keys.js';
import { animate, every } from './frames.js';

let applied = []; // variable names set last time
let current = {};
let glowPatched = false;
let stopNoise = null;
let stopInk = null;

function root() {
  return document.documentElement;
}

function layer(id, className) {
  let el = document.getElementById(id);
  if (!el) {
    el = document.createElement('div');
    el.id = id;
    el.className = className;
    el.setAttribute('aria-hidden', 'true');
    el.dataset.noI18n = '';
    (document.body ?? root()).appendChild(el);
  }
  return el;
}

function dropLayer(id) {
  document.getElementById(id)?.remove();
}

// The ink layer drifts to half its size and back over two periods, a few steps a second: the drift
// is slow, and each step repaints a layer twice the window's size.
function applyInk(spec) {
  stopInk?.();
  stopInk = null;
  if (!spec) {
    dropLayer('zv-ink');
    return;
  }
  const el = layer('zv-ink', 'zv-ink-layer');
  el.style.background = spec.background;
  if (globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
  const periodMs = spec.period * 1000;
  const origin = performance.now();
  stopInk = animate((now) => {
    const phase = ((now - origin) / periodMs) % 2;
    const f = phase <= 1 ? phase : 2 - phase;
    el.style.transform = `translate(${(-50 * f).toFixed(3)}vw, ${(-50 * f).toFixed(3)}vh)`;
  }, { fps: 8 });
}

// Glowing text needs room: rules that cut text with an ellipsis clip with a margin instead.
function patchGlowRules() {
  if (glowPatched) return;
  glowPatched = true;
  for (const sheet of document.styleSheets) {
    let rules;
    try {
      rules = sheet.cssRules;
    } catch {
      continue;
    }
    for (const rule of rules) {
      const s = rule.style;
      if (!s) continue;
      const cuts = s.textOverflow === 'ellipsis' && s.overflow === 'hidden';
      const named = /\.(zv-sound-row|zv-player-caption)\b/.test(rule.selectorText ?? '');
      if (cuts || named) {
        s.overflow = 'clip';
        s.setProperty('overflow-clip-margin', '28px');
      }
    }
  }
}

function noiseTile() {
  const canvas = document.createElement('canvas');
  canvas.width = 192;
  canvas.height = 192;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const img = ctx.createImageData(192, 192);
  for (let i = 0; i < img.data.length; i += 4) {
    const v = Math.floor(Math.random() * 256);
    img.data[i] = v;
    img.data[i + 1] = v;
    img.data[i + 2] = v;
    img.data[i + 3] = 255;
  }
  ctx.putImageData(img, 0, 0);
  return canvas.toDataURL('image/png');
}

const NOISE_OFFSETS = [[0, 0], [-61, 37], [83, -19], [-29, -71], [47, 89], [-97, 13]];

function applyNoise(k) {
  stopNoise?.();
  stopNoise = null;
  if (!(k > 0)) {
    dropLayer('zv-noise');
    return;
  }
  const el = layer('zv-noise', 'zv-noise-layer');
  if (!el.style.backgroundImage) {
    const url = noiseTile();
    if (url) el.style.backgroundImage = `url(${url})`;
  }
  el.style.opacity = String(k * 0.22);
  let step = 0;
  stopNoise = every(500, () => {
    step = (step + 1) % NOISE_OFFSETS.length;
    const [x, y] = NOISE_OFFSETS[step];
    el.style.backgroundPosition = `${x}px ${y}px`;
  });
}

function apply(record) {
  const computed = computeTheme(record);
  current = computed.theme;
  const style = root().style;
  for (const name of applied) style.removeProperty(name);
  applied = Object.keys(computed.vars);
  for (const [name, value] of Object.entries(computed.vars)) style.setProperty(name, value);
  for (const [cls, on] of Object.entries(computed.classes)) root().classList.toggle(cls, on);

  const start = () => {
    applyNoise(computed.noise);
    if (computed.glow > 0) {
      root().classList.add('zv-glow');
      style.setProperty('--zv-glow', String(computed.glow));
      patchGlowRules();
    } else {
      root().classList.remove('zv-glow');
      style.removeProperty('--zv-glow');
    }
    applyInk(computed.layer);
  };
  if (document.body) start();
  else document.addEventListener('DOMContentLoaded', start, { once: true });
  return computed;
}

function load() {
  return apply(getKey(KEYS.theme));
}

export const zvTheme = {
  INKS,
  get() {
    return { ...current };
  },
  set(record) {
    const clean = readTheme(record ?? {});
    if (Object.keys(clean).length) setKey(KEYS.theme, JSON.stringify(clean));
    else removeKey(KEYS.theme);
    apply(clean);
    window.dispatchEvent(new CustomEvent('zv-theme', { detail: { ...clean } }));
    return clean;
  },
  reset() {
    return this.set({});
  },
  accentRgb() {
    return accentOf(current);
  },
  load,
};

if (typeof window !== 'undefined') {
  // The settings dialog, a module of its own, reads and sets the theme through window.zvTheme.
  window.zvTheme = zvTheme;
  load();
  window.addEventListener('storage', (e) => {
    if (e.key === KEYS.theme || e.key === null) {
      apply(getKey(KEYS.theme));
      window.dispatchEvent(new CustomEvent('zv-theme', { detail: { ...current } }));
    }
  });
}

export default zvTheme;
