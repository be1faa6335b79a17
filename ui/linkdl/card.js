// The probe area of the link download page: the placeholder while a link is probed, the failure
// with "Повторить", and the card of a probed link (quality, cut, file name, start).

import { el, icon } from '../lib/icons.js';
import { onDismiss } from '../lib/dismiss.js';
import { fileUrl } from '../lib/zv-shell.js';
import { S, dom, hooks, save } from './state.js';
import { shortLink, hostOf, isWebLink } from './logic/links.js';
import { offeredQualities, hasSound, qualityLabel, qualityText, expectedSize, recodeNote, qfavWord } from './logic/quality.js';
import { defaultName, extensionOf, MAX_NAME, safeName } from './logic/names.js';
import { isCut, cutShare } from './logic/cut.js';
import { formatSize, formatLength } from './logic/list.js';
import { zvUsage } from '../lib/usage.js';

const noI18n = { 'data-no-i18n': true };

/** A local picture path as a page address; anything else shows no picture. */
export function pictureUrl(path) {
  return typeof path === 'string' && path.startsWith('/') ? fileUrl(path) : '';
}

export function picture(path, cls) {
  const url = pictureUrl(path);
  const img = el('div', { class: cls });
  if (url) {
    const i = el('img', { src: url, alt: '', loading: 'lazy', draggable: 'false' });
    i.addEventListener('error', () => i.remove());
    img.appendChild(i);
  }
  return img;
}

// ---- the selection ------------------------------------------------------------------------------

export function currentCut() {
  const p = S.probe.rec;
  const len = Number(p?.duration) || 0;
  return isCut(S.sel.from, S.sel.to, len) ? { from: S.sel.from, to: S.sel.to } : null;
}

export function cutShareNow() {
  const c = currentCut();
  return c ? cutShare(c.from, c.to, Number(S.probe.rec?.duration) || 0) : 1;
}

export function defaultNow() {
  return defaultName(S.probe.rec, S.nmode, currentCut());
}

/** The default name follows the card unless the user typed one of their own. */
export function refreshName() {
  if (!S.sel.named) S.sel.name = defaultNow();
  if (dom.nameInput && document.activeElement !== dom.nameInput) dom.nameInput.value = S.sel.name;
  if (dom.nameExt) dom.nameExt.textContent = extensionOf(S.probe.rec, S.sel.q);
}

// ---- the parts ----------------------------------------------------------------------------------

function idleArea() {
  if (S.items.size) return [];
  return [el('div', { class: 'zvd-hero' },
    el('div', { class: 'zvd-hero-icon' }, icon('linkdl', 30)),
    el('h3', { text: 'Видео и звук по ссылке' }),
    el('p', { text: 'YouTube, TikTok, Instagram, VK и ещё сотни сайтов — в формате, который открывает DaVinci' }))];
}

function waitCard() {
  const t = S.state.tools;
  const card = el('div', { class: 'zvd-card zvd-wait', 'aria-busy': 'true' },
    el('div', { class: 'zvd-thumb zvd-shimmer' }),
    el('div', { class: 'zvd-info' },
      el('div', { class: 'zvd-line zvd-shimmer' }), el('div', { class: 'zvd-line zvd-line-short zvd-shimmer' }),
      el('div', { class: 'zvd-short', ...noI18n, text: shortLink(S.probe.link) })));
  if (t.installing) {
    const pct = Math.round((Number(t.pct) || 0) * 100);
    card.querySelector('.zvd-info').append(el('div', { class: 'zvd-tools', title: 'Только в первый раз' },
      el('span', { text: `Готовлю загрузчик… ${pct}%` }),
      el('div', { class: 'zvd-tools-bar' }, el('i', { style: `width:${pct}%` }))));
  }
  return card;
}

