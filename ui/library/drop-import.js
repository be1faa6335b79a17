// Adding files: the add button and its dialogs, pasting copied files, and files dropped on the
// window — the overlay telling where they will go, the import with its progress, and its undo.

import { setAudioSection, currentSection } from '../main/sections.js';
import { invoke, listen, openDialog } from '../lib/zv-shell.js';
import { el } from '../lib/icons.js';
import { every } from '../lib/frames.js';
import { baseName } from './logic/items.js';
import { describeDrop, runDrop, undoDrop, progressText, SOUND_EXT, VIDEO_EXT, nothingNew } from './logic/drop.js';
import { openMenu } from './menu.js';
import { S, dom, log, usage, toast } from './state.js';
import { fetchList, sectionList, saveMeta, reload } from './lists.js';
import { setFilter } from './sidebar.js';

export async function addFrom(kind) {
  let picked;
  if (kind === 'folder') {
    usage('add_button', 'folder');
    picked = await openDialog({ directory: true, multiple: true, title: 'Добавить папку' }).catch(() => null);
  } else {
    usage('add_button', 'files');
    picked = await openDialog({ multiple: true, title: 'Добавить звуки или видео', filters: [{ name: 'Звуки и видео', extensions: [...SOUND_EXT, ...VIDEO_EXT] }] }).catch(() => null);
  }
  const paths = Array.isArray(picked) ? picked : picked ? [picked] : [];
  if (paths.length) await importPaths(paths, { kind: 'section', section: S.mode }, false);
}

export function addMenu(e) {
  const r = e.currentTarget.getBoundingClientRect();
  openMenu(r.left, r.bottom + 4, [
    { label: 'Файлы', run: () => addFrom('files') },
    { label: 'Папку', run: () => addFrom('folder') },
  ]);
}

const overlay = { open: false, openedAt: 0, scan: null, paths: [], target: null, stopPoll: null, busy: false, hi: null };

function stopPolling() {
  overlay.stopPoll?.();
  overlay.stopPoll = null;
}

function showOverlay() {
  dom.overlay.hidden = false;
  overlay.open = true;
  overlay.openedAt = Date.now();
}

function clearSuggestion() {
  document.querySelectorAll('.zvl-drop-suggest').forEach((n) => n.classList.remove('zvl-drop-suggest'));
}

function hideOverlay() {
  dom.overlay.hidden = true;
  overlay.open = false;
  overlay.scan = null;
  stopPolling();
  highlight(null);
  clearSuggestion();
}

function highlight(node) {
  if (overlay.hi && overlay.hi !== node) overlay.hi.classList.remove('zvl-drop-hi');
  overlay.hi = node;
  node?.classList.add('zvl-drop-hi');
}

function targetAt(x, y) {
  const node = Number.isFinite(x) ? document.elementFromPoint(x, y) : null;
  const tab = node?.closest?.('[data-tab="sfx"], [data-tab="music"]');
  if (tab) return { target: { kind: 'section', section: tab.dataset.tab }, node: tab };
  const coll = node?.closest?.('[data-coll]');
  if (coll) return { target: { kind: 'coll', name: coll.dataset.coll }, node: coll };
  const disk = node?.closest?.('[data-disk]');
  if (disk) return { target: { kind: 'disk', name: baseName(disk.dataset.disk), path: disk.dataset.disk }, node: disk };
  return { target: { kind: 'section', section: S.mode }, node: null };
}

function renderOverlay() {
  const d = overlay.scan ? describeDrop(overlay.scan, overlay.target, S.mode) : { title: 'Отпустите, чтобы добавить', note: '', suggest: null };
  dom.ovTitle.textContent = overlay.busy ? overlay.busy : d.title;
  dom.ovNote.textContent = overlay.busy ? '' : d.note;
  dom.ovHint.textContent = d.suggest?.text ?? '';
  clearSuggestion();
  if (d.suggest && overlay.open) document.querySelector(`#zv-rail [data-tab="${d.suggest.tab}"]`)?.classList.add('zvl-drop-suggest');
}

async function pollCursor() {
  try {
    const pos = await invoke('cursor_in_window');
    const { target, node } = Array.isArray(pos) ? targetAt(pos[0], pos[1]) : targetAt(NaN, NaN);
    highlight(node);
    if (JSON.stringify(target) !== JSON.stringify(overlay.target)) {
      overlay.target = target;
      renderOverlay();
    }
  } catch {
    // no cursor position: keep the target
  }
}

async function onHover(paths) {
  if (!overlay.open) showOverlay();
  overlay.paths = paths;
  overlay.target = { kind: 'section', section: S.mode };
  renderOverlay();
  stopPolling();
  // Where the pointer is, while the drag hovers the shown window.
  overlay.stopPoll = every(80, pollCursor);
  try {
    overlay.scan = await invoke('sfx_drop_scan', { paths, section: S.mode });
  } catch (e) {
    overlay.scan = null;
    log(e);
  }
  if (overlay.open) renderOverlay();
}

