// Colour theme logic without the DOM: reading the stored record and computing the CSS variables.
// The page side (theme.js) applies what this module computes.

export const INKS = Object.freeze({
  pink: { kind: 'solid', name: 'Розовый', colors: ['#ff8cc6'] },
  gold: { kind: 'solid', name: 'Золотой', colors: ['#ffd58a'] },
  mint: { kind: 'solid', name: 'Мятный', colors: ['#8affc8'] },
  sky: { kind: 'solid', name: 'Небесный', colors: ['#8fd3ff'] },
  'g-candy': { kind: 'grad', name: 'Конфета', colors: ['#ff8cc6', '#c79bff'] },
  'g-sunset': { kind: 'grad', name: 'Закат', colors: ['#ffc070', '#ff7aa8'] },
  'g-ocean': { kind: 'grad', name: 'Океан', colors: ['#7ff0ff', '#8c9cff'] },
  'g-lime': { kind: 'grad', name: 'Лайм', colors: ['#d8ff7a', '#6ff0c4'] },
  'p-rose': { kind: 'pool', name: 'Розы', colors: ['#ff8cc6', '#ff6fa8', '#ffb3d9', '#e08cff'] },
  'p-violet': { kind: 'pool', name: 'Сирень', colors: ['#c79bff', '#9d8bff', '#e7a6ff', '#8fb3ff'] },
  'p-fire': { kind: 'pool', name: 'Пламя', colors: ['#ffc070', '#ff7a6b', '#ffe07a', '#ff6f91'] },
  'p-aurora': { kind: 'pool', name: 'Сияние', colors: ['#7affc8', '#7ad8ff', '#a98cff', '#7affef'] },
});

export const DEFAULT_ACCENT_RGB = Object.freeze([187, 134, 252]);
// Grey levels below this share of white are backgrounds and borders, the rest text and icons.
export const DARK_LIMIT = 0.36;
export const POOL_SPOTS = Object.freeze([
  [30, 32], [52, 28], [70, 40], [38, 55], [62, 62], [28, 72], [48, 46], [74, 70], [56, 78],
]);

const COLOR = /^#[0-9a-fA-F]{6}$/;

export function isColor(v) {
  return typeof v === 'string' && COLOR.test(v);
}