function errCard() {
  return el('div', { class: 'zvd-card zvd-err', role: 'alert' },
    el('div', { class: 'zvd-err-icon' }, icon('error', 22)),
    el('div', { class: 'zvd-info' },
      el('p', { class: 'zvd-err-text', text: S.probe.text }),
      el('div', { class: 'zvd-short', ...noI18n, text: shortLink(S.probe.link) })),
    el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvd-retry', text: 'Повторить', onclick: () => hooks.probe(S.probe.link, { force: true }) }));
}

function sizeText(value) {
  const size = expectedSize(S.probe.rec, value, cutShareNow());
  return size ? formatSize(size) : '';
}

function cardShell(p) {
  const len = Number(p.duration) || 0;
  dom.cardInfo = el('div', { class: 'zvd-info' });
  dom.cardActions = el('div', { class: 'zvd-actions' });
  dom.cardNotes = el('div', { class: 'zvd-notes' });
  dom.nameRow = el('div', { class: 'zvd-name-row' });
  dom.cutHost = el('div', { class: 'zvd-cut-host' });
  const thumb = picture(p.thumb, 'zvd-thumb');
  if (len > 0) thumb.appendChild(el('span', { class: 'zvd-len', text: formatLength(len) }));
  dom.card = el('div', { class: 'zvd-card zvd-ready', dataset: { key: p.key } },
    el('div', { class: 'zvd-card-top' }, thumb, el('div', { class: 'zvd-card-side' }, dom.cardInfo, dom.cardActions)),
    dom.cardNotes, dom.nameRow, dom.cutHost);
  return dom.card;
}

function fillInfo(p) {
  const site = p.site || hostOf(p.url);
  const page = isWebLink(p.webpage_url) ? p.webpage_url : isWebLink(p.url) ? p.url : '';
  const title = p.title ? el('h3', { class: 'zvd-title', ...noI18n, text: p.title }) : el('h3', { class: 'zvd-title', text: 'Без названия' });
  const meta = el('div', { class: 'zvd-meta' });
  if (p.channel) meta.append(el('span', { class: 'zvd-channel', ...noI18n, text: p.channel }));
  if (p.duration > 0) meta.append(el('span', { class: 'zvd-dur', text: formatLength(p.duration) }));
  dom.cardInfo.replaceChildren(
    el('button', { type: 'button', class: 'zvd-site', title: 'Открыть на сайте', ...noI18n, text: site,
      disabled: !page, onclick: () => hooks.openUrl(page) }),
    title, meta);
}

function fillActions(p) {
  const len = Number(p.duration) || 0;
  const cut = currentCut();
  const qb = el('button', { type: 'button', class: 'zvd-qbtn', 'aria-haspopup': 'menu', onclick: (e) => qualityMenu(e.currentTarget) },
    el('span', { class: 'zvd-qtext', text: qualityText(p, S.sel.q) }));
  const size = sizeText(S.sel.q);
  if (size) qb.appendChild(el('span', { class: 'zvd-qsize', text: size }));
  const items = [
    el('button', { type: 'button', class: 'zv-btn zv-btn-primary zvd-go', title: 'Скачать (Enter)', disabled: S.starting, onclick: () => hooks.start() },
      icon('linkdl', 16), el('span', { text: 'Скачать' })),
    qb,
  ];
  if (len > 2) {
    items.push(el('button', { type: 'button', class: `zvd-chip zvd-cut-btn${S.sel.cut ? ' active' : ''}`, title: 'Скачать только кусок ролика',
      'aria-pressed': S.sel.cut ? 'true' : 'false', text: 'Отрезок', onclick: () => hooks.toggleCut() }));
  }
  items.push(el('button', { type: 'button', class: `zvd-chip zvd-name-btn${S.sel.nameOpen ? ' active' : ''}`, title: 'Имя файла',
    'aria-pressed': S.sel.nameOpen ? 'true' : 'false', text: 'Имя', onclick: () => toggleName() }));
  items.push(el('span', { class: 'zvd-summary', text: cut ? `Отрезок ${formatLength(cut.to - cut.from)}` : 'Весь ролик' }));
  dom.cardActions.replaceChildren(...items);
}

function fillNotes(p) {
  const notes = [];
  const note = recodeNote(p, S.sel.q, cutShareNow());
  if (note) {
    notes.push(el('div', { class: 'zvd-note zvd-recode', title: 'У этого качества на сайте нет формата, который открывает DaVinci, — Studio переведёт файл сама' },
      icon('clock', 14), el('span', { text: note })));
  }
  if (S.state.engine === false) {
    notes.push(el('div', { class: 'zvd-note zvd-engine' }, icon('error', 14), el('span', { text: 'Для склейки нужен свежий движок' }),
      el('button', { type: 'button', class: 'zv-btn-link', text: 'Обновить', onclick: () => hooks.openModules() })));
  }
  dom.cardNotes.replaceChildren(...notes);
}

function fillName(p) {
  if (!S.sel.nameOpen) {
    dom.nameRow.replaceChildren();
    dom.nameInput = null;
    dom.nameExt = null;
    return;
  }
  const input = el('input', { class: 'zv-input zvd-name', type: 'text', maxlength: String(MAX_NAME), spellcheck: 'false',
    'aria-label': 'Имя файла', ...noI18n });
  input.value = S.sel.name;
  input.addEventListener('input', () => {
    const v = input.value.slice(0, MAX_NAME);
    S.sel.named = safeName(v) !== defaultNow();
    S.sel.name = v;
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      hooks.start();
    }
  });
  dom.nameInput = input;
  dom.nameExt = el('span', { class: 'zvd-ext', text: extensionOf(p, S.sel.q) });
  const mode = (m, label, title) => el('button', { type: 'button', class: `zvd-mode${S.nmode === m ? ' active' : ''}`, dataset: { mode: m },
    title, text: label, onclick: () => setNameMode(m) });
  dom.nameRow.replaceChildren(el('div', { class: 'zvd-name-field' }, input, dom.nameExt),
    el('div', { class: 'zvd-modes', role: 'group' },
      mode('title', 'Название', 'Имя файла — название ролика'),
      mode('link', 'Ссылка', 'Имя файла — ссылка на ролик (без https:// и меток)')));
}

