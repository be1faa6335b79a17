// The download list of the link download page: the sidebar (filters, folder, tools), the head,
// the rows with their progress, actions and drag, and the row menu.

import { el, icon } from '../lib/icons.js';
import { onDismiss } from '../lib/dismiss.js';
import { attachDrag } from '../lib/zv-drag.js';
import { S, dom, hooks } from './state.js';
import { picture } from './card.js';
import { itemMessage } from './logic/errors.js';
import { isWebLink } from './logic/links.js';
import {
  isActive, isFailed, isDone, PLACE_TITLES, inPlace, shownItems, countText, progressText, levelTarget, addedText,
  qualityColumn, itemLength, formatLength, formatSize, baseName, throwsDrops,
} from './logic/list.js';

const noI18n = { 'data-no-i18n': true };
const TICK_MS = 3000;
export const doneAt = new Map(); // id -> when the page saw it finish (for the tick)
const levels = new Map(); // id -> shown level of the liquid bar
let springFrame = 0;
const dropsDue = new Set(); // ids whose next drawn bar throws drops

const reducedMotion = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
const now = () => Math.floor(Date.now() / 1000);

// ---- the sidebar --------------------------------------------------------------------------------

function sideItem(place, label, n, empty) {
  return el('button', { type: 'button', class: `zv-side-item${S.place === place ? ' active' : ''}`, dataset: { place },
    onclick: () => hooks.goPlace(place) },
  el('span', { class: 'zv-side-label', text: label }), el('span', { class: 'zv-side-count', text: n ? countText(n) : empty }));
}

function toolsLine() {
  const t = S.state.tools;
  if (t.installing) {
    const pct = Math.round((Number(t.pct) || 0) * 100);
    return el('div', { class: 'zvd-side-tools' }, el('span', { class: 'zvd-spin' }), el('span', { text: `Готовлю загрузчик… ${pct}%` }));
  }
  if (t.err && !t.ready) {
    return el('div', { class: 'zvd-side-tools zvd-bad' }, el('span', { text: 'Загрузчик не скачался' }),
      el('button', { type: 'button', class: 'zv-btn-link', text: 'Повторить', onclick: () => hooks.updateTools() }));
  }
  if (S.updating) return el('div', { class: 'zvd-side-tools' }, el('span', { class: 'zvd-spin' }), el('span', { text: 'Обновляю загрузчик…' }));
  return el('button', { type: 'button', class: 'zvd-side-link zvd-tools-update', text: 'Обновить загрузчик',
    title: t.ytdlp ? `Загрузчик ${t.ytdlp} — проверить, нет ли новее` : 'Обновить загрузчик', onclick: () => hooks.updateTools() });
}

export function renderSide() {
  const all = [...S.items.values()];
  const n = (place) => all.filter((i) => inPlace(i, place)).length;
  const failed = n('err');
  const dir = S.state.dir || '';
  const items = [
    el('h2', { class: 'zv-side-title', text: 'Загрузки' }),
    sideItem('all', 'Все', all.length, 'Пока пусто'),
    sideItem('video', 'Видео', n('video'), 'Пока нет'),
    sideItem('audio', 'Только звук', n('audio'), 'Пока нет'),
  ];
  if (failed) items.push(sideItem('err', 'Не скачалось', failed, 'Пока нет'));
  items.push(el('div', { class: 'zv-side-head', text: 'Папка' }));
  if (dir) {
    items.push(el('button', { type: 'button', class: 'zvd-folder', title: dir, 'data-no-i18n': true, onclick: () => hooks.openDir() },
      el('span', { class: 'zvd-folder-name', ...noI18n, text: baseName(dir.replace(/[/\\]+$/, '')) || dir }),
      el('span', { class: 'zvd-folder-path', ...noI18n, text: dir })));
  }
  items.push(el('button', { type: 'button', class: 'zvd-side-link zvd-set-dir', text: 'Изменить папку', onclick: () => hooks.chooseDir() }));
  items.push(toolsLine());
  if (S.state.engine === false) {
    items.push(el('div', { class: 'zvd-side-tools zvd-bad' }, el('span', { text: 'Нужен свежий движок' }),
      el('button', { type: 'button', class: 'zv-btn-link', text: 'Обновить', onclick: () => hooks.openModules() })));
  }
  items.push(el('p', { class: 'zvd-side-note', text: 'Права на ролики — у их авторов' }));
  dom.side.replaceChildren(...items);
}

