// The rail of sections, the views and the section panels.
//
//   registerSection(tab, mount)  mount(panelElement, api) builds a section's content on its first
//                                opening; it may return {open(), close(), takeDrop(kind, paths),
//                                search: element (put into the top bar while shown)}. 'sfx' mounts
//                                the sound library view, whose result may also have setMode(mode)
//                                ("sfx" or "music").
//   switchView(view), setAudioSection(mode), openSection(tab), closeSection()
//   loadSections()               loads the sections' modules not loaded yet (and the settings
//                                dialog's): the sound view calls it once its first rows are shown,
//                                so they do not delay them.

import { SECTIONS, SECTION_INFO, sectionOf, badgeKey, resolveView, clickAction, dropTarget } from './sections-core.js';
import { getKey, setKey } from '../lib/keys.js';
import { zvUsage, viewName } from '../lib/usage.js';
import { showToast } from '../lib/toast.js';
import { listen, deliver } from '../lib/zv-shell.js';
import { icon, el } from '../lib/icons.js';
import { settingsOpen, closeSettings, loadSettings } from './settings-link.js';

const mounts = new Map(); // tab -> mount function
const built = new Map(); // tab -> the mount's result ({} when none)
const state = { view: 'sfx', audio: 'sfx', panel: null };
const listeners = new Set();
const loading = new Map(); // tab -> its module's import, while it has not registered
// The other modules load at the latest this long after the start, whatever the sound view does.
const LOAD_LATEST_MS = 5000;

// The events of sections whose modules have not loaded yet, held for them: tab -> {queue, stops}.
const held = new Map();
const HOLD_MOST = 5000;
for (const s of SECTIONS) {
  if (!s.module || !s.events?.length) continue;
  const hold = { queue: [], stops: [] };
  for (const name of s.events) {
    hold.stops.push(listen(name, ({ event, payload }) => {
      if (hold.queue.length < HOLD_MOST) hold.queue.push([event, payload]);
    }));
  }
  held.set(s.tab, hold);
}

// The module has run (its listeners are in place): what was held goes to them, in order.
function release(tab, loaded) {
  const hold = held.get(tab);
  if (!hold) return;
  held.delete(tab);
  for (const stop of hold.stops) stop();
  if (loaded) for (const [event, payload] of hold.queue) deliver(event, payload);
}

let dom = null;

function isHidden(tab) {
  return dom?.rail.querySelector(`[data-tab="${tab}"]`)?.classList.contains('zv-off') ?? Boolean(sectionOf(tab)?.hidden);
}

function placeholder(tab) {
  const info = SECTION_INFO[tab] ?? { title: tab, text: '' };
  return el('div', { class: 'zv-coming' },
    el('div', { class: 'zv-coming-art' }, icon(sectionOf(tab)?.icon ?? 'info', 34)),
    el('h2', { class: 'zv-coming-title', text: info.title }),
    el('p', { class: 'zv-coming-text', text: info.text }),
    el('p', { class: 'zv-coming-note' }, icon('clock', 14), el('span', { text: 'Раздел скоро появится в Studio' })));
}

function activeTab() {
  if (state.panel) return state.panel;
  if (state.view === 'sfx') return state.audio;
  return state.view;
}

function markActive() {
  const tab = activeTab();
  for (const b of document.querySelectorAll('[data-tab]')) {
    const on = b.dataset.tab === tab;
    b.classList.toggle('active', on);
    if (on) b.setAttribute('aria-current', 'page');
    else b.removeAttribute('aria-current');
  }
  for (const l of [...listeners]) l({ ...state, active: tab });
}

// The settings dialog or the sign-in screen.
function dialogsOpen() {
  return document.body.classList.contains('zv-auth-open') || settingsOpen();
}

// The import of a section's module (named in its `module`) that has not registered yet, started
// on the first ask; null when there is none to wait for.
function sectionModule(tab) {
  const file = sectionOf(tab)?.module;
  if (!file || mounts.has(tab)) return null;
  if (!loading.has(tab)) {
    loading.set(tab, import(new URL(`..${file}`, import.meta.url).href).then(() => release(tab, true), (e) => {
      release(tab, false);
      console.error(`[main] the ${tab} section did not load:`, e);
      // Shown open meanwhile: its placeholder instead of the empty panel.
      const host = hostOf(tab);
      if (host && built.has(tab) && !mounts.has(tab)) host.replaceChildren(placeholder(tab));
    }));
  }
  return loading.get(tab);
}