function toggleName() {
  S.sel.nameOpen = !S.sel.nameOpen;
  refreshName();
  renderCardParts();
  if (S.sel.nameOpen) dom.nameInput?.focus();
}

function setNameMode(m) {
  if (S.nmode !== m) {
    S.nmode = m;
    save('nmode', m);
    zvUsage('linkdl_nmode', m);
  }
  S.sel.named = false;
  S.sel.name = defaultNow();
  renderCardParts();
  dom.nameInput?.focus();
  dom.nameInput?.select();
}

/** Redraws the card's parts that follow the selection, keeping its picture and the cut editor. */
export function renderCardParts() {
  const p = S.probe.rec;
  if (S.probe.phase !== 'card' || !p || !dom.card) return;
  refreshName();
  fillInfo(p);
  fillActions(p);
  fillNotes(p);
  fillName(p);
  dom.cutHost.hidden = !S.sel.cut;
}

/** Redraws the probe area for the probe's phase. */
export function renderProbe() {
  closeMenu();
  const ph = S.probe.phase;
  if (ph !== 'card') {
    dom.card = null;
    dom.nameInput = null;
  }
  if (ph === 'idle') dom.probe.replaceChildren(...idleArea());
  else if (ph === 'wait') dom.probe.replaceChildren(waitCard());
  else if (ph === 'err') dom.probe.replaceChildren(errCard());
  else {
    const p = S.probe.rec;
    if (!dom.card || dom.card.dataset.key !== p.key || !dom.probe.contains(dom.card)) dom.probe.replaceChildren(cardShell(p));
    renderCardParts();
  }
  hooks.renderField?.();
}