// ---- rows ---------------------------------------------------------------------------------------

function numberCell(item, index) {
  if (isActive(item)) return el('span', { class: 'zvd-spin', 'aria-label': 'Идёт загрузка' });
  if (item.state === 'error') return el('span', { class: 'zvd-warn' }, icon('error', 16));
  const seen = doneAt.get(item.id);
  if (isDone(item) && seen && Date.now() - seen < TICK_MS) return el('span', { class: 'zvd-tick' }, icon('success', 16));
  return el('span', { text: String(index + 1) });
}

// The progress text, each part a text of its own (so each is translated on its own).
function progressLine(item) {
  const line = el('span', { class: 'zvd-progress' });
  progressText(item, S.state.tools.pct).split(' · ').forEach((part, i) => {
    if (i) line.append(' · ');
    line.append(el('span', { text: part }));
  });
  return line;
}

function subLine(item) {
  if (isActive(item)) {
    const q = item.audio_only ? 'Звук' : item.label || (item.quality ? `${item.quality}p` : 'Видео');
    return el('div', { class: 'zvd-row-sub' }, el('span', { text: q }), el('span', { class: 'zvd-dot', text: '·' }),
      progressLine(item));
  }
  if (isFailed(item)) return el('div', { class: 'zvd-row-sub zvd-row-err', text: itemMessage(item) });
  const parts = [item.channel, item.site].filter(Boolean);
  return el('div', { class: 'zvd-row-sub', ...noI18n, text: parts.join(' · ') });
}

function rowButtons(item) {
  const out = [];
  if (isActive(item)) out.push(el('button', { type: 'button', class: 'zvd-rbtn zvd-cancel', text: 'Отменить', onclick: () => hooks.cancel(item) }));
  else if (isDone(item)) out.push(el('button', { type: 'button', class: 'zvd-rbtn zvd-reveal', text: 'Показать в папке', onclick: () => hooks.reveal(item) }));
  else out.push(el('button', { type: 'button', class: 'zvd-rbtn zvd-retry-row', text: 'Повторить', onclick: () => hooks.retry(item) }));
  out.push(el('button', { type: 'button', class: 'zvd-rbtn zvd-more', text: 'Ещё', 'aria-haspopup': 'menu', onclick: (e) => rowMenu(item, e.currentTarget) }));
  return out;
}

function bar(item) {
  if (!isActive(item)) return null;
  const target = levelTarget(item, S.state.tools.pct);
  const shown = Math.max(levels.get(item.id) ?? 0, reducedMotion() ? target : Math.min(target, levels.get(item.id) ?? 0));
  levels.set(item.id, shown);
  const fill = el('i', { class: 'zvd-level', style: `width:${(shown * 100).toFixed(2)}%` });
  fill.dataset.target = String(target);
  kickSpring();
  const b = el('div', { class: `zvd-bar${reducedMotion() ? ' zvd-plain' : ''}` }, fill, el('b', { class: 'zvd-mark' }));
  if (dropsDue.delete(item.id) && !reducedMotion()) requestAnimationFrame(() => throwDrops(b, target));
  return b;
}

// A few drops thrown up from the level's edge.
function throwDrops(b, level) {
  if (!b.isConnected || typeof b.animate !== 'function') return;
  for (let i = 0; i < 4; i++) {
    const d = el('i', { class: 'zvd-drop', style: `left:${(level * 100).toFixed(1)}%` });
    b.appendChild(d);
    const dx = (Math.random() - 0.5) * 26;
    const up = 8 + Math.random() * 10;
    d.animate([{ transform: 'translate(0, 0)', opacity: 1 }, { transform: `translate(${dx}px, ${-up}px)`, opacity: 0.9, offset: 0.5 },
      { transform: `translate(${dx * 1.4}px, 4px)`, opacity: 0 }], { duration: 520 + i * 60, easing: 'ease-out' }).finished.finally(() => d.remove());
  }
}



