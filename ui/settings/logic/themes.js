// Ready-made themes, swatches, the theme record changes made by the theme page and the fluid
// animation settings (page key zv_visual), apart from the DOM.

export const READY_THEMES = Object.freeze([
  { id: '', name: 'Обычная', color: '#bb86fc' },
  { id: 'pink', name: 'Розовая', color: '#ff5fa2' },
  { id: 'red', name: 'Красная', color: '#ff4d5e' },
  { id: 'orange', name: 'Оранжевая', color: '#ff8c42' },
  { id: 'yellow', name: 'Жёлтая', color: '#ffd166' },
  { id: 'green', name: 'Зелёная', color: '#1ed760' },
  { id: 'teal', name: 'Бирюзовая', color: '#3fc1c9' },
  { id: 'blue', name: 'Синяя', color: '#4d8dff' },
  { id: 'mono', name: 'Серая', color: '#e0e0e0' },
]);

export const SWATCHES = Object.freeze([
  '#ff5fa2', '#e63946', '#ff8c42', '#ffd166', '#5dd39e', '#3fc1c9', '#4d8dff', '#bb86fc', '#d9d9d9',
]);

const COLOR = /^#[0-9a-fA-F]{6}$/;
export const isColor = (v) => typeof v === 'string' && COLOR.test(v);

export function hexToRgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function rgbToHex(rgb) {
  return '#' + rgb.map((c) => Math.max(0, Math.min(255, Math.round(c))).toString(16).padStart(2, '0')).join('');
}

// Each channel moved 80 % of the way to 255.
export function pastel(hex) {
  return rgbToHex(hexToRgb(hex).map((c) => c + (255 - c) * 0.8));
}

const EFFECT_KEYS = ['noise', 'glow', 'noiseK', 'glowK'];

function effectsOf(current) {
  const out = {};
  for (const k of EFFECT_KEYS) if (current && current[k] !== undefined) out[k] = current[k];
  return out;
}

// The record a ready-made theme sets; the current noise and glow settings are kept.
export function readyThemeRecord(id, current = {}) {
  const t = READY_THEMES.find((x) => x.id === id);
  const effects = effectsOf(current);
  if (!t || t.id === '') return effects;
  if (t.id === 'mono') return { preset: 'mono', accent: t.color, ...effects };
  return { preset: t.id, accent: t.color, text: pastel(t.color), bg: t.color, ...effects };
}

// An ink colours text and icons only: the background and the accent stay as they are.
export function inkRecord(key, current = {}) {
  const next = { ...current, ink: key };
  delete next.text;
  delete next.preset;
  return next;
}

// One of the own colours (accent, text, bg, icon); null clears it. Clears the ready-made theme,
// and for the text colour also the ink.
export function customColorRecord(field, color, current = {}) {
  const next = { ...current };
  delete next.preset;
  if (field === 'text') delete next.ink;
  if (color && isColor(color)) next[field] = color.toLowerCase();
  else delete next[field];
  return next;
}

// Noise or glow switched on or off, or its strength changed; switching off keeps the strength.
export function effectRecord(kind, { on, strength } = {}, current = {}) {
  const next = { ...current };
  const keep = `${kind}K`;
  const live = typeof next[kind] === 'number' ? next[kind] : next[kind] === true ? 0.5 : null;
  const kept = typeof next[keep] === 'number' ? next[keep] : null;
  const k = strength !== undefined ? clampStrength(strength) : live ?? kept ?? 0.5;
  const isOn = on !== undefined ? on : live !== null;
  if (isOn) {
    next[kind] = k;
    delete next[keep];
  } else {
    delete next[kind];
    next[keep] = k;
  }
  return next;
}

function clampStrength(v) {
  const n = Number(v);
  if (!Number.isFinite(n)) return 0.5;
  return Math.min(1, Math.max(0.01, n));
}

export function effectState(kind, current = {}) {
  const v = current[kind];
  const live = typeof v === 'number' ? v : v === true ? 0.5 : null;
  const kept = typeof current[`${kind}K`] === 'number' ? current[`${kind}K`] : null;
  return { on: live !== null, strength: live ?? kept ?? 0.5 };
}

// ---------------------------------------------------------------- fluid animation (zv_visual)

export const VISUAL_DEFAULT = Object.freeze({ fx: true, amt: 1, color: 'theme' });

export function readVisual(text) {
  let raw = text;
  if (typeof text === 'string') {
    try {
      raw = JSON.parse(text);
    } catch {
      raw = null;
    }
  }
  const out = { ...VISUAL_DEFAULT };
  if (!raw || typeof raw !== 'object') return out;
  if (typeof raw.fx === 'boolean') out.fx = raw.fx;
  if (typeof raw.amt === 'number' && Number.isFinite(raw.amt)) out.amt = Math.min(1.6, Math.max(0.2, raw.amt));
  if (raw.color === 'theme' || raw.color === '' || isColor(raw.color)) out.color = raw.color;
  return out;
}

export function rgbToHsl([r, g, b]) {
  const R = r / 255, G = g / 255, B = b / 255;
  const max = Math.max(R, G, B), min = Math.min(R, G, B);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h;
  if (max === R) h = (G - B) / d + (G < B ? 6 : 0);
  else if (max === G) h = (B - R) / d + 2;
  else h = (R - G) / d + 4;
  return [h / 6, s, l];
}

function hslCss(h, s, l) {
  const hue = (((h % 1) + 1) % 1) * 360;
  const sat = Math.min(1, Math.max(0, s)) * 100;
  return `hsl(${hue.toFixed(1)} ${sat.toFixed(1)}% ${(l * 100).toFixed(1)}%)`;
}

// Five fluid colours from one colour's hue and saturation.
export function fluidPalette(hex) {
  const [h, s] = rgbToHsl(hexToRgb(isColor(hex) ? hex : '#bb86fc'));
  return [
    hslCss(h, s * 1.1 + 0.1, 0.6),
    hslCss(h + 0.03, s, 0.42),
    hslCss(h, s * 0.45, 0.7),
    hslCss(h - 0.025, s * 0.85, 0.76),
    hslCss(h + 0.015, s, 0.52),
  ];
}

// The fluid's colours for the settings: "theme" takes a gradient or pool ink's colours, else the
// accent's palette; an own colour its palette; "" (from the track) the accent's palette here.
export function fluidColors(visual, theme = {}, inks = {}) {
  if (visual.color === 'theme') {
    const ink = inks[theme.ink];
    if (ink && (ink.kind === 'grad' || ink.kind === 'pool')) return [...ink.colors];
    return fluidPalette(theme.accent ?? '#bb86fc');
  }
  if (isColor(visual.color)) return fluidPalette(visual.color);
  return fluidPalette(theme.accent ?? '#bb86fc');
}
