// The sound library view behind "Sound FX" and "Music", mounted into the main page with
// registerSection('sfx', …): it builds the view from its modules, switches between the two sections
// and answers the quick window. Its modules: state.js (the one state object), lists.js, shown.js,
// rows.js, player.js, pointer.js, item-menu.js, trim.js, sidebar.js, drop-import.js; decisions
// without the DOM live in ./logic/*.js.

import { registerSection, currentSection, loadSections } from '../main/sections.js';
import { invoke, listen } from '../lib/zv-shell.js';
import { el, icon } from '../lib/icons.js';
import { zvI18n } from '../lib/i18n.js';
import { quickValues } from '../lib/peaks.js';
import { LIBRARY_EN } from '../i18n/library.en.js';
import { dirOf } from './logic/items.js';
import { initQuickBridge } from './quick-bridge.js';
import { aiEnabled } from './early.js';
import { S, dom, enterMode } from './state.js';
import { sectionList, saveMeta, reload } from './lists.js';
import { refresh, sortMenu, onSearch, deepPick } from './shown.js';
import { renderRows, redrawRow, relayout } from './rows.js';
import { play, stop, onEnded, renderPlayer, buildPlayer } from './player.js';
import { onDragDone, onListDown, onListClick, onListOver, onListLeave } from './pointer.js';
import { onContext } from './item-menu.js';
import { renderSide } from './sidebar.js';
import { reviewState, openNameReview, restoreNames } from './name-review.js';
import { addMenu, takeDrop, closeOverlayOnInput, buildOverlay, pasteFiles } from './drop-import.js';

zvI18n.register(LIBRARY_EN);

export { sectionList, saveMeta, play, stop };

function build(host) {
  dom.audio = el('audio', { preload: 'auto' });
  dom.audio.addEventListener('ended', onEnded);
  dom.search = el('input', { class: 'zv-input zv-search zvl-search', id: 'zv-sfx-search', type: 'search', placeholder: 'Поиск звука...', autocomplete: 'off', spellcheck: 'false' });
  dom.search.addEventListener('input', onSearch);
  dom.search.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      dom.search.value = '';
      onSearch();
    }
  });
  // Music only: the service picks tracks for the query with its deeper search.
  dom.deep = el('button', { type: 'button', class: 'zvl-deep', title: 'Подобрать треки под запрос', hidden: true, text: 'Подобрать', onclick: deepPick });
  dom.searchBox = el('div', { class: 'zv-search-box' }, el('span', { class: 'zv-search-icon' }, icon('search', 16)), dom.search, dom.deep);

  dom.side = el('aside', { class: 'zv-side zvl-side' });
  dom.explain = el('div', { class: 'zvl-explain' });
  dom.similar = el('div', { class: 'zvl-similar-slot' });
  dom.count = el('span', { class: 'zvl-count' });
  dom.sortBtn = el('button', { type: 'button', class: 'zvl-tool zvl-sort', title: 'Сортировка', onclick: sortMenu });
  const addBtn = el('button', { type: 'button', class: 'zv-btn zv-btn-primary zvl-add', onclick: addMenu }, el('span', { text: '+' }), el('span', { text: 'Добавить' }));
  const refreshBtn = el('button', { type: 'button', class: 'zvl-tool', title: 'Обновить', 'aria-label': 'Обновить', onclick: () => reload() }, icon('update', 15));
  dom.title = el('h2', { class: 'zvl-title' });
  const toolbar = el('div', { class: 'zvl-toolbar' }, dom.title, dom.count, el('span', { class: 'zvl-gap' }), dom.sortBtn, refreshBtn, addBtn);
  dom.heads = el('div', { class: 'zvl-heads' });
  dom.spacer = el('div', { class: 'zvl-spacer' });
  dom.rows = el('div', { class: 'zvl-rows' });
  dom.empty = el('div', { class: 'zvl-empty', hidden: true });
  dom.list = el('div', { class: 'zvl-list', tabindex: '0' }, dom.spacer, dom.rows, dom.empty);
  dom.list.addEventListener('scroll', () => renderRows());
  dom.list.addEventListener('mousedown', onListDown);
  dom.list.addEventListener('click', onListClick);
  dom.list.addEventListener('contextmenu', onContext);
  dom.list.addEventListener('mouseover', onListOver);
  dom.list.addEventListener('mouseleave', onListLeave);

  const player = buildPlayer();
  const main = el('div', { class: 'zvl-main' }, toolbar, dom.explain, dom.similar, dom.heads, dom.list, buildOverlay());
  host.replaceChildren(el('div', { class: 'zvl-body' }, dom.side, main), player, dom.audio);
  host.classList.add('zvl-view');
  for (const ev of ['pointerdown', 'keydown', 'wheel']) window.addEventListener(ev, closeOverlayOnInput, true);
  document.addEventListener('keydown', pasteFiles);
  window.addEventListener('resize', relayout);
  zvI18n.onChange?.(() => reload());
  // The settings pages saved the library metadata of a section: the view shows what they stored.
  window.addEventListener('zv-library-meta', (e) => {
    const section = e.detail?.section;
    if (section === S.mode) reload();
    else S.lists.delete(section);
  });
}