// The level moves on a spring towards its target and never goes back.
function kickSpring() {
  if (springFrame) return;
  const step = () => {
    springFrame = 0;
    let moving = false;
    for (const fill of dom.list?.querySelectorAll('.zvd-level') ?? []) {
      const id = fill.closest('[data-id]')?.dataset.id;
      const target = Number(fill.dataset.target) || 0;
      const cur = levels.get(id) ?? 0;
      if (target <= cur + 0.0005) continue;
      const next = Math.min(target, cur + Math.max(0.002, (target - cur) * 0.12));
      levels.set(id, next);
      fill.style.width = `${(next * 100).toFixed(2)}%`;
      moving = true;
    }
    if (moving) springFrame = requestAnimationFrame(step);
  };
  springFrame = requestAnimationFrame(step);
}

function row(item, index) {
  const title = item.title || item.name || baseName(item.path) || item.url;
  const pic = picture(item.thumb, 'zvd-pic');
  const len = itemLength(item);
  if (len > 0 && !item.audio_only) pic.appendChild(el('span', { class: 'zvd-len', text: formatLength(len) }));
  if (item.audio_only) pic.appendChild(el('span', { class: 'zvd-note-sign', title: 'Только звук', text: '♪' }));
  const r = el('div', { class: `zvd-row zvd-${item.state || 'unknown'}`, role: 'row', dataset: { id: item.id, state: item.state } },
    el('div', { class: 'zvd-c-num' }, numberCell(item, index)),
    el('div', { class: 'zvd-c-title' }, pic,
      el('div', { class: 'zvd-row-text' }, el('div', { class: 'zvd-row-title', ...noI18n, text: title }), subLine(item), bar(item))),
    el('div', { class: 'zvd-c-q', text: qualityColumn(item) }),
    el('div', { class: 'zvd-c-added', text: addedText(item, now()) }),
    el('div', { class: 'zvd-c-size', text: isDone(item) && item.size ? formatSize(item.size) : '' }),
    el('div', { class: 'zvd-c-btns' }, ...rowButtons(item)));
  if (isDone(item) && item.path) {
    r.title = 'Перетащите в DaVinci';
    r.classList.add('zvd-draggable');
    r.addEventListener('dblclick', (e) => {
      if (!e.target.closest('button, input')) hooks.reveal(item);
    });
  }
  r.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    rowMenu(item, null, { x: e.clientX, y: e.clientY });
  });
  return r;
}

// A finished row drags its file out (the cut is already in the file: nothing is cropped here).
export function attachRowDrag(list) {
  attachDrag(list, (e) => {
    if (e.target.closest('button, input, a, .zvd-menu')) return null;
    const id = e.target.closest('.zvd-row')?.dataset.id;
    const item = id ? S.items.get(id) : null;
    if (!item || !isDone(item) || !item.path) return null;
    return { path: item.path, cropStart: null, cropDuration: null };
  });
}

export function renderHead() {
  const anyEnded = [...S.items.values()].some((i) => isDone(i) || isFailed(i));
  const head = [el('h2', { class: 'zvd-list-title', text: PLACE_TITLES[S.place] ?? 'Загрузки' }), el('span', { class: 'zvd-gap' })];
  if (S.place === 'all' && !S.query && anyEnded) {
    head.push(el('button', { type: 'button', class: 'zv-btn-link zvd-clear', text: 'Очистить историю', onclick: () => hooks.clearHistory() }));
  }
  dom.listHead.replaceChildren(...head);
}

