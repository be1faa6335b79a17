// What a font card and the detail view show: the sample text (transliterated for a font without
// Cyrillic), the style lines of a family, and the pairing fonts, the same for a font every time.

import { isPlain } from './catalog.js';

const TRANSLIT = {
  а: 'a', б: 'b', в: 'v', г: 'g', д: 'd', е: 'e', ё: 'yo', ж: 'zh', з: 'z', и: 'i', й: 'y', к: 'k', л: 'l', м: 'm',
  н: 'n', о: 'o', п: 'p', р: 'r', с: 's', т: 't', у: 'u', ф: 'f', х: 'kh', ц: 'ts', ч: 'ch', ш: 'sh', щ: 'sch',
  ъ: '', ь: '', ы: 'y', э: 'e', ю: 'yu', я: 'ya',
};

const CYRILLIC = /[\u0400-\u04ff]/;
export const hasCyrillic = (text) => CYRILLIC.test(text);

// Letter by letter; an upper-case letter gives its transliteration with the first letter upper-case.
// `search` writes х as h and ё as e, as the search does.
export function transliterate(text, { search = false } = {}) {
  let out = '';
  for (const ch of text) {
    const lower = ch.toLowerCase();
    let t = TRANSLIT[lower];
    if (t === undefined) {
      out += ch;
      continue;
    }
    if (search && lower === 'х') t = 'h';
    if (search && lower === 'ё') t = 'e';
    out += ch !== lower && t ? t[0].toUpperCase() + t.slice(1) : t;
  }
  return out;
}

export const DEFAULT_SAMPLE = { ru: 'Главная мысль ролика', en: 'The main idea of your video' };
export const NUMBERS_SAMPLE = '0123456789 · 14:30 · +250%';

// The sample a card shows for `font` in `mode` ("title", "sub" or "num").
export function sampleText(font, { text = '', mode = 'title', lang = 'ru' } = {}) {
  if (mode === 'num') return NUMBERS_SAMPLE;
  const own = text.trim();
  const latinOnly = font.cyrillic !== true;
  if (!own) return latinOnly ? DEFAULT_SAMPLE.en : DEFAULT_SAMPLE[lang] ?? DEFAULT_SAMPLE.ru;
  return latinOnly && hasCyrillic(own) ? transliterate(own) : own;
}

const WEIGHT_NAMES = ['Thin', 'ExtraLight', 'Light', 'Regular', 'Medium', 'SemiBold', 'Bold', 'ExtraBold', 'Black'];

export function weightName(weight) {
  const i = Math.min(8, Math.max(0, Math.round(weight / 100) - 1));
  return WEIGHT_NAMES[i];
}

const weightOf = (file) => (Number.isInteger(file?.weight) ? file.weight : 400);

// The detail view's style lines, {weight, italic, name}: a variable font every hundred within its
// weight range (400 when none falls in it), upright then italic as it has such files; any other
// font its files, upright first, then by weight.
export function styleLines(font) {
  const files = Array.isArray(font.files) ? font.files.filter((f) => f && typeof f === 'object') : [];
  const line = (weight, italic) => ({ weight, italic, name: weightName(weight) + (italic ? ' Italic' : '') });
  const range = Array.isArray(font.axes?.wght) ? font.axes.wght : null;
  if (range && range.length >= 2 && range.every((n) => typeof n === 'number' && Number.isFinite(n))) {
    const [lo, hi] = range;
    let weights = [];
    for (let w = 100; w <= 900; w += 100) if (w >= lo && w <= hi) weights.push(w);
    if (!weights.length) weights = [400];
    const upright = files.length === 0 || files.some((f) => f.italic !== true);
    const italic = files.some((f) => f.italic === true);
    return [...(upright ? weights.map((w) => line(w, false)) : []), ...(italic ? weights.map((w) => line(w, true)) : [])];
  }
  return files
    .map((f) => line(weightOf(f), f.italic === true))
    .sort((a, b) => Number(a.italic) - Number(b.italic) || a.weight - b.weight);
}

// 32-bit FNV-1a over the character codes.
export function fnv1a(text) {
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h >>> 0;
}

const firstWord = (name) => String(name ?? '').trim().split(/\s+/)[0].toLowerCase();
const popularity = (f) => (typeof f.popularity === 'number' ? f.popularity : 0);

// Three pairing fonts for `font` from `families` (the catalogue's `pairs` when it names three
// known others).
export function pairingFonts(font, families) {
  const byId = new Map(families.map((f) => [f.id, f]));
  const listed = (Array.isArray(font.pairs) ? font.pairs : []).filter((id) => id !== font.id && byId.has(id));
  if (listed.length >= 3) return listed.slice(0, 3).map((id) => byId.get(id));

  const own = firstWord(font.name);
  const candidates = families.filter((f) => f.id !== font.id && isPlain(f) && (f.category === 'sans' || f.category === 'serif') &&
    Array.isArray(f.files) && f.files.length >= 2 && (font.cyrillic !== true || f.cyrillic === true) && firstWord(f.name) !== own);
  const byPopularity = (a, b) => popularity(b) - popularity(a);
  const pools = {
    sans: candidates.filter((f) => f.category === 'sans').sort(byPopularity).slice(0, 14),
    serif: candidates.filter((f) => f.category === 'serif').sort(byPopularity).slice(0, 10),
  };
  let wanted = ['sans', 'sans', 'serif'];
  if (isPlain(font) && font.category === 'serif') wanted = ['sans', 'sans', 'sans'];
  else if (isPlain(font) && font.category === 'sans') wanted = ['serif', 'serif', 'sans'];

  const chosen = [];
  let seed = fnv1a(String(font.id));
  for (const kind of wanted) {
    if (chosen.length >= 3) break;
    let pool = pools[kind].filter((f) => !chosen.includes(f));
    if (!pool.length) pool = pools[kind === 'sans' ? 'serif' : 'sans'].filter((f) => !chosen.includes(f));
    if (!pool.length) continue;
    chosen.push(pool[seed % Math.min(pool.length, 8)]);
    seed = Math.imul((seed ^ 2654435769) >>> 0, 2654435761) >>> 0;
  }
  return chosen;
}
