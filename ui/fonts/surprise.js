// "Удиви меня": a panel over the body that deals out unusual fonts one by one, three preloaded,
// with a history to go back through. Space or → next, ← previous, Escape closes.

import { el } from '../lib/icons.js';
import { zvI18n } from '../lib/i18n.js';
import { zvUsage } from '../lib/usage.js';
import { CATEGORY_LABELS, fontTags, strength, tagLabel } from './logic/catalog.js';
import { surprisePool, chooseSurprise } from './logic/surprise.js';
import { sampleText } from './logic/samples.js';
import { fitSize } from './logic/queries.js';
import { previewFamily } from './logic/previews.js';
import { actions, heart } from './cards.js';
import { loadNow, faceLoaded, faceFailed } from './faces.js';
import { S, dom, hooks, save } from './state.js';

const ALPHA_RU = 'Аа Бб Вв Гг Дд Жж Зз Ии Яя · 0123456789 · !?&';
const ALPHA_EN = 'Aa Bb Cc Dd Ee Gg Kk Rr Ss · 0123456789 · !?&';

const sp = { open: false, pool: [], ahead: [], history: [], at: -1, recent: [], token: 0, panel: null, stage: null };

function pool() {
  return surprisePool(S.catalog.families, { fromList: S.supFlt, list: S.list, filters: S.filters });
}

function pick(avoid = []) {
  const previous = sp.history[sp.at] ?? null;
  return chooseSurprise(sp.pool, { avoid: [...avoid, ...sp.ahead], recent: sp.recent, previous, filters: S.filters });
}

// Keeps up to three chosen fonts loading ahead (at most 12 attempts per refill).
function refill() {
  for (let tries = 0; sp.ahead.length < 3 && tries < 12; tries++) {
    const f = pick();
    if (!f || sp.ahead.includes(f) || faceFailed(f)) continue;
    sp.ahead.push(f);
    loadNow(f);
  }
}

function nextFromAhead() {
  const ready = sp.ahead.find((f) => faceLoaded(f));
  const f = ready ?? sp.ahead[0] ?? pick();
  sp.ahead = sp.ahead.filter((x) => x !== f);
  return f;
}

function waitFace(font, ms) {
  return Promise.race([loadNow(font), new Promise((r) => setTimeout(() => r(false), ms))]);
}

async function show(font, { fresh = true, attempt = 0 } = {}) {
  if (!font) {
    sp.stage.replaceChildren(el('p', { class: 'zvf-sup-empty', text: 'Таких шрифтов нет' }));
    return;
  }
  const token = ++sp.token;
  const waiting = setTimeout(() => {
    if (token === sp.token) sp.stage.classList.add('zvf-sup-wait');
  }, 350);
  const ok = await waitFace(font, 6000);
  clearTimeout(waiting);
  if (token !== sp.token || !sp.open) return;
  sp.stage.classList.remove('zvf-sup-wait');
  if (!ok && attempt < 3) return show(pick([font]), { fresh, attempt: attempt + 1 });
  if (fresh) {
    sp.history = sp.history.slice(0, sp.at + 1);
    sp.history.push(font);
    if (sp.history.length > 80) sp.history.shift();
    sp.at = sp.history.length - 1;
    sp.recent.push(font);
    if (sp.recent.length > 200) sp.recent.shift();
  }
  zvUsage('fonts_surprise', font.id);
  draw(font);
  refill();
}