export function renderList() {
  cancelAnimationFrame(dom.listFrame ?? 0);
  dom.listFrame = 0;
  renderHead();
  const shown = shownItems([...S.items.values()], S.place, S.query);
  for (const id of levels.keys()) if (!S.items.get(id) || !isActive(S.items.get(id))) levels.delete(id);
  if (!shown.length) {
    const empty = S.query
      ? el('div', { class: 'zvd-empty' }, el('span', { text: 'Ничего не нашлось' }), el('b', { ...noI18n, text: ` «${S.query}»` }))
      : el('div', { class: 'zvd-empty', text: 'Здесь пока пусто' });
    dom.list.replaceChildren(empty);
    return;
  }
  const cols = el('div', { class: 'zvd-row zvd-cols', role: 'row' },
    ...['#', 'Название', 'Качество', 'Добавлено', 'Размер', ''].map((t, i) => el('div', { class: ['zvd-c-num', 'zvd-c-title', 'zvd-c-q', 'zvd-c-added', 'zvd-c-size', 'zvd-c-btns'][i], text: t })));
  dom.list.replaceChildren(cols, ...shown.map(row));
}

export function scheduleList() {
  if (dom.listFrame) return;
  dom.listFrame = requestAnimationFrame(() => {
    dom.listFrame = 0;
    renderList();
    renderSide();
  });
}

/** Updates one row in place when it is shown and keeps its state; else redraws on the next frame. */
export function updateRow(item, previous) {
  if (isActive(item) && throwsDrops(previous, item, S.state.tools.pct)) dropsDue.add(item.id);
  const old = dom.list?.querySelector(`.zvd-row[data-id="${CSS.escape(item.id)}"]`);
  if (!old || !previous || previous.state !== item.state || !inPlace(item, S.place)) {
    scheduleList();
    return;
  }
  const index = [...dom.list.querySelectorAll('.zvd-row[data-id]')].indexOf(old);
  old.replaceWith(row(item, index));
}

// ---- the row menu -------------------------------------------------------------------------------

export function closeRowMenu() {
  dom.rowMenu?.shut();
}

function rowMenu(item, anchor, at = null) {
  closeRowMenu();
  const lines = [];
  const line = (label, run, cls = '') => el('button', { type: 'button', role: 'menuitem', class: `zvd-rline ${cls}`, text: label,
    onclick: () => {
      closeRowMenu();
      run();
    } });
  if (isActive(item)) lines.push(line('Отменить загрузку', () => hooks.cancel(item)));
  if (isDone(item)) lines.push(line('Показать в папке', () => hooks.reveal(item)), line('Скачать снова', () => hooks.again(item)));
  if (isFailed(item)) lines.push(line('Повторить', () => hooks.retry(item)), line('Скачать с другими настройками', () => hooks.again(item)));
  if (isWebLink(item.url)) lines.push(line('Открыть страницу ролика', () => hooks.openUrl(item.url)));
  lines.push(line('Скопировать ссылку', () => hooks.copyLink(item)));
  if (!isActive(item)) {
    lines.push(el('div', { class: 'zvd-msep' }), line('Убрать из истории', () => hooks.removeItems([item], false)));
    if (isDone(item) && item.path) lines.push(line('Удалить файл с диска', () => hooks.removeItems([item], true), 'zvd-danger'));
  }
  const menu = el('div', { class: 'zvd-menu zvd-row-menu', role: 'menu', dataset: { id: item.id } }, ...lines);
  const host = dom.root.getBoundingClientRect();
  const r = anchor ? anchor.getBoundingClientRect() : { left: at.x, right: at.x, bottom: at.y };
  dom.root.appendChild(menu);
  const w = menu.offsetWidth || 240;
  menu.style.left = `${Math.max(8, Math.min(r.right - host.left - w, host.width - w - 8))}px`;
  menu.style.top = `${Math.min(r.bottom - host.top + 4, Math.max(8, host.height - menu.offsetHeight - 8))}px`;
  const off = onDismiss(menu, () => closeRowMenu(), { keep: anchor });
  menu.shut = () => {
    menu.remove();
    off();
    if (dom.rowMenu === menu) dom.rowMenu = null;
  };
  dom.rowMenu = menu;
  menu.querySelector('button')?.focus();
}