export function hexToRgb(hex) {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

// A strength in (0, 1]; the old stored value true reads as 0.5; anything else is "off" (null).
export function readStrength(v) {
  if (v === true) return 0.5;
  if (typeof v === 'number' && Number.isFinite(v) && v > 0 && v <= 1) return v;
  return null;
}

// The stored record (JSON text or an object) in its clean form: only valid fields are kept.
// A missing or unreadable record is the empty theme.
export function readTheme(stored) {
  let raw = stored;
  if (typeof stored === 'string') {
    try {
      raw = JSON.parse(stored);
    } catch {
      return {};
    }
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return {};
  const theme = {};
  for (const key of ['accent', 'text', 'bg', 'icon']) {
    if (isColor(raw[key])) theme[key] = raw[key].toLowerCase();
  }
  if (typeof raw.preset === 'string') theme.preset = raw.preset;
  if (typeof raw.ink === 'string' && Object.hasOwn(INKS, raw.ink)) theme.ink = raw.ink;
  for (const key of ['noise', 'glow', 'noiseK', 'glowK']) {
    const k = readStrength(raw[key]);
    if (k !== null) theme[key] = k;
  }
  return theme;
}

// "--g-1f1f1f" for the level 0x1f.
export function greyName(v) {
  const h = v.toString(16).padStart(2, '0');
  return `--g-${h}${h}${h}`;
}

export function rgbToHsl([r, g, b]) {
  const rn = r / 255;
  const gn = g / 255;
  const bn = b / 255;
  const max = Math.max(rn, gn, bn);
  const min = Math.min(rn, gn, bn);
  const l = (max + min) / 2;
  let h = 0;
  let s = 0;
  if (max !== min) {
    const d = max - min;
    s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max === rn) h = (gn - bn) / d + (gn < bn ? 6 : 0);
    else if (max === gn) h = (bn - rn) / d + 2;
    else h = (rn - gn) / d + 4;
    h *= 60;
  }
  return [h, s, l];
}

const isDark = (v) => v / 255 < DARK_LIMIT;

// Everything the page needs to apply a theme: the CSS variables, the root classes and the layers.
export function computeTheme(input) {
  const theme = readTheme(input);
  const vars = {};
  const ink = theme.ink ? { key: theme.ink, ...INKS[theme.ink] } : null;

  if (theme.accent) {
    const [r, g, b] = hexToRgb(theme.accent);
    vars['--zv-accent'] = theme.accent;
    vars['--sp-accent'] = theme.accent;
    vars['--sp-accent-rgb'] = `${r} ${g} ${b}`;
  }

  const text = theme.text ?? (ink && ink.kind === 'solid' ? ink.colors[0] : null);
  if (text) {
    const [r, g, b] = hexToRgb(text);
    vars['--sp-hi'] = `${r} ${g} ${b}`;
    for (let v = 0; v < 256; v++) {
      if (isDark(v)) continue;
      const k = v / 255;
      vars[greyName(v)] = `rgb(${Math.round(r * k)}, ${Math.round(g * k)}, ${Math.round(b * k)})`;
    }
  }

  if (theme.bg) {
    const [h, s] = rgbToHsl(hexToRgb(theme.bg));
    const sat = Math.min(s, 0.75) * 0.6;
    for (let v = 0; v < 256; v++) {
      if (!isDark(v)) continue;
      const l = v / 255;
      vars[greyName(v)] = `hsl(${h.toFixed(1)}, ${(sat * 100).toFixed(1)}%, ${((l * 1.06 + 0.012) * 100).toFixed(2)}%)`;
    }
  } else if (ink && ink.kind !== 'solid') {
    // The multiply layer darkens by the ink's colour; dividing by it gives the old panels back.
    const rgbs = ink.colors.map(hexToRgb);
    const avg = [0, 1, 2].map((c) => rgbs.reduce((sum, rgb) => sum + rgb[c], 0) / rgbs.length);
    for (let v = 0; v < 256; v++) {
      if (!isDark(v)) continue;
      const [r, g, b] = avg.map((a) => Math.min(255, Math.round((v * 255) / Math.max(a, 1))));
      vars[greyName(v)] = `rgb(${r}, ${g}, ${b})`;
    }
  }

  if (theme.icon) vars['--sp-icon'] = theme.icon;

  return {
    theme,
    vars,
    classes: { 'zv-th-icon': Boolean(theme.icon), 'zv-th-on': Object.keys(vars).length > 0 },
    glow: theme.glow ?? 0,
    noise: theme.noise ?? 0,
    layer: ink && ink.kind !== 'solid' ? inkLayer(ink) : null,
  };
}

// The CSS background of the multiplied ink layer, and its drift period in seconds.
export function inkLayer(ink) {
  const [a, b] = ink.colors;
  if (ink.kind === 'grad') {
    return { background: `linear-gradient(115deg, ${b} 0%, ${a} 30%, ${b} 70%, ${a} 100%)`, period: 60 };
  }
  const n = ink.colors.length;
  const spots = POOL_SPOTS.map(([x, y], i) => {
    const c = ink.colors[1 + (i % (n - 1))];
    return `radial-gradient(circle at ${x}% ${y}%, ${c} 0%, transparent 13%)`;
  });
  return { background: `${spots.join(', ')}, ${a}`, period: 30 };
}

export function accentRgb(input) {
  const theme = readTheme(input);
  return theme.accent ? hexToRgb(theme.accent) : [...DEFAULT_ACCENT_RGB];
}
