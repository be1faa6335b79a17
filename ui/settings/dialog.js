// The settings dialog over the main page: a navigation column with search, one page at a time.
// A module of its own that the main page reaches through the names it publishes:
//
//   window.zvSettings.open(page?, mode?)   also window.sfxsOpen; the last page when none is given
//   window.zvSettings.close()              also window.sfxsClose

import { h, icon, ensureStyles } from './dom.js';
import { version, usage, t, getKey, setKey, applyLanguage } from './services.js';
import { viewName } from '../lib/usage-core.js';
import { PAGES, MODES, PER_MODE, navId, resolveTarget, searchEntries, pageInfo } from './logic/pages.js';
import { searchSettings, matchingRows } from './logic/search.js';
import { isMacPlatform } from './logic/hotkey.js';
import { generalPage } from './pages/general.js';
import { windowPage, applyTransparency } from './pages/window.js';
import { themePage } from './pages/theme.js';
import { storagePage } from './pages/storage.js';
import { morePage } from './pages/more.js';
import { sourcesPage, foldersPage, tagsPage } from './pages/library.js';
import '../i18n/settings.en.js';

const CLOSE_MS = 180;

const state = {
  built: false,
  open: false,
  sec: 'general',
  mode: 'sfx',
  last: 'general',
  closing: null,
};

let root, navList, nothing, search, titleNode, descNode, scroller, pages, navButtons, groupHeads;

function currentMode() {
  return state.mode;
}

function build() {
  if (state.built) return;
  state.built = true;
  ensureStyles();

  const made = [generalPage({ closeDialog: close }), windowPage(), themePage(), storagePage(), morePage(),
    sourcesPage(currentMode), foldersPage(currentMode), tagsPage(currentMode)];
  pages = new Map(made.map((p) => [p.sec, p]));

  navButtons = new Map();
  groupHeads = new Map();
  navList = h('div', { class: 'zvs-nav-list', role: 'tablist', 'aria-orientation': 'vertical' });

  const navButton = (p, mode) => {
    const b = h('button', {
      type: 'button', class: 'zvs-nav-btn', role: 'tab', dataset: { sec: p.sec, k: p.keywords.join(', ') },
      title: p.title,
      onclick: () => go(p.sec, mode),
    }, icon(p.sec, 17), h('span', { text: p.title }));
    if (mode) b.dataset.mode = mode;
    navButtons.set(navId(p.sec, mode), b);
    return b;
  };
  for (const p of PAGES) if (p.shared && p.ready) navList.append(navButton(p));
  for (const m of MODES) {
    const head = h('div', { class: 'zvs-nav-head', 'data-no-i18n': '', text: m.title });
    groupHeads.set(m.mode, head);
    navList.append(head);
    for (const p of PAGES) if (!p.shared && p.ready) navList.append(navButton(p, m.mode));
  }
  nothing = h('div', { class: 'zvs-nothing', text: 'Ничего не нашлось', hidden: true });
  navList.append(nothing);

  search = h('input', {
    type: 'search', id: 'zvsSearch', class: 'zvs-search-input', placeholder: 'Поиск настроек',
    'aria-label': 'Поиск настроек', autocomplete: 'off', spellcheck: 'false',
  });
  search.addEventListener('input', () => applySearch());
  search.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && search.value) {
      e.stopPropagation();
      search.value = '';
      applySearch();
    }
  });

  const versionNode = h('span', { class: 'zvs-version', 'data-no-i18n': '' });
  version().then((v) => {
    versionNode.textContent = `v${v}`;
  }, () => {});

  titleNode = h('h2', { class: 'zvs-title', id: 'zvsTitle' });
  descNode = h('p', { class: 'zvs-desc' });
  scroller = h('div', { class: 'zvs-scroll' });
  for (const p of pages.values()) {
    p.node.classList.add('zvs-page');
    p.node.dataset.page = p.sec;
    p.node.hidden = true;
    scroller.append(p.node);
  }

  const closeBtn = h('button', {
    type: 'button', class: 'zvs-close', title: 'Закрыть (Esc)', 'aria-label': 'Закрыть (Esc)', onclick: () => close(),
  }, icon('close', 18));

  const dialog = h('div', { class: 'zvs-dialog', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'zvsTitle' },
    h('nav', { class: 'zvs-nav' },
      h('div', { class: 'zvs-nav-top' },
        h('div', { class: 'zvs-nav-caption', text: 'Настройки' }),
        h('label', { class: 'zvs-search' }, icon('search', 15), search,
          h('kbd', { class: 'zvs-kbd', 'data-no-i18n': '', text: isMacPlatform() ? '⌘F' : 'Ctrl+F' }))),
      navList,
      h('div', { class: 'zvs-brand' }, h('span', { class: 'zvs-brand-mark', 'aria-hidden': 'true' }),
        h('span', { 'data-no-i18n': '', text: 'Zelvo Studio' }), versionNode)),
    h('section', { class: 'zvs-body' },
      h('header', { class: 'zvs-head' }, h('div', {}, titleNode, descNode), closeBtn),
      scroller));

  root = h('div', { id: 'zvSettings', class: 'zvs-overlay', hidden: true }, dialog);
  document.body.append(root);
  applyLanguage(root);

  document.addEventListener('keydown', onKey);
}

function onKey(e) {
  if (!state.open) return;
  if (document.querySelector('.zvs-confirm')) return;
  if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.code === 'KeyF' || e.key === 'f' || e.key === 'F')) {
    e.preventDefault();
    search.focus();
    search.select();
    return;
  }
  if (e.key === 'Escape') {
    if ([...pages.values()].some((p) => p.busy?.())) return;
    e.preventDefault();
    close();
  }
}

