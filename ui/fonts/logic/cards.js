// What a font card, the detail view and the suggestions say: the style line, the tags line, the
// action a card offers, the sample picture of a link-only font, the similar fonts, the occasion
// samples, the licence line, the detail view's kinds and the suggestion groups.

import { norm } from '../../lib/zv-text.js';
import { plural } from '../../lib/plural.js';
import {
  CATEGORY_LABELS, FIXED_FILTERS, UNUSUAL, USE_BADGES, fontTags, hasTag, isLinkOnly, strength, tagLabel, useStatus,
} from './catalog.js';
import { matchAll, queryWords } from './search.js';
import { transliterate } from './samples.js';

const popularity = (f) => (typeof f.popularity === 'number' ? f.popularity : 0);
const fileCount = (f) => (Array.isArray(f.files) ? f.files.length : 0);

export function weightRange(font) {
  const r = font?.axes?.wght;
  return Array.isArray(r) && r.length >= 2 && r.every((n) => typeof n === 'number' && Number.isFinite(n)) ? r : null;
}

export function categoryLabel(font) {
  return CATEGORY_LABELS[font.category] ?? '';
}

// "{category} · 3 начертания", "{category} · вес 300–700" or "{category} · скачивается у автора".
export function metaLine(font) {
  const cat = categoryLabel(font);
  const range = weightRange(font);
  let rest;
  if (isLinkOnly(font)) rest = 'скачивается у автора';
  else if (range) rest = `вес ${range[0]}–${range[1]}`;
  else {
    const n = fileCount(font);
    rest = `${n} ${plural(n, ['начертание', 'начертания', 'начертаний'])}`;
  }
  return cat ? `${cat} · ${rest}` : rest;
}

// state: {installed: {id: …}, system: [id]}.
export function isInstalled(font, state) {
  return Boolean(state?.installed && typeof state.installed === 'object' && Object.hasOwn(state.installed, font.id));
}

export function inSystem(font, state) {
  return Array.isArray(state?.system) && state.system.includes(font.id);
}

// At most four items for the line under a card's sample.
export function tagsLine(font, state, tagNames = {}) {
  if (isInstalled(font, state) || inSystem(font, state)) return ['В DaVinci: Text+ → Font'];
  const latin = font.cyrillic === true ? 'Кириллица' : 'Только латиница';
  if (isLinkOnly(font)) {
    return [USE_BADGES[useStatus(font)], ...(font.needs_signup === true ? ['нужна регистрация'] : []), latin];
  }
  const out = [];
  if (font.cyrillic === true) out.push('Кириллица');
  const unusual = fontTags(font).filter((t) => UNUSUAL.has(t) && strength(font, t) >= 0.5 && tagLabel(t, tagNames))
    .sort((a, b) => strength(font, b) - strength(font, a) || tagLabel(a, tagNames).localeCompare(tagLabel(b, tagNames), 'ru'))
    .slice(0, 2);
  out.push(...unusual.map((t) => tagLabel(t, tagNames)));
  const tags = fontTags(font);
  if (tags.includes('trend')) out.push('Тренд в рилсах');
  if (tags.includes('titles')) out.push('Для заголовков');
  if (tags.includes('condensed')) out.push('Узкий');
  if (font.cyrillic !== true) out.push('Только латиница');
  return out.slice(0, 4);
}

// {kind: "link" | "busy" | "installed" | "system" | "install", text}; busy: {done, total} or null.
export function cardAction(font, state, busy) {
  if (isLinkOnly(font)) return { kind: 'link', text: 'На сайте автора' };
  if (busy) {
    const text = busy.total > 1 && busy.done < busy.total ? `Скачиваю ${busy.done} из ${busy.total}` : 'Ставлю…';
    return { kind: 'busy', text };
  }
  if (isInstalled(font, state)) return { kind: 'installed', text: 'Установлено' };
  if (inSystem(font, state)) return { kind: 'system', text: 'Уже есть в системе' };
  return { kind: 'install', text: 'Установить' };
}

// A page of the author's site or a licence text is opened only over https.
export function safePage(url) {
  return typeof url === 'string' && url.startsWith('https://') ? url : null;
}

const PREVIEW_IMG = /^assets\/fonts_previews\/[A-Za-z0-9_-]+\.png$/i;

// The sample picture of a link-only font, {src, aspect}, or null when its path is not of the form
// assets/fonts_previews/<name>.png.
export function previewImage(font) {
  if (typeof font.preview_img !== 'string' || !PREVIEW_IMG.test(font.preview_img)) return null;
  const wh = Array.isArray(font.preview_wh) && font.preview_wh.length >= 2 &&
    font.preview_wh.every((n) => typeof n === 'number' && n > 0) ? font.preview_wh : [4, 1];
  return { src: '/' + font.preview_img, aspect: wh[0] / wh[1] };
}

export function licenceLine(font) {
  if (typeof font.license === 'string' && /ofl/i.test(font.license)) return 'OFL — можно в коммерческих роликах';
  return typeof font.license === 'string' && font.license ? font.license : '—';
}

export function sourceLine(font) {
  if (font.source === 'google') return 'Google Fonts';
  return typeof font.source === 'string' && font.source ? font.source : '—';
}