export function loadSections() {
  loadSettings();
  for (const s of SECTIONS) sectionModule(s.tab);
}

function hostOf(tab) {
  if (!dom) return null;
  return tab === 'sfx' ? dom.views.querySelector('[data-view="sfx"]')
    : dom.views.querySelector(`[data-view="${tab}"]`) ?? dom.panels.querySelector(`[data-panel="${tab}"]`);
}

// Builds the content of a view or panel on first use. A section whose module is still loading
// stays empty until it registers (registerSection builds it then).
function ensureBuilt(tab, host) {
  if (built.has(tab)) return built.get(tab);
  const mount = mounts.get(tab);
  let result = {};
  host.replaceChildren();
  if (!mount && sectionModule(tab)) {
    // nothing to show until the module has run
  } else if (mount) {
    try {
      result = mount(host, { toast: showToast, usage: zvUsage }) ?? {};
    } catch (e) {
      console.error(e);
      host.replaceChildren(placeholder(tab));
    }
  } else {
    host.appendChild(placeholder(tab));
  }
  built.set(tab, result);
  return result;
}

function setSearch(tab) {
  const slot = dom.search;
  const result = built.get(tab);
  slot.replaceChildren();
  if (result?.search instanceof Node) slot.appendChild(result.search);
}

function seenBadge(tab) {
  const s = sectionOf(tab);
  const key = s && badgeKey(s);
  if (!key || getKey(key) === '1') return;
  setKey(key, '1');
  document.querySelectorAll(`[data-tab="${tab}"] .zv-badge`).forEach((b) => b.remove());
}

export function closeSection() {
  if (!state.panel) return;
  const tab = state.panel;
  state.panel = null;
  const panel = dom.panels.querySelector(`[data-panel="${tab}"]`);
  panel?.classList.remove('open');
  panel?.setAttribute('hidden', '');
  document.body.classList.remove(`zv-open-${tab}`);
  document.body.classList.remove('zv-panel-open');
  try {
    built.get(tab)?.close?.();
  } catch (e) {
    console.error(e);
  }
  setSearch(state.view === 'sfx' ? 'sfx' : state.view);
  markActive();
}

export function openSection(tab) {
  const s = sectionOf(tab);
  if (!s || s.audio || s.view) return switchView(s?.view ? tab : 'sfx');
  if (state.panel === tab) return;
  closeSection();
  closeSettings();
  if (state.view !== 'sfx') showView('sfx');
  state.panel = tab;
  let panel = dom.panels.querySelector(`[data-panel="${tab}"]`);
  if (!panel) {
    panel = el('section', { class: 'zv-panel', dataset: { panel: tab }, 'aria-label': s.label });
    dom.panels.appendChild(panel);
  }
  ensureBuilt(tab, panel);
  panel.removeAttribute('hidden');
  panel.classList.add('open');
  document.body.classList.add(`zv-open-${tab}`, 'zv-panel-open');
  setSearch(tab);
  seenBadge(tab);
  try {
    built.get(tab)?.open?.();
  } catch (e) {
    console.error(e);
  }
  markActive();
  if (!dialogsOpen()) zvUsage('view_open', viewName(tab));
}

function showView(view) {
  for (const v of dom.views.querySelectorAll('[data-view]')) {
    const on = v.dataset.view === view;
    v.hidden = !on;
    v.style.display = on ? (view === 'sfx' ? 'flex' : 'block') : 'none';
  }
  state.view = view;
  ensureBuilt(view, dom.views.querySelector(`[data-view="${view}"]`));
  document.body.dataset.view = view;
}