function draw(font) {
  const kinds = fontTags(font).filter((t) => t !== 'cyrillic' && t !== font.category && tagLabel(t, S.catalog.tagNames))
    .sort((a, b) => strength(font, b) - strength(font, a)).slice(0, 4);
  const text = sampleText(font, { text: S.text, mode: S.mode === 'num' ? 'title' : S.mode, lang: zvI18n.lang });
  const letters = [...text];
  const delay = Math.min(30, 480 / Math.max(1, letters.length));
  const big = el('div', { class: 'zvf-sup-sample', 'data-no-i18n': true },
    ...letters.map((ch, i) => {
      const s = el('span', { class: 'zvf-sup-letter', text: ch });
      s.style.animationDelay = `${Math.round(i * delay)}ms`;
      return s;
    }));
  big.style.fontFamily = `"${previewFamily(font.id)}", var(--zv-font)`;
  const occ = (S.occasionsOf.get(font.id) ?? []).slice(0, 2);
  sp.stage.replaceChildren(
    el('div', { class: 'zvf-sup-kinds' }, el('span', { text: CATEGORY_LABELS[font.category] ?? '' }),
      ...kinds.map((t) => el('span', { text: tagLabel(t, S.catalog.tagNames) }))),
    big,
    el('div', { class: 'zvf-sup-alpha', 'data-no-i18n': true, text: font.cyrillic === true ? ALPHA_RU : ALPHA_EN, style: `font-family: "${previewFamily(font.id)}", var(--zv-font)` }),
    el('div', { class: 'zvf-sup-name', 'data-no-i18n': true, text: font.name }),
    el('div', { class: 'zvf-sup-meta' }, el('span', { text: font.cyrillic === true ? 'Кириллица' : 'Только латиница' }),
      ...occ.map((o) => el('span', { 'data-no-i18n': true,
        text: zvI18n.t('Подборка «{name}»', { name: zvI18n.lang === 'en' && typeof o.name_en === 'string' && o.name_en ? o.name_en : o.name }) }))),
    el('div', { class: 'zvf-sup-actions' }, heart(font),
      el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: 'Подробнее', onclick: () => hooks.openDetail(font) }),
      actions(font)));
  // Shrunk to fit when it overflows the panel.
  requestAnimationFrame(() => {
    const base = parseFloat(getComputedStyle(big).fontSize) || 88;
    const size = fitSize(base, sp.stage.clientWidth - 32, big.scrollWidth);
    if (size !== base) big.style.fontSize = `${size}px`;
  });
}

function next() {
  if (sp.at < sp.history.length - 1) {
    sp.at++;
    draw(sp.history[sp.at]);
    return;
  }
  show(nextFromAhead());
}

function previous() {
  if (sp.at <= 0) return;
  sp.at--;
  draw(sp.history[sp.at]);
}

function onKey(e) {
  if (!sp.open) return;
  const t = e.target;
  if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT' || t.isContentEditable)) return;
  if (e.key === ' ' || e.key === 'ArrowRight') {
    e.preventDefault();
    next();
  } else if (e.key === 'ArrowLeft') {
    e.preventDefault();
    previous();
  } else if (e.key === 'Escape') {
    e.preventDefault();
    closeSurprise();
  }
}

export function openSurprise() {
  if (sp.open) return;
  zvUsage('fonts_surprise_open');
  sp.open = true;
  sp.pool = pool();
  sp.ahead = [];
  sp.stage = el('div', { class: 'zvf-sup-stage' });
  const fromList = el('input', { type: 'checkbox', checked: S.supFlt });
  fromList.addEventListener('change', () => {
    S.supFlt = fromList.checked;
    save('sup_flt', S.supFlt);
    sp.pool = pool();
    sp.ahead = [];
    show(pick());
  });
  sp.panel = el('div', { class: 'zvf-sup', role: 'dialog', 'aria-label': 'Удиви меня' },
    el('div', { class: 'zvf-sup-bar' },
      el('b', { text: 'Удиви меня' }),
      el('label', { class: 'zvf-sup-switch' }, fromList, el('span', { text: 'Из текущего списка' })),
      el('span', { class: 'zvf-gap' }),
      el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: '←', 'aria-label': 'Назад', onclick: previous }),
      el('button', { type: 'button', class: 'zv-btn zv-btn-primary zvf-sup-next', text: 'Ещё', onclick: next }),
      el('button', { type: 'button', class: 'zvf-sup-close', 'aria-label': 'Закрыть', text: '×', onclick: closeSurprise })),
    sp.stage);
  dom.main.appendChild(sp.panel);
  document.addEventListener('keydown', onKey);
  refill();
  show(nextFromAhead());
}

export function closeSurprise() {
  if (!sp.open) return;
  sp.open = false;
  sp.token++;
  document.removeEventListener('keydown', onKey);
  sp.panel?.remove();
  sp.panel = null;
}