// ---- the quality menu ---------------------------------------------------------------------------

function closeMenu() {
  dom.menu?.shut?.();
}

function star(value, p) {
  const on = S.qfav === value;
  return el('button', { type: 'button', class: `zvd-star${on ? ' on' : ''}`, 'aria-pressed': on ? 'true' : 'false',
    title: on ? 'Убрать «по умолчанию»' : 'Ставить это качество по умолчанию', text: on ? '★' : '☆',
    onclick: (e) => {
      e.stopPropagation();
      S.qfav = on ? null : value;
      save('qfav', S.qfav);
      zvUsage('linkdl_qfav', qfavWord(S.qfav));
      closeMenu();
      hooks.applyDefault(p);
    } });
}

function menuLine(label, extra, value, chosen, p) {
  const b = el('div', { class: `zvd-mline${chosen ? ' chosen' : ''}`, role: 'menuitemradio', 'aria-checked': chosen ? 'true' : 'false', tabindex: '0',
    dataset: { q: String(value) } },
  el('span', { class: 'zvd-mlabel', text: label }), ...extra, el('span', { class: 'zvd-mtick', text: chosen ? '✓' : '' }));
  const pick = () => {
    closeMenu();
    hooks.chooseQuality(value);
  };
  b.addEventListener('click', pick);
  b.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      pick();
    }
  });
  b.appendChild(star(value, p));
  return b;
}

function qualityMenu(anchor) {
  if (dom.menu) {
    closeMenu();
    return;
  }
  const p = S.probe.rec;
  const offered = offeredQualities(p);
  const lines = [el('div', { class: 'zvd-mhead', text: 'Качество' })];
  if (offered.length) {
    const top = offered[0];
    const m = menuLine('Максимальное', [el('span', { class: 'zvd-mnote' }, el('span', { text: 'сейчас' }), ' ', el('span', { 'data-no-i18n': true, text: qualityLabel(top) })),
      el('span', { class: 'zvd-msize', text: sizeText(top.h) })], top.h, false, p);
    m.dataset.q = 'max';
    m.querySelector('.zvd-star').replaceWith(star('max', p));
    lines.push(m, el('div', { class: 'zvd-msep' }));
  }
  for (const q of offered) {
    const extra = [];
    if (q.fps >= 48) extra.push(el('span', { class: 'zvd-mnote', text: `${Math.round(q.fps)} к/с` }));
    if (q.recode) extra.push(el('span', { class: 'zvd-mnote zvd-mslow', text: 'дольше' }));
    extra.push(el('span', { class: 'zvd-msize', text: sizeText(q.h) }));
    lines.push(menuLine(qualityLabel(q), extra, q.h, S.sel.q === q.h, p));
  }
  if (hasSound(p)) {
    lines.push(el('div', { class: 'zvd-msep' }),
      menuLine('Только звук', [el('span', { class: 'zvd-msize', text: sizeText('audio') })], 'audio', S.sel.q === 'audio', p));
  }
  lines.push(el('div', { class: 'zvd-mfoot' }, el('span', { text: '★' }), el('span', { text: ' — качество по умолчанию для новых ссылок' })));
  const menu = el('div', { class: 'zvd-menu', role: 'menu', 'aria-label': 'Качество' }, ...lines);
  const r = anchor.getBoundingClientRect();
  const host = dom.root.getBoundingClientRect();
  menu.style.left = `${Math.max(8, r.left - host.left)}px`;
  menu.style.top = `${r.bottom - host.top + 6}px`;
  dom.root.appendChild(menu);
  const off = onDismiss(menu, (how) => {
    closeMenu();
    if (how === 'escape') anchor.focus();
  }, { keep: anchor });
  menu.shut = () => {
    menu.remove();
    off();
    if (dom.menu === menu) dom.menu = null;
  };
  dom.menu = menu;
  menu.querySelector('.chosen, .zvd-mline')?.focus();
}

export { closeMenu };