async function importPaths(paths, target, fromDrop, knownScan = null) {
  let scan = knownScan;
  const section = target?.kind === 'section' ? target.section : S.mode;
  if (!scan) {
    try {
      scan = await invoke('sfx_drop_scan', { paths, section });
    } catch (e) {
      if (fromDrop) hideOverlay();
      toast('error', `Не удалось добавить: ${e}`);
      return;
    }
  }
  const none = nothingNew(scan);
  if (none) {
    if (fromDrop) hideOverlay();
    toast('info', none.title === 'Уже в библиотеке' ? 'Уже в библиотеке — добавлять нечего' : `${none.title}. ${none.note}`);
    return;
  }
  if (fromDrop) usage('drop_import', (scan.folders ?? []).some((f) => !f.known) ? 'folder' : scan.videos > 0 ? 'video' : 'audio');
  const videos = (scan.videos ?? 0) > 0;
  const progress = listen('sfx-import-progress', (e) => {
    const p = e.payload ?? {};
    if (Date.now() - started >= 400 && overlay.open) {
      overlay.busy = progressText(p.done ?? 0, p.total ?? 0, videos);
      renderOverlay();
    }
  });
  const started = Date.now();
  overlay.busy = overlay.open ? (videos ? 'Добавляю…' : 'Копирую…') : false;
  if (overlay.open) renderOverlay();
  const meta = section === S.mode ? S.meta : (await sectionList(section)).meta;
  try {
    const r = await runDrop(invoke, scan, {
      target, shown: S.mode, meta,
      keysOf: async (newPaths, folders) => {
        const list = await fetchList(section);
        const set = new Set(newPaths);
        return list.items.filter((x) => set.has(x.path) || folders.some((f) => x.dir === f || x.dir.startsWith(f + '/'))).map((x) => x.key);
      },
    });
    if (r.keys.length) {
      usage('collection_add', 'drop');
      await saveMeta(section, meta);
    }
    overlay.busy = false;
    hideOverlay();
    if (r.section !== S.mode) setAudioSection(r.section);
    else await reload();
    if (r.folders.length === 1 && r.added > 0) setFilter({ folder: r.folders[0] });
    const action = r.undo ? { label: 'Отменить', run: () => undoImport(r.undo, meta) } : undefined;
    toast(r.added > 0 || r.keys.length ? 'success' : r.failed ? 'error' : 'info', r.text, action);
  } catch (e) {
    overlay.busy = false;
    hideOverlay();
    if (e !== 'busy') toast('error', `Не удалось добавить: ${e}`);
  } finally {
    progress();
  }
}

async function undoImport(undo, meta) {
  try {
    await undoDrop(invoke, undo, meta);
    if (undo.collection) await saveMeta(undo.section, meta);
    usage('drop_undo', undo.section);
    toast('success', 'Отменено');
    if (undo.section === S.mode) await reload();
  } catch (e) {
    toast('error', `Не удалось отменить: ${e}`);
  }
}

// Drops routed by the main page ("zv-drop").
export function takeDrop(kind, paths) {
  if (kind === 'hover') onHover(paths);
  else if (kind === 'cancel') {
    if (!overlay.busy) hideOverlay();
  } else if (kind === 'drop') {
    const scan = overlay.scan;
    const target = overlay.target ?? { kind: 'section', section: S.mode };
    stopPolling();
    if (!overlay.open) showOverlay();
    importPaths(paths, target, true, scan);
  }
}

export function closeOverlayOnInput() {
  if (overlay.open && !overlay.busy && Date.now() - overlay.openedAt > 400) hideOverlay();
}

// The overlay over the list while files are dragged over the window.
export function buildOverlay() {
  dom.ovTitle = el('div', { class: 'zvl-ov-title' });
  dom.ovNote = el('div', { class: 'zvl-ov-note' });
  dom.ovHint = el('div', { class: 'zvl-ov-hint' });
  const bars = el('div', { class: 'zvl-ov-bars' }, ...Array.from({ length: 84 }, (_, i) => el('i', { style: `animation-delay:${-(i % 12) * 0.09}s;height:${20 + ((i * 37) % 60)}%` })));
  dom.overlay = el('div', { class: 'zvl-overlay', hidden: true }, bars, dom.ovTitle, dom.ovNote, dom.ovHint);
  return dom.overlay;
}

// Ctrl+V (Cmd+V) outside a text field while the sound view is shown adds the copied files.
export function pasteFiles(e) {
  if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== 'v') return;
  if (e.target.closest?.('input, textarea, [contenteditable]')) return;
  if (currentSection().panel || currentSection().view !== 'sfx') return;
  invoke('clipboard_files').then((paths) => {
    if (Array.isArray(paths) && paths.length) importPaths(paths, { kind: 'section', section: S.mode }, false);
  }).catch(log);
}
