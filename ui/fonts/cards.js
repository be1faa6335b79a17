// A font card and the parts it shares with the detail view and the surprise panel: the sample,
// the heart and the actions (install, remove, the author's site).

import { el } from '../lib/icons.js';
import { zvI18n } from '../lib/i18n.js';
import { sampleText } from './logic/samples.js';
import { isLinkOnly } from './logic/catalog.js';
import { cardAction, metaLine, previewImage, tagsLine, weightRange, safePage } from './logic/cards.js';
import { useFace } from './faces.js';
import { S, hooks } from './state.js';

const MODE_WEIGHT = { title: 700, sub: 500, num: 600 };

export function sample(font, { text = S.text, mode = S.mode, prefix = 'ZVF_', cls = '' } = {}) {
  if (isLinkOnly(font)) return linkSample(font);
  const node = el('div', { class: `zvf-sample zvf-mode-${mode} ${cls}`, 'data-no-i18n': true,
    text: sampleText(font, { text, mode, lang: zvI18n.lang }) });
  if (weightRange(font)) node.style.fontWeight = String(MODE_WEIGHT[mode] ?? 700);
  useFace(node, font, prefix);
  return node;
}

// A link-only font's picture, drawn as a mask in the text colour, or "образца нет".
export function linkSample(font) {
  const img = previewImage(font);
  if (!img) return el('div', { class: 'zvf-sample zvf-nosample', text: 'образца нет' });
  const pic = el('div', { class: 'zvf-pic', role: 'img', 'aria-label': font.name });
  pic.style.setProperty('--zvf-mask', `url("${img.src}")`);
  pic.style.aspectRatio = String(img.aspect);
  return el('div', { class: 'zvf-sample zvf-linksample' }, pic, el('span', { class: 'zvf-pic-note', text: 'образец' }));
}

export function heart(font) {
  const on = S.state.favs.includes(font.id);
  return el('button', { type: 'button', class: `zvf-heart${on ? ' on' : ''}`, dataset: { fav: font.id },
    title: on ? 'Убрать из избранного' : 'В избранное', 'aria-pressed': on ? 'true' : 'false',
    onclick: (e) => {
      e.stopPropagation();
      hooks.toggleFav(font);
    } }, el('span', { text: on ? '♥' : '♡' }));
}

// The actions of a font, in a box that is redrawn when its install state changes.
export function actions(font, { detail = false } = {}) {
  const box = el('div', { class: 'zvf-actions', dataset: { actions: font.id } });
  fillActions(box, font, detail);
  return box;
}

function fillActions(box, font, detail) {
  const a = cardAction(font, S.state, S.busy.get(font.id) ?? null);
  const stop = (fn) => (e) => {
    e.stopPropagation();
    fn();
  };
  const items = [];
  if (a.kind === 'link') {
    if (detail && font.needs_signup === true) items.push(el('span', { class: 'zvf-note', text: 'нужна регистрация' }));
    const url = safePage(font.page_url);
    items.push(el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvf-site', disabled: !url,
      title: 'Этот шрифт нельзя раздавать — скачайте его у автора', text: a.text,
      onclick: stop(() => hooks.openSite(font)) }));
  } else if (a.kind === 'busy') {
    items.push(el('button', { type: 'button', class: 'zv-btn zv-btn-primary zvf-install', disabled: true, text: a.text }));
  } else if (a.kind === 'installed') {
    items.push(el('span', { class: 'zvf-done', text: a.text }),
      el('button', { type: 'button', class: 'zv-btn-link zvf-remove', text: 'Удалить', onclick: stop(() => hooks.remove(font)) }));
  } else if (a.kind === 'system') {
    items.push(el('span', { class: 'zvf-done', text: a.text }));
  } else {
    items.push(el('button', { type: 'button', class: 'zv-btn zv-btn-primary zvf-install', text: a.text,
      onclick: stop(() => hooks.install(font)) }));
  }
  box.replaceChildren(...items);
  box.dataset.kind = a.kind;
}

export function redrawActions(id) {
  const font = S.byId.get(id);
  if (!font) return;
  for (const box of document.querySelectorAll(`.zvf-actions[data-actions="${CSS.escape(id)}"]`)) {
    fillActions(box, font, box.closest('.zvf-detail') !== null);
  }
  for (const line of document.querySelectorAll(`.zvf-card[data-id="${CSS.escape(id)}"] .zvf-tags`)) {
    line.replaceWith(tagsNode(font));
  }
}

export function redrawHearts() {
  for (const b of document.querySelectorAll('.zvf-heart[data-fav]')) {
    const font = S.byId.get(b.dataset.fav);
    if (font) b.replaceWith(heart(font));
  }
}

// Each item its own element, so that the page's translation finds each label.
export function tagsNode(font) {
  const items = tagsLine(font, S.state, S.catalog.tagNames);
  return el('div', { class: 'zvf-tags' }, ...items.flatMap((t, i) => [i ? ' · ' : null, el('span', { text: t })]));
}

export function card(font) {
  const node = el('article', { class: 'zvf-card', dataset: { id: font.id }, tabindex: '0' },
    el('div', { class: 'zvf-card-top' },
      el('div', { class: 'zvf-card-names' },
        el('div', { class: 'zvf-name', 'data-no-i18n': true, text: font.name }),
        el('div', { class: 'zvf-meta', text: metaLine(font) })),
      heart(font)),
    sample(font),
    tagsNode(font),
    actions(font));
  node.addEventListener('click', () => hooks.openDetail(font));
  node.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && e.target === node) hooks.openDetail(font);
  });
  return node;
}