// Up to 8 similar fonts: the catalogue's own list when it names known others, else by score.
export function similarFonts(font, families, n = 8) {
  const byId = new Map(families.map((f) => [f.id, f]));
  const listed = (Array.isArray(font.similar) ? font.similar : []).filter((id) => id !== font.id && byId.has(id));
  if (listed.length) return listed.slice(0, n).map((id) => byId.get(id));
  const own = new Set(fontTags(font));
  own.delete('cyrillic');
  own.delete('titles');
  const scored = [];
  for (const f of families) {
    if (f.id === font.id || (font.cyrillic === true && f.cyrillic !== true)) continue;
    let score = f.category === font.category && font.category ? 2 : 0;
    for (const tag of own) {
      if (!hasTag(f, tag)) continue;
      score += (UNUSUAL.has(tag) ? 2.5 : 1) * (0.5 + 0.5 * Math.min(strength(font, tag), strength(f, tag)));
    }
    if (score >= 3) scored.push({ f, score });
  }
  return scored.sort((a, b) => b.score - a.score || popularity(b.f) - popularity(a.f)).slice(0, n).map(({ f }) => f);
}

// The detail view's "Вид и подборки": the occasions that list the font, then its other tags.
export function detailKinds(font, occasionsOf, tagNames = {}) {
  const occ = occasionsOf.get(font.id) ?? [];
  const named = new Set(occ.flatMap((o) => [o.id, o.tag].filter(Boolean)));
  const tags = fontTags(font).filter((t) => t !== 'cyrillic' && t !== font.category && tagLabel(t, tagNames) &&
    strength(font, t) >= 0.4 && !named.has(t));
  return { occasions: occ, tags: [...new Set(tags)] };
}

// The first three installable fonts of an occasion with the text each shows: the occasion's name
// when it has at most 12 characters, else its first word; a Latin-only font shows its own name
// when the page is Russian and that word has at least three letters.
export function occasionSamples(occasion, byId, lang = 'ru') {
  const name = String(occasion.name);
  const word = [...name].length <= 12 ? name : name.trim().split(/\s+/)[0];
  return occasion.families.map((id) => byId.get(id)).filter((f) => f && !isLinkOnly(f)).slice(0, 3).map((f) => {
    let text = word;
    if (f.cyrillic !== true && /[\u0400-\u04ff]/.test(word)) {
      text = lang === 'ru' && [...word].length >= 3 ? f.name : transliterate(word);
    }
    return { font: f, text };
  });
}

// The sidebar sample of an occasion: "Аа" in its first installable font ("Aa" for a Latin-only one).
export function occasionMark(occasion, byId) {
  const f = occasion.families.map((id) => byId.get(id)).find((x) => x && !isLinkOnly(x)) ?? null;
  return { font: f, text: f && f.cyrillic !== true ? 'Aa' : 'Аа' };
}

// The suggestion groups for the text of the box.
// s: the search (buildSearch), chips: the extra kinds, recent: stored queries, opened: occ_n.
export function suggestions(s, text, { chips = [], recent = [], opened = {}, occasionsByUse } = {}) {
  const t = String(text ?? '').trim();
  if (!t) {
    const groups = [];
    if (recent.length) groups.push({ title: 'Недавние', items: recent.map((q) => ({ type: 'query', q, label: q })) });
    if (s.occasions.length) {
      groups.push({ title: 'Под случай', items: occasionsByUse(s.occasions, opened, 6).map((o) => ({ type: 'occ', id: o.id, label: o.name })) });
    } else if (chips.length) {
      groups.push({ title: 'Попробуйте', items: chips.slice(0, 5).map((c) => ({ type: 'kind', key: c.key, label: c.label, count: c.count })) });
    }
    return groups;
  }
  const groups = [{ title: '', items: [{ type: 'query', q: t, label: `Искать «${t}»` }] }];
  const words = queryWords(t);
  if (words.length) {
    const occ = [...matchAll(s.occ, words)].sort((a, b) => b[1] - a[1]).slice(0, 4)
      .map(([id]) => s.occasions.find((o) => o.id === id)).filter(Boolean);
    if (occ.length) groups.push({ title: 'Подборки', items: occ.map((o) => ({ type: 'occ', id: o.id, label: o.name })) });
    const kindLabel = new Map([...FIXED_FILTERS.map(([key, chip]) => [key, chip]), ...chips.map((c) => [c.key, c.label])]);
    const kinds = [...matchAll(s.kinds, words)].filter(([, sc]) => sc >= 1.8 * words.length).sort((a, b) => b[1] - a[1]).slice(0, 3);
    if (kinds.length) {
      groups.push({ title: 'Вид шрифта', items: kinds.map(([key]) => ({ type: 'kind', key, label: kindLabel.get(key) ?? key, note: 'фильтр' })) });
    }
  }
  if ([...t].length >= 2) {
    const q = norm(t).trim();
    const tr = norm(transliterate(t, { search: true })).trim();
    const fonts = [];
    for (const f of s.families) {
      const n = norm(f.name).trim();
      let score = 0;
      if (n.startsWith(q)) score = 2;
      else if (n.split(/\s+/).some((w) => w.startsWith(q))) score = 1;
      else if ([...tr].length >= 3 && tr !== q && n.startsWith(tr)) score = 0.8;
      if (score) fonts.push({ f, score });
    }
    fonts.sort((a, b) => b.score - a.score || popularity(b.f) - popularity(a.f));
    if (fonts.length) groups.push({ title: 'Шрифты', items: fonts.slice(0, 5).map(({ f }) => ({ type: 'font', id: f.id, label: f.name })) });
  }
  return groups;
}