function pageText(sec) {
  return pages.get(sec)?.node.textContent ?? '';
}

function applySearch() {
  search.parentElement.classList.toggle('zvs-has-query', search.value.trim() !== '');
  const result = searchSettings(searchEntries(pageText), search.value);
  for (const [id, b] of navButtons) {
    b.hidden = !result.visible.has(id);
  }
  for (const [mode, head] of groupHeads) head.hidden = !result.groups[mode];
  nothing.hidden = !result.nothing;
  highlightRows(result.query);
}

function highlightRows(query) {
  const page = pages.get(state.sec);
  if (!page) return;
  const rows = [...page.node.querySelectorAll('.zvs-row')];
  for (const r of root.querySelectorAll('.zvs-hit')) r.classList.remove('zvs-hit');
  const hits = matchingRows(rows.map((r) => ({
    text: r.textContent,
    heading: r.closest('.zvs-group')?.querySelector('.zvs-group-title')?.textContent ?? '',
  })), query);
  for (const i of hits) rows[i].classList.add('zvs-hit');
  if (hits.length) revealRow(rows[hits[0]]);
}

// Scrolls the page body (and nothing around it) so the row is in view.
function revealRow(rowNode) {
  const r = rowNode.getBoundingClientRect();
  const box = scroller.getBoundingClientRect();
  if (r.top >= box.top && r.bottom <= box.bottom) return;
  scroller.scrollTo({ top: Math.max(0, scroller.scrollTop + r.top - box.top - 48), behavior: 'smooth' });
}

function setMode(mode) {
  const m = mode === 'music' ? 'music' : 'sfx';
  if (m === state.mode) return;
  state.mode = m;
  window.setAudioSection?.(m);
}

function go(sec, mode) {
  const info = pageInfo(sec);
  if (!info || !info.ready) sec = 'general';
  if (PER_MODE.has(sec) && mode) setMode(mode);
  const prev = pages.get(state.sec);
  if (prev && state.sec !== sec) prev.hidden?.();
  state.sec = sec;
  state.last = sec;
  if (sec === 'theme') setKey('zv_new_theme_seen', '1');
  for (const [id, b] of navButtons) {
    const on = id === navId(sec, state.mode);
    b.classList.toggle('zvs-active', on);
    b.setAttribute('aria-selected', String(on));
  }
  for (const p of pages.values()) p.node.hidden = p.sec !== sec;
  const page = pages.get(sec);
  titleNode.textContent = page.title;
  descNode.textContent = page.desc ? t(page.desc) : '';
  descNode.hidden = !page.desc;
  scroller.scrollTop = 0;
  usage('view_open', `settings_${sec}`);
  Promise.resolve(page.load?.()).catch((e) => console.error('settings', sec, e)).then(() => {
    if (state.sec === sec) highlightRows(search.value.trim().toLowerCase());
  });
  page.shown?.();
}

function open(sec, mode) {
  build();
  if (state.closing) {
    clearTimeout(state.closing);
    state.closing = null;
    root.classList.remove('zvs-out');
  }
  const baseMode = document.body.dataset.audio || state.mode;
  const target = resolveTarget(sec, { last: state.last, mode: mode ?? baseMode });
  state.mode = target.mode;
  if (mode) setMode(mode);
  const wasOpen = state.open;
  // An open section panel closes under the dialog.
  if (!wasOpen) window.closeSection?.();
  state.open = true;
  root.hidden = false;
  document.documentElement.classList.add('zv-settings-open');
  if (!wasOpen) {
    search.value = '';
    applySearch();
    syncSettings();
  }
  go(target.sec, mode);
  requestAnimationFrame(() => root.classList.add('zvs-in'));
}

// The settings the shared pages show, refreshed on every opening.
function syncSettings() {
  for (const sec of ['general', 'more']) {
    if (sec !== state.sec) Promise.resolve(pages.get(sec)?.load?.()).catch(() => {});
  }
}

function close() {
  if (!state.open) return;
  state.open = false;
  pages.get(state.sec)?.hidden?.();
  root.classList.remove('zvs-in');
  root.classList.add('zvs-out');
  state.closing = setTimeout(() => {
    state.closing = null;
    root.hidden = true;
    root.classList.remove('zvs-out');
    document.documentElement.classList.remove('zv-settings-open');
    const view = document.body.dataset.view === 'sfx' ? document.body.dataset.audio || 'sfx' : document.body.dataset.view;
    if (view) usage('view_open', viewName(view));
  }, CLOSE_MS);
}

// ---------------------------------------------------------------- published names

// The sound library's settings button: the theme page while it is new to the user, else the
// sources of the current sound mode.
function openFromLibrary() {
  open(getKey('zv_new_theme_seen') ? 'sources' : 'theme');
}

export const zvSettings = {
  open,
  close,
  openFromLibrary,
  isOpen() {
    return state.open;
  },
  get page() {
    return state.sec;
  },
  get mode() {
    return state.mode;
  },
};

window.zvSettings = zvSettings;
window.sfxsOpen = open;
window.sfxsClose = close;

// The feedback form from anywhere in the page (an error toast's "Сообщить"): the page "more" with
// the form open, for an error report by default.
export const zvFeedback = {
  open(error = '', kind = 'bug') {
    const fromSettings = state.open;
    open('more');
    pages.get('more').openFeedback({ kind, error: String(error ?? ''), fromSettings });
  },
};
window.zvFeedback = zvFeedback;

applyTransparency();