function setMode(mode) {
  if (mode === S.mode && S.loadedOnce) return;
  stop();
  enterMode(mode);
  dom.title.textContent = mode === 'music' ? 'Музыка' : 'Звуки';
  dom.search.placeholder = mode === 'music' ? 'Поиск трека...' : 'Поиск звука...';
  dom.deep.hidden = mode !== 'music';
  reload();
}

async function start() {
  // Asked together: the list waits for all three.
  const [aiOn, coversDir, vol] = await Promise.all([
    aiEnabled(),
    invoke('sfx_covers_dir').catch(() => null),
    invoke('get_sfx_volume').catch(() => null),
  ]);
  S.aiOn = aiOn;
  S.coversDir = coversDir;
  if (Number.isFinite(vol)) S.volume = Math.min(1, Math.max(0, vol));
  dom.volume.value = String(S.volume);
  listen('zv-drag-done', (e) => onDragDone(e.payload));
  listen('sfx-ai-progress', (e) => {
    S.aiProgress = { done: e.payload?.done ?? 0, total: e.payload?.total ?? 0 };
  });
  listen('sfx-ai-busy', (e) => {
    S.aiBusy = Boolean(e.payload?.busy);
  });
  listen('sfx-trim-progress', (e) => {
    if (!S.trimming) return;
    S.trimming.done = e.payload?.done ?? 0;
    S.trimming.total = e.payload?.total ?? 0;
    renderSide();
  });
  renderPlayer();
  const mode = document.body.dataset.audio === 'music' ? 'music' : 'sfx';
  S.loadedOnce = false;
  S.mode = mode;
  dom.title.textContent = mode === 'music' ? 'Музыка' : 'Звуки';
  dom.deep.hidden = mode !== 'music';
  await reload();
  // The other sections' modules load once the first rows are painted (a hidden window may paint
  // late: then a little later anyway).
  let asked = false;
  const rest = () => {
    if (asked) return;
    asked = true;
    loadSections();
  };
  requestAnimationFrame(() => setTimeout(rest, 0));
  setTimeout(rest, 200);
}

function mount(host) {
  build(host);
  start();
  initQuickBridge({ sectionList, saveMeta, current: () => S.mode, aiReady: (section) => Boolean(S.aiReady[section]), refreshShown: () => {
    renderSide();
    refresh();
  } });
  // The main page puts a section's search box into the top bar when it switches views; the first
  // mount comes after that, so the box goes in here once.
  queueMicrotask(() => {
    const slot = document.getElementById('zv-search');
    const now = currentSection();
    if (slot && !now.panel && now.view === 'sfx' && !slot.firstChild) slot.appendChild(dom.searchBox);
  });
  return { search: dom.searchBox, setMode, takeDrop, open() {}, close() {} };
}

registerSection('sfx', mount);

// The settings page's "Непонятные названия" line drives the name review through this.
window.zvNameReview = Object.freeze({ state: reviewState, open: openNameReview, restore: restoreNames });

// The hook the browser and end-to-end tests and the benchmark drive the view through from outside.
window.zvLibrary = Object.freeze({
  state: () => ({ mode: S.mode, shown: S.shown.map((x) => x.key), playing: S.playing?.key ?? null, sort: { ...S.sort }, playMode: S.playMode, piece: S.piece ? { key: S.piece.item.key, start: S.piece.start, end: S.piece.end } : null }),
  play: (key) => play(S.shown.find((x) => x.key === key)),
  setPiece: (key, start, end) => {
    const item = S.shown.find((x) => x.key === key);
    S.piece = item ? { item, start, end } : null;
    if (item) redrawRow(item);
  },
  reload,
  dirOf,
  quickValues,
});