export function switchView(requested) {
  const view = resolveView(requested, isHidden);
  closeSection();
  const changed = view !== state.view;
  if (state.view === 'presets' && view !== 'presets') document.getElementById('zv-fx-params')?.setAttribute('hidden', '');
  showView(view);
  setSearch(view === 'sfx' ? 'sfx' : view);
  markActive();
  if (changed && !dialogsOpen()) zvUsage('view_open', viewName(view === 'sfx' ? state.audio : view));
}

export function setAudioSection(mode) {
  const m = mode === 'music' ? 'music' : 'sfx';
  const changed = m !== state.audio;
  state.audio = m;
  if (state.panel || state.view !== 'sfx') switchView('sfx');
  document.body.dataset.audio = m;
  if (changed) {
    try {
      built.get('sfx')?.setMode?.(m);
    } catch (e) {
      console.error(e);
    }
    const info = SECTION_INFO[m];
    const view = dom.views.querySelector('[data-view="sfx"]');
    if (!mounts.has('sfx') && view) {
      view.querySelector('.zv-coming-title').textContent = info.title;
      view.querySelector('.zv-coming-text').textContent = info.text;
      view.querySelector('.zv-coming-art').replaceChildren(icon(m, 34));
    }
    if (!dialogsOpen()) zvUsage('view_open', m);
  }
  markActive();
}

export function registerSection(tab, mount) {
  mounts.set(tab, mount);
  loading.delete(tab);
  // A section already shown with its placeholder (or empty while its module loaded) is rebuilt
  // with the real content; an open panel is then opened as openSection opens it.
  if (built.has(tab)) {
    built.delete(tab);
    const host = hostOf(tab);
    if (host && (tab === state.view || tab === state.panel)) {
      ensureBuilt(tab, host);
      if (tab === state.panel) {
        setSearch(tab);
        try {
          built.get(tab)?.open?.();
        } catch (e) {
          console.error(e);
        }
      }
    }
  }
}

export function currentSection() {
  return { ...state, active: activeTab() };
}

export function onNavigate(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

// A drop goes to the open section when it takes drops, else to the sound library.
export function routeDrop(drop) {
  const target = dropTarget(state.panel);
  const handler = built.get(target)?.takeDrop;
  if (typeof handler === 'function') {
    handler(drop.kind, drop.paths);
    return target;
  }
  return null;
}

function railButton(s) {
  const b = el('button', {
    class: `zv-rail-btn${s.hidden ? ' zv-off' : ''}`,
    type: 'button',
    dataset: { tab: s.tab },
    title: s.label,
  }, el('span', { class: 'zv-rail-icon' }, icon(s.icon, 20)), el('span', { class: 'zv-rail-label', text: s.label }));
  const key = badgeKey(s);
  if (s.badge && (!key || getKey(key) !== '1')) {
    b.appendChild(el('span', { class: `zv-badge zv-badge-${s.badge.toLowerCase()}`, text: s.badge }));
  }
  b.addEventListener('click', () => onRailClick(s.tab));
  return b;
}

function onRailClick(tab) {
  const action = clickAction({ ...state, active: activeTab() }, tab);
  if (action.type === 'audio') setAudioSection(action.mode);
  else if (action.type === 'view') switchView(action.view);
  else if (action.type === 'open') openSection(action.tab);
}

// Builds the rail into `rail` and prepares the views and panels.
export function initSections({ rail, views, panels, search }) {
  dom = { rail, views, panels, search };
  for (const s of SECTIONS) rail.appendChild(railButton(s));
  for (const s of SECTIONS) {
    if (!s.object) continue;
    const api = {
      open: () => openSection(s.tab),
      close: () => {
        if (state.panel === s.tab) closeSection();
      },
      takeDrop: (kind, paths) => built.get(s.tab)?.takeDrop?.(kind, paths),
    };
    // The window-level object of a section (window.zvFootage …): the feature that builds the section
    // later adds to it, and the page tests open panels through it.
    window[s.object] = Object.assign(window[s.object] ?? {}, api);
  }
  showView('sfx');
  markActive();
  setTimeout(loadSections, LOAD_LATEST_MS);
}

export function sectionsForTests() {
  return SECTIONS;
}

if (typeof window !== 'undefined') {
  Object.assign(window, { switchView, setAudioSection, registerSection, openSection, closeSection });
}
