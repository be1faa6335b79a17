// The sound library view behind "Sound FX" and "Music": sidebar, search, a virtualised list of rows
// with waveforms, the player bar, dragging to the timeline, collections and tags, adding files by
// drop with undo, trimming silence and removing sources. Decisions live in ./logic/*.js.

import { registerSection, setAudioSection, currentSection } from '../main/sections.js';
import { invoke, listen, openDialog, fileUrl } from '../lib/zv-shell.js';
import { el, icon } from '../lib/icons.js';
import { getJSON, setJSON, getKey, setKey } from '../lib/keys.js';
import { zvI18n } from '../lib/i18n.js';
import { zvUsage } from '../lib/usage.js';
import { dragGesture } from '../lib/zv-drag.js';
import zvText from '../lib/zv-text.js';
import { KIND_LABELS } from '../lib/zv-text-data.js';
import { session } from '../main/start.js';
import { LIBRARY_EN } from '../i18n/library.en.js';
import { makeItems, durOf, playPath, baseName, folderKey, dirOf } from './logic/items.js';
import { fmtDur } from '../lib/duration.js';
import { SORT_MODES, offeredModes, readSort, menuPick, headClick, sortItems, sortKey } from './logic/sort.js';
import { listBars, quickValues } from '../lib/peaks.js';
import { PLAY_MODES, readPlayMode, onEnd, neighbour, playCounter } from './logic/play.js';
import { rowSpec, pieceSpec, pieceFrom } from './logic/drag.js';
import { normMeta, isFav, toggleFav, toggleColl, toggleTag, createCategory, deleteCollection, addedToast, FAV } from './logic/meta.js';
import { describeDrop, runDrop, undoDrop, progressText, SOUND_EXT, VIDEO_EXT, nothingNew } from './logic/drop.js';
import { measured, cached, drawBars } from '../lib/waveform.js';
import { playFile, stopFile } from '../lib/media.js';
import { openRights, openClaim } from './rights.js';
import { clock } from './logic/rights.js';
import { BAR_FORMS } from './logic/names.js';
import { plural } from '../lib/plural.js';
import { openMenu, closeMenu, promptName, confirmBox } from './menu.js';
import { initQuickBridge } from './quick-bridge.js';

zvI18n.register(LIBRARY_EN);

const ROW_H = 58;
const OTHER_KEEP_MS = 120_000;
const S = {
  mode: 'sfx',
  items: [],
  meta: normMeta(null),
  sources: [],
  aiOn: false,
  sort: { m: 'name', d: 1 },
  filters: { collection: null, folder: null, tags: [] },
  query: '',
  shown: [],
  textScores: new Map(),
  meaning: [],
  playing: null,
  paused: false,
  playMode: readPlayMode(getKey('zv_play_mode')),
  volume: 0.8,
  piece: null, // {item, start, end, out}
  loading: new Set(),
  trimming: null, // {folder, done, total}
  lists: new Map(), // section -> {items, meta, sources, at}
  seen: new Set(),
  signalled: new Set(),
  dragging: null,
  loadedOnce: false,
};
const dom = {};
const countStart = playCounter();
let impressionTimer = null;
let frame = 0;

const log = (e) => console.warn('[library]', e);
const usage = (event, payload) => zvUsage(event, payload);
const toast = (kind, text, action) => window.showToast?.(kind, text, action);

function signal(item, eventType) {
  if (!item) return;
  S.signalled.add(item.key);
  const args = { filename: item.key || item.name, eventType };
  if (item.name && item.name !== item.key) args.legacy = item.name;
  invoke('log_sfx_event', args).catch(log);
}

// ------------------------------------------------------------------ loading

async function fetchList(section) {
  const [entries, meta, sources] = await Promise.all([
    invoke('get_sfx_files', { aiEnabled: S.aiOn, section }),
    invoke('load_sfx_metadata', { section }).catch(() => null),
    invoke('get_sfx_paths', { section }).catch(() => []),
  ]);
  const m = normMeta(meta);
  const items = makeItems(entries, { names: m.names, lang: zvI18n.lang, section });
  const list = { items, meta: m, sources: Array.isArray(sources) ? sources : [], at: Date.now() };
  S.lists.set(section, list);
  return list;
}

// The list of a section for the quick window: the shown one, else a copy kept for 120 s.
export async function sectionList(section) {
  if (section === S.mode && S.loadedOnce) return { items: S.items, meta: S.meta, sources: S.sources };
  const kept = S.lists.get(section);
  if (kept && Date.now() - kept.at < OTHER_KEEP_MS) return kept;
  return fetchList(section);
}

export function saveMeta(section = S.mode, meta = S.meta) {
  zvText.dirty();
  return invoke('save_sfx_metadata', { data: meta, section }).catch((e) => toast('error', `Не удалось сохранить: ${e}`));
}

async function reload() {
  const mode = S.mode;
  try {
    const list = await fetchList(mode);
    if (mode !== S.mode) return;
    S.items = list.items;
    S.meta = list.meta;
    S.sources = list.sources;
    S.loadedOnce = true;
    zvText.dirty();
    if (S.playing) S.playing = S.items.find((x) => x.key === S.playing.key) ?? S.playing;
  } catch (e) {
    toast('error', `Не удалось загрузить библиотеку: ${e}`);
  }
  S.sort = readSort(getJSON(sortKey(S.mode)), S.mode, S.aiOn);
  renderSide();
  refresh();
  // The search index is built once the rows are shown, so the first keystroke does not wait for it.
  const items = S.items;
  if (items.some((x) => !x.cloud && !(x.dur > 0))) fillDurations(mode, items);
  setTimeout(() => {
    if (S.items === items && !S.query) zvText.search(items, S.meta, 'а');
  }, 30);
}

// Files listed without a duration are probed by sfx_durations (path -> seconds).
async function fillDurations(section, items) {
  try {
    const durs = await invoke('sfx_durations', { section });
    if (!durs || typeof durs !== 'object' || S.items !== items) return;
    let changed = false;
    for (const x of items) {
      const d = durs[x.path];
      if (!(x.dur > 0) && Number.isFinite(d) && d > 0) {
        x.dur = d;
        changed = true;
      }
    }
    if (changed) refresh();
  } catch (e) {
    log(e);
  }
}

// ------------------------------------------------------------------ the shown list

function refresh({ keepScroll = true } = {}) {
  const meta = S.meta;
  const base = S.items.filter((x) => zvText.passes(x, S.filters, meta) && !(meta.kind_hidden ?? []).includes(zvText.kindOf(x, meta) || '\u0000'));
  const q = S.query.trim();
  let shown;
  if (q) {
    const r = zvText.search(S.items, meta, q);
    const allowed = new Set(base);
    const scores = new Map([...r.scores].filter(([x]) => allowed.has(x)));
    S.textScores = scores;
    const meaning = S.meaning.filter((x) => allowed.has(x));
    if (S.sort.m === 'rec' || S.sort.m === 'name') {
      shown = zvText.fuse({ items: S.items, textScores: scores, meaning, query: r.q, isFav: (x) => isFav(meta, x.key) });
    } else {
      shown = sortItems([...new Set([...scores.keys(), ...meaning])], S.sort);
    }
    dom.explain.textContent = zvText.explain(q);
    if (!shown.length) usage('search_empty', q.slice(0, 100));
  } else {
    shown = sortItems(base, S.sort);
    dom.explain.textContent = '';
  }
  S.shown = shown;
  dom.count.textContent = countLine();
  dom.empty.hidden = shown.length > 0;
  dom.empty.textContent = emptyLine();
  dom.spacer.style.height = `${shown.length * ROW_H}px`;
  if (!keepScroll) dom.list.scrollTop = 0;
  renderHeads();
  renderRows(true);
  scheduleImpressions();
}

function countLine() {
  const n = S.shown.length;
  return S.mode === 'music' ? `Треков: ${n}` : `Звуков: ${n}`;
}

function emptyLine() {
  if (S.query.trim()) return 'По названиям ничего не нашлось';
  if (S.items.length === 0) return S.mode === 'music' ? 'Треков пока нет — добавьте папку с музыкой' : 'Звуков пока нет — добавьте папку со звуками';
  return 'Здесь пока пусто';
}

function scheduleImpressions() {
  clearTimeout(impressionTimer);
  S.seen = new Set();
  impressionTimer = setTimeout(() => {
    if (!S.aiOn) return;
    const keys = [...S.seen].filter((k) => !S.signalled.has(k));
    if (keys.length) invoke('log_sfx_impressions', { filenames: keys }).catch(log);
  }, 6000);
}

// ------------------------------------------------------------------ rows

function barsOf(item) {
  if (item.cloud && !item.cloud.cached && item.cloud.peaks) return listBars(item.cloud.peaks);
  const m = cached(playPath(item));
  if (m && m.values) return m.values;
  if (item.cloud?.peaks) return listBars(item.cloud.peaks);
  return null;
}

function colors() {
  const cs = getComputedStyle(document.body);
  return {
    color: cs.getPropertyValue('--zvl-wave').trim() || '#555',
    played: cs.getPropertyValue('--zv-accent-c').trim() || '#bb86fc',
    pieceColor: 'rgba(187,134,252,0.22)',
  };
}

function drawWave(row, item) {
  const canvas = row.querySelector('canvas');
  if (!canvas) return;
  let bars = barsOf(item);
  if (!bars) {
    bars = new Array(90).fill(0.12);
    if (!item.cloud || item.cloud.cached) {
      measured(playPath(item)).then((m) => {
        if (m.values && row.isConnected && row.dataset.key === item.key) drawWave(row, item);
        if (m.dur && !(item.dur > 0)) item.dur = m.dur;
      });
    }
  }
  const playing = S.playing === item;
  const dur = durOf(item) || dom.audio.duration || 0;
  const progress = playing && dur ? dom.audio.currentTime / dur : -1;
  const piece = S.piece && S.piece.item === item && dur ? [S.piece.start / dur, S.piece.end / dur] : null;
  drawBars(canvas, bars, { progress, piece, ...colors() });
}

function tagChips(item) {
  const tags = S.meta.tag_associations?.[item.key] ?? [];
  const colls = (S.meta.folder_associations?.[item.key] ?? []).filter((n) => n !== FAV);
  const chips = [];
  for (const t of tags.slice(0, 3)) {
    const c = S.meta.tags.find((x) => x.name === t)?.color ?? '#4fffa3';
    chips.push(el('span', { class: 'zvl-chip', 'data-no-i18n': true }, el('i', { style: `background:${/^#[0-9a-f]{3,6}$/i.test(c) ? c : '#4fffa3'}` }), t));
  }
  for (const c of colls.slice(0, 2)) chips.push(el('span', { class: 'zvl-chip zvl-chip-coll', 'data-no-i18n': true, text: c }));
  return chips;
}

function buildRow(item, i) {
  const fav = isFav(S.meta, item.key);
  const playing = S.playing === item && !S.paused;
  const kind = zvText.kindOf(item, S.meta);
  const sub = item.sub || (item.cloud ? 'Библиотека Zelvo' : baseName(item.dir));
  const row = el('div', {
    class: `zvl-row${S.playing === item ? ' zvl-active' : ''}${S.loading.has(item.key) ? ' zvl-loading' : ''}`,
    dataset: { key: item.key, i: String(i) },
    style: `top:${i * ROW_H}px`,
  },
  el('button', { type: 'button', class: 'zvl-play', 'aria-label': playing ? 'Пауза' : 'Играть' }, playing ? pauseIcon() : playIcon()),
  el('div', { class: 'zvl-info' },
    el('div', { class: 'zvl-name', 'data-no-i18n': true, title: item.raw !== item.name ? item.raw : null, text: item.name }),
    el('div', { class: 'zvl-sub' },
      el('span', { class: 'zvl-sub-text', 'data-no-i18n': true, text: sub }),
      kind ? el('span', { class: 'zvl-kind', text: KIND_LABELS[kind] ?? kind }) : null,
      item.trim?.path ? el('span', { class: 'zvl-kind zvl-trimmed', text: 'обрезан' }) : null,
      ...tagChips(item))),
  el('div', { class: 'zvl-wave' }, el('canvas', { class: 'zvl-canvas' })),
  el('div', { class: 'zvl-dur', text: fmtDur(durOf(item)) }),
  el('button', { type: 'button', class: `zvl-heart${fav ? ' on' : ''}`, 'aria-label': fav ? 'Убрать из избранного' : 'В избранное', title: fav ? 'Убрать из избранного' : 'В избранное' }, heartIcon(fav)));
  return row;
}

function playIcon() {
  return svgPath('M8 5v14l11-7z', true);
}
function pauseIcon() {
  return svgPath('M7 5h4v14H7zM13 5h4v14h-4z', true);
}
function heartIcon(on) {
  return svgPath('M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z', on);
}
function svgPath(d, fill) {
  const NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '16');
  svg.setAttribute('height', '16');
  svg.setAttribute('aria-hidden', 'true');
  const p = document.createElementNS(NS, 'path');
  p.setAttribute('d', d);
  p.setAttribute('fill', fill ? 'currentColor' : 'none');
  p.setAttribute('stroke', 'currentColor');
  p.setAttribute('stroke-width', '1.8');
  p.setAttribute('stroke-linejoin', 'round');
  svg.appendChild(p);
  return svg;
}

// Only the rows in view (and a few around) exist.
function renderRows(force = false) {
  const top = dom.list.scrollTop;
  const h = dom.list.clientHeight || 600;
  const first = Math.max(0, Math.floor(top / ROW_H) - 6);
  const last = Math.min(S.shown.length, Math.ceil((top + h) / ROW_H) + 6);
  if (!force && dom.rows.dataset.range === `${first}:${last}`) return;
  dom.rows.dataset.range = `${first}:${last}`;
  const frag = document.createDocumentFragment();
  const made = [];
  for (let i = first; i < last; i++) {
    const item = S.shown[i];
    const row = buildRow(item, i);
    frag.appendChild(row);
    made.push([row, item]);
    const visTop = i * ROW_H;
    if (visTop + ROW_H > top && visTop < top + h) S.seen.add(item.key);
  }
  dom.rows.replaceChildren(frag);
  for (const [row, item] of made) drawWave(row, item);
}

function rowOf(item) {
  return item ? dom.rows.querySelector(`.zvl-row[data-key="${CSS.escape(item.key)}"]`) : null;
}

function redrawRow(item) {
  const row = rowOf(item);
  if (row) row.replaceWith(buildRowDrawn(item, Number(row.dataset.i)));
}

function buildRowDrawn(item, i) {
  const row = buildRow(item, i);
  requestAnimationFrame(() => drawWave(row, item));
  return row;
}

function itemAt(node) {
  const row = node?.closest?.('.zvl-row');
  if (!row) return null;
  return S.shown[Number(row.dataset.i)] ?? null;
}

// ------------------------------------------------------------------ playing

async function ensureLocal(item) {
  if (!item.cloud || item.cloud.cached) return playPath(item);
  S.loading.add(item.key);
  redrawRow(item);
  try {
    const path = await invoke('cloud_lib_download', { file: item.cloud.file, kind: item.cloud.kind || null });
    item.cloud.cached = true;
    if (typeof path === 'string' && path) item.path = path;
    return playPath(item);
  } catch (e) {
    toast('error', S.mode === 'music' ? `Не удалось скачать трек: ${e}` : `Не удалось скачать звук: ${e}`);
    return null;
  } finally {
    S.loading.delete(item.key);
    redrawRow(item);
  }
}

export async function play(item, at = 0) {
  if (!item) return;
  const before = S.playing;
  stopAudio();
  S.playing = item;
  S.paused = false;
  if (before && before !== item) redrawRow(before);
  redrawRow(item);
  renderPlayer();
  const path = await ensureLocal(item);
  if (!path || S.playing !== item) return;
  const a = dom.audio;
  a.volume = S.volume;
  playFile(a, path, at).then((ok) => {
    if (!ok && S.playing === item) {
      log(`cannot play ${path}`);
      stop();
    }
  });
  if (countStart(item.key, Date.now())) {
    usage(S.mode === 'music' ? 'music_play' : 'sfx_play', item.key);
    if (item.cloud && S.mode === 'music') usage('lib_use', `p:${item.cloud.file}`);
  }
  const started = Date.now();
  S.playStart = { item, started, short: false };
  setTimeout(() => {
    if (S.playStart?.item === item && !S.playStart.short) {
      S.playStart.short = true;
      signal(item, 'play_short');
    }
  }, 250);
  setTimeout(() => {
    if (S.playing === item && !S.paused && S.playStart?.started === started) signal(item, 'play_long');
  }, 1500);
  tick();
}

function stopAudio() {
  stopFile(dom.audio);
}

export function stop() {
  const was = S.playing;
  stopAudio();
  S.playing = null;
  S.paused = false;
  if (was) redrawRow(was);
  renderPlayer();
}

function toggle(item) {
  if (S.playing === item) {
    if (S.paused) {
      S.paused = false;
      dom.audio.play().catch(() => {});
      tick();
    } else {
      S.paused = true;
      dom.audio.pause();
    }
    redrawRow(item);
    renderPlayer();
    return;
  }
  play(item);
}

function onEnded() {
  const item = S.playing;
  if (S.playStart?.item === item && !S.playStart.short) {
    S.playStart.short = true;
    signal(item, 'play_short');
  }
  const next = onEnd(S.playMode, S.shown, item);
  if (next.action === 'restart') play(item);
  else if (next.action === 'play') play(next.item);
  else stop();
}

function tick() {
  cancelAnimationFrame(frame);
  const step = () => {
    if (!S.playing || S.paused) return;
    const row = rowOf(S.playing);
    if (row) drawWave(row, S.playing);
    const t = Math.floor(dom.audio.currentTime || 0);
    dom.playerTime.textContent = `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')} / ${fmtDur(durOf(S.playing))}`;
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
}

// ------------------------------------------------------------------ dragging to the timeline

function needsLogin(item) {
  return Boolean(item.cloud) && session.guest;
}

// Starts the handshake on a press; `far(dx, dy)` tells when the pointer has moved far enough.
function pressDrag(e, item, spec, { far, onRelease, crop = false, after } = {}) {
  const start = { x: e.clientX, y: e.clientY };
  const gesture = dragGesture(spec, start, { invoke });
  let done = false;
  const end = () => {
    document.removeEventListener('mousemove', onMove, true);
    document.removeEventListener('mouseup', onUp, true);
  };
  const onMove = (ev) => {
    if (done) return;
    const dx = ev.clientX - start.x;
    const dy = ev.clientY - start.y;
    if (!far(dx, dy)) return;
    done = true;
    end();
    if (needsLogin(item)) {
      gesture.release();
      window.zvNeedLogin?.('Войдите — и звуки и музыка Библиотеки Zelvo ваши. Бесплатно, за минуту');
      return;
    }
    try {
      window.DockMode?.beginExternalDrag?.();
    } catch (err) {
      log(err);
    }
    gesture.move(ev.clientX + (Math.abs(dx) < 5 ? 5 : 0), ev.clientY);
    S.dragging = { item, crop };
    signal(item, 'drag');
    if (S.query.trim()) pick(item, 'drag');
    after?.();
  };
  const onUp = (ev) => {
    end();
    if (done) return;
    done = true;
    gesture.release();
    onRelease?.(ev);
  };
  document.addEventListener('mousemove', onMove, true);
  document.addEventListener('mouseup', onUp, true);
}

function onDragDone(payload) {
  const d = S.dragging;
  S.dragging = null;
  if (!d || !payload?.dropped) return;
  usage(S.mode === 'music' ? 'music_drag' : 'sfx_drag', d.crop ? 'crop' : d.item.key);
  if (d.item.cloud && S.mode === 'music') usage('lib_use', `d:${d.item.cloud.file}`);
  if (d.crop && !d.item.cloud) usage('crop_use', d.item.key);
}

function waveFraction(e, wave) {
  const r = wave.getBoundingClientRect();
  return { x: e.clientX - r.left, w: r.width, f: Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) };
}

function onListDown(e) {
  const item = itemAt(e.target);
  if (!item) return;
  if (e.target.closest('.zvl-heart, .zvl-play')) return;
  const wave = e.target.closest('.zvl-wave');
  if (e.button === 2 && wave) {
    markPiece(e, item, wave);
    return;
  }
  if (e.button !== 0) return;
  e.preventDefault();
  if (wave) {
    const { f } = waveFraction(e, wave);
    const dur = durOf(item) || dom.audio.duration || 0;
    if (S.piece && S.piece.item === item && dur && f * dur >= S.piece.start && f * dur <= S.piece.end) {
      const piece = S.piece;
      pressDrag(e, item, pieceSpec(item, piece, Date.now()), {
        far: (dx, dy) => Math.abs(dx) > 10 || Math.abs(dy) > 10,
        crop: true,
        after: () => setTimeout(() => {
          if (S.piece === piece) {
            S.piece = null;
            redrawRow(item);
          }
        }, 50),
      });
      return;
    }
    if (S.playing === item) {
      pressDrag(e, item, rowSpec(item), {
        far: (dx) => Math.abs(dx) > 5,
        onRelease: () => {
          const at = f * (durOf(item) || dom.audio.duration || 0);
          if (S.paused) toggle(item);
          try {
            dom.audio.currentTime = at;
          } catch {
            // not seekable yet
          }
        },
      });
      return;
    }
    return; // another row's waveform: the click plays it
  }
  pressDrag(e, item, rowSpec(item), { far: (dx, dy) => Math.abs(dx) > 5 || Math.abs(dy) > 5 });
}

function markPiece(e, item, wave) {
  e.preventDefault();
  const x0 = waveFraction(e, wave).x;
  const dur = () => durOf(item) || (S.playing === item ? dom.audio.duration : 0) || 0;
  const old = S.piece;
  const onMove = (ev) => {
    const { x, w } = waveFraction(ev, wave);
    const p = pieceFrom(x0, x, w, dur());
    S.piece = p ? { item, ...p } : null;
    const row = rowOf(item);
    if (row) drawWave(row, item);
  };
  const onUp = (ev) => {
    document.removeEventListener('mousemove', onMove, true);
    document.removeEventListener('mouseup', onUp, true);
    const { x, w } = waveFraction(ev, wave);
    const p = pieceFrom(x0, x, w, dur());
    S.piece = p ? { item, ...p } : null;
    if (old && old.item !== item) redrawRow(old.item);
    redrawRow(item);
  };
  document.addEventListener('mousemove', onMove, true);
  document.addEventListener('mouseup', onUp, true);
}

function onListClick(e) {
  const item = itemAt(e.target);
  if (!item) return;
  if (e.target.closest('.zvl-heart')) {
    favToggle(item);
    return;
  }
  if (e.target.closest('.zvl-play')) {
    toggle(item);
    return;
  }
  if (e.target.closest('.zvl-wave') && S.playing === item) return; // seeking was done on release
  if (S.playing === item) toggle(item);
  else play(item);
  if (S.query.trim()) pick(item, 'play');
}

const picks = zvText.pickLog();
function pick(item, action) {
  const pos = S.shown.indexOf(item) + 1;
  const src = S.textScores.has(item) ? (S.meaning.includes(item) ? 'both' : 'text') : S.meaning.includes(item) ? 'sem' : '-';
  const detail = picks.take({ music: S.mode === 'music', action, position: pos, source: src, query: S.query, key: item.key });
  if (detail) usage('search_pick', detail);
}

function favToggle(item) {
  const on = toggleFav(S.meta, item.key);
  if (on) signal(item, 'favorite');
  usage(on ? 'favorite_add' : 'favorite_remove', 'list');
  saveMeta();
  renderSide();
  redrawRow(item);
  renderPlayer();
}

// ------------------------------------------------------------------ the item's menu

function kindWord(kind) {
  return KIND_LABELS[kind] ?? kind;
}

function onContext(e) {
  const item = itemAt(e.target);
  if (!item) return;
  e.preventDefault();
  if (e.target.closest('.zvl-wave')) return; // the right button marks pieces there
  const entries = [];
  const kind = zvText.kindOf(item, S.meta);
  if (kind) {
    entries.push({ label: `Это не «${kindWord(kind)}»`, run: () => {
      S.meta.kind_overrides[item.key] = 'none';
      saveMeta();
      refresh();
    } });
  }
  if (S.mode === 'music') {
    entries.push({ label: 'Лучший момент', sub: [[15, '15 секунд'], [30, '30 секунд'], [60, '1 минута']].map(([sec, label]) => ({ label, run: () => segment(item, 'best', sec) })) });
    entries.push({ label: 'Петля для продления', sub: [[30, '~30 секунд'], [60, '~1 минута']].map(([sec, label]) => ({ label, run: () => segment(item, 'loop', sec) })) });
  }
  if (item.given) {
    const file = item.given;
    entries.push({ label: `Вернуть название «${file}»`, run: async () => {
      delete S.meta.names[item.key];
      await saveMeta();
      await reload();
      toast('success', `Название «${file}» возвращено`);
    } });
  }
  if (item.cloud) {
    const music = S.mode === 'music';
    entries.push({ label: music ? 'Откуда трек и права' : 'Откуда звук и права', run: () => openRights(item, music) });
    entries.push({ label: 'Пришла претензия?', run: () => openClaim(item, music) });
  }
  if (!item.cloud && S.mode === 'sfx') {
    if (item.trim?.path) entries.push({ label: 'Вернуть оригинал', run: () => revertFile(item) });
    else entries.push({ label: 'Обрезать тишину', run: () => trimFile(item) });
  }
  const collItems = [{ label: '+ Новая подборка', run: () => newCategory('coll', item) },
    ...S.meta.folders.filter((c) => c.name !== FAV).map((c) => ({
      label: c.name, raw: true, checked: (S.meta.folder_associations[item.key] ?? []).includes(c.name),
      run: () => {
        const on = toggleColl(S.meta, item.key, c.name);
        if (on) usage('collection_add', 'menu');
        saveMeta();
        renderSide();
        redrawRow(item);
      },
    }))];
  entries.push({ label: 'Добавить в подборку', sub: collItems });
  const tagItems = [{ label: '+ Новый тег', run: () => newCategory('tag', item) },
    ...S.meta.tags.map((t) => ({
      label: t.name, raw: true, dot: t.color, checked: (S.meta.tag_associations[item.key] ?? []).includes(t.name),
      run: () => {
        toggleTag(S.meta, item.key, t.name);
        saveMeta();
        renderSide();
        redrawRow(item);
      },
    }))];
  entries.push({ label: 'Добавить тег', sub: tagItems });
  entries.push({ label: 'Показать в папке', run: async () => {
    if (needsLogin(item)) {
      window.zvNeedLogin?.();
      return;
    }
    const path = await ensureLocal(item);
    if (path) invoke('reveal_in_explorer', { path }).catch((err) => toast('error', String(err)));
  } });
  openMenu(e.clientX, e.clientY, entries);
}

// "Лучший момент" and "Петля для продления": music_segment finds the part, which plays and is
// marked as a piece carrying the prepared file.
async function segment(item, mode, sec) {
  const what = mode === 'loop' ? 'Петля' : 'Лучший момент';
  if (item.cloud && session.guest) {
    window.zvNeedLogin?.('Войдите — и треки Библиотеки Zelvo ваши. Бесплатно, за минуту');
    return;
  }
  const path = await ensureLocal(item);
  if (!path) return;
  try {
    const bpm = item.music?.bpm > 0 ? item.music.bpm : null;
    const r = await invoke('music_segment', { path, mode, sec, bpm, title: item.cloud ? item.name : null });
    await play(item, r.start);
    S.piece = { item, start: r.start, end: r.end, out: r.out };
    redrawRow(item);
    if (mode === 'loop') {
      toast('success', `Петля ${r.bars} ${plural(r.bars, BAR_FORMS)} (${fmtDur(r.end - r.start)}, ${Math.round(r.bpm)} BPM) — перетащите выделение на таймлайн и вставьте подряд сколько нужно: стык не слышен`);
    } else {
      toast('success', `Лучший момент ${clock(r.start)}–${clock(r.end)} — перетащите выделение на таймлайн`);
    }
  } catch (e) {
    toast('error', `${what}: ${e}`);
  }
}

async function newCategory(kind, item) {
  const coll = kind === 'coll';
  const name = await promptName({
    title: coll ? 'Новая подборка' : 'Новый тег',
    label: coll ? 'Название подборки' : 'Название тега',
    placeholder: coll ? 'Например: Удары, Атмосфера…' : '',
    button: '+ Создать',
    taken: (n) => (coll ? S.meta.folders : S.meta.tags).some((c) => c.name === n),
  });
  if (!name) return;
  const entry = createCategory(S.meta, kind, name);
  if (!entry) return;
  if (coll) usage('collection_create', S.mode);
  if (item) {
    if (coll) toggleColl(S.meta, item.key, entry.name);
    else toggleTag(S.meta, item.key, entry.name);
    toast('success', addedToast(kind, entry.name));
    if (coll) usage('collection_add', 'menu');
  }
  await saveMeta();
  renderSide();
  if (item) redrawRow(item);
}

// ------------------------------------------------------------------ trimming silence

function secondsText(s) {
  if (!Number.isFinite(s) || s < 0.05) return 'совсем немного';
  return s < 60 ? `${s.toFixed(1).replace('.', ',')} с` : fmtDur(s);
}

async function trimFile(item) {
  try {
    const r = await invoke('sfx_trim_file', { path: item.path });
    const cut = (r?.lead ?? 0) + (r?.tail ?? 0);
    toast('success', cut > 0.05 ? `Тишина обрезана: ${secondsText(cut)}` : 'Тишина обрезана: совсем немного');
    await reload();
  } catch (e) {
    toast('error', `Не удалось обрезать: ${e}`);
  }
}

async function revertFile(item) {
  try {
    await invoke('sfx_trim_revert_file', { path: item.path });
    toast('success', 'Вернул оригинал. Копия осталась в папке экспорта');
    await reload();
  } catch (e) {
    toast('error', String(e));
  }
}

async function trimFolder(folder) {
  if (S.trimming) return;
  S.trimming = { folder, done: null, total: null };
  renderSide();
  try {
    const r = await invoke('sfx_trim_folder', { folder });
    let text = r?.cut > 0 ? `Обрезано ${r.cut} из ${r.total} · убрано ${secondsText(r.saved)} тишины` : 'Тишины по краям не нашлось';
    if (r?.failed > 0) text += ` · не прочитались: ${r.failed}`;
    toast('success', text);
    S.trimming = null;
    await reload();
  } catch (e) {
    S.trimming = null;
    renderSide();
    if (e !== 'busy') toast('error', `Не удалось обрезать: ${e}`);
  }
}

async function revertFolder(folder) {
  try {
    await invoke('sfx_trim_revert', { folder });
    toast('success', 'Вернул оригиналы. Копии остались в папке экспорта — звуки в уже смонтированных проектах не пропадут');
    await reload();
  } catch (e) {
    toast('error', String(e));
  }
}

async function removeSource(folder) {
  const ok = await confirmBox({
    title: `Убрать папку «${baseName(folder)}» из источников?`,
    text: 'Файлы на диске останутся, папка просто пропадёт из списка',
    button: 'Убрать',
  });
  if (!ok) return;
  try {
    await invoke('remove_sfx_path', { path: folder, section: S.mode });
    usage('source_remove', S.mode);
    if (S.filters.folder && S.filters.folder.startsWith(folder)) S.filters.folder = null;
    toast('success', 'Папка убрана');
    await reload();
  } catch (e) {
    toast('error', String(e));
  }
}

// ------------------------------------------------------------------ sidebar

const COVER_HUES = [262, 200, 330, 28, 150];

function hashOf(text) {
  let h = 0;
  for (const ch of String(text)) h = (h * 31 + ch.codePointAt(0)) >>> 0;
  return h;
}

function coverTile(key, label) {
  const cover = S.meta.disk_covers?.[key] ?? '';
  const tile = el('span', { class: 'zvl-cover' });
  let m;
  if ((m = /^img:([0-9a-f]{1,28}\.jpg)$/i.exec(cover)) && S.coversDir) {
    tile.classList.add('zvl-cover-img');
    tile.appendChild(el('img', { src: fileUrl(`${S.coversDir}/${m[1]}`), alt: '', draggable: 'false' }));
  } else if ((m = /^ic:([a-z]+):(#[0-9a-f]{6})$/i.exec(cover))) {
    tile.style.background = m[2];
    tile.appendChild(icon(m[1], 14));
  } else {
    const variant = (m = /^a:(\d{1,4})$/.exec(cover)) ? Number(m[1]) : hashOf(key);
    const hue = COVER_HUES[variant % COVER_HUES.length];
    tile.style.background = `linear-gradient(135deg, hsl(${hue} 70% 58%), hsl(${(hue + 40) % 360} 60% 38%))`;
    tile.textContent = String(label ?? '?').trim().charAt(0).toUpperCase() || '?';
  }
  return tile;
}

function sideItem({ label, raw = false, count, active, onclick, dataset, key, menu, extra }) {
  const b = el('button', { type: 'button', class: `zvl-side-item${active ? ' active' : ''}`, dataset, onclick },
    key !== undefined ? coverTile(key, label) : null,
    el('span', { class: 'zvl-side-label', 'data-no-i18n': raw || null, text: label }),
    extra ?? null,
    count !== undefined ? el('span', { class: 'zvl-side-count', text: String(count) }) : null);
  if (menu) b.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    openMenu(e.clientX, e.clientY, menu());
  });
  return b;
}

function setFilter(patch) {
  Object.assign(S.filters, patch);
  S.similar = null;
  renderSide();
  refresh({ keepScroll: false });
}

function renderSide() {
  const meta = S.meta;
  const f = S.filters;
  const count = (pred) => S.items.reduce((n, x) => n + (pred(x) ? 1 : 0), 0);
  const parts = [el('div', { class: 'zvl-side-head', text: 'Библиотека' })];
  parts.push(sideItem({ label: S.mode === 'music' ? 'Все треки' : 'Все звуки', count: S.items.length, active: !f.collection && !f.folder && !f.tags.length,
    onclick: () => setFilter({ collection: null, folder: null, tags: [] }) }));
  parts.push(sideItem({ label: 'Избранное', count: count((x) => isFav(meta, x.key)), active: f.collection === FAV, dataset: { coll: FAV },
    onclick: () => setFilter({ collection: f.collection === FAV ? null : FAV }) }));
  parts.push(el('div', { class: 'zvl-side-head' }, el('span', { text: 'Подборки' }),
    el('button', { type: 'button', class: 'zvl-side-add', title: 'Новая подборка', onclick: () => newCategory('coll', null), text: '+' })));
  for (const c of meta.folders.filter((x) => x.name !== FAV)) {
    parts.push(sideItem({
      label: c.name, raw: true, count: count((x) => (meta.folder_associations[x.key] ?? []).includes(c.name)), active: f.collection === c.name,
      dataset: { coll: c.name }, onclick: () => setFilter({ collection: f.collection === c.name ? null : c.name }),
      extra: null,
      menu: () => [{ label: 'Удалить подборку', run: () => {
        deleteCollection(S.meta, c.name);
        if (S.filters.collection === c.name) S.filters.collection = null;
        saveMeta();
        renderSide();
        refresh();
        toast('success', 'Подборка удалена');
      } }],
    }));
  }
  if (meta.tags.length) {
    parts.push(el('div', { class: 'zvl-side-head', text: 'Теги' }));
    const chips = el('div', { class: 'zvl-side-tags' });
    for (const t of meta.tags) {
      const on = f.tags.includes(t.name);
      chips.appendChild(el('button', { type: 'button', class: `zvl-chip zvl-tag-btn${on ? ' on' : ''}`, 'data-no-i18n': true,
        onclick: () => setFilter({ tags: on ? f.tags.filter((x) => x !== t.name) : [...f.tags, t.name] }) },
      el('i', { style: `background:${/^#[0-9a-f]{3,6}$/i.test(t.color) ? t.color : '#4fffa3'}` }), t.name));
    }
    parts.push(chips);
  }
  parts.push(el('div', { class: 'zvl-side-head', text: 'Источники' }));
  for (const src of S.sources) {
    const busy = S.trimming?.folder === src;
    const trimLine = busy ? el('span', { class: 'zvl-side-busy', text: S.trimming.total ? `${S.trimming.done} из ${S.trimming.total}` : 'Ищу тишину' }) : null;
    const key = folderKey(src);
    parts.push(sideItem({
      label: baseName(src.replace(/[\\/]+$/, '')) || src, raw: true, key, count: count((x) => !x.cloud && (x.dir === src.replace(/\/+$/, '') || x.dir.startsWith(src.replace(/\/+$/, '') + '/'))),
      active: f.folder === src, dataset: { disk: src }, extra: trimLine,
      onclick: () => setFilter({ folder: f.folder === src ? null : src }),
      menu: () => [
        { label: 'Обложка', sub: [{ label: 'Выбрать картинку…', run: () => pickCover(key) }]
          .concat([1, 2, 3, 4].map((v) => ({ label: `Вариант ${v}`, run: () => setCover(key, `a:${v}`) })))
          .concat([{ label: 'Автоматически', run: () => setCover(key, '') }]) },
        { label: 'Открыть папку', run: () => invoke('open_folder', { path: src }).catch((e) => toast('error', String(e))) },
        ...(S.mode === 'sfx' ? [{ label: 'Обрезать тишину', run: () => trimFolder(src) }, { label: 'Вернуть оригиналы', run: () => revertFolder(src) }] : []),
        { label: 'Убрать из источников', run: () => removeSource(src) },
      ],
    }));
  }
  if (S.items.some((x) => x.cloud)) {
    parts.push(sideItem({ label: 'Библиотека Zelvo', key: 'zelvo', count: count((x) => x.cloud), active: f.folder === 'zelvo',
      onclick: () => setFilter({ folder: null, collection: null }) }));
  }
  parts.push(el('button', { type: 'button', class: 'zvl-side-addsrc', onclick: () => addFrom('folder') }, '+ ', el('span', { text: 'Добавить папку' })));
  dom.side.replaceChildren(...parts);
}

function setCover(key, text) {
  const old = /^img:(.+)$/.exec(S.meta.disk_covers[key] ?? '');
  if (old && text !== S.meta.disk_covers[key]) invoke('sfx_cover_delete', { name: old[1] }).catch(log);
  if (text) S.meta.disk_covers[key] = text;
  else delete S.meta.disk_covers[key];
  saveMeta();
  renderSide();
}

// A picture chosen for a folder: cut to a 256 px square, saved as a JPEG in the covers folder.
async function pickCover(key) {
  const path = await openDialog({ title: 'Обложка', filters: [{ name: 'Картинки', extensions: ['jpg', 'jpeg', 'png', 'webp'] }] }).catch(() => null);
  const file = Array.isArray(path) ? path[0] : path;
  if (!file) return;
  try {
    const blob = await fetch(fileUrl(file)).then((r) => {
      if (!r.ok) throw new Error(String(r.status));
      return r.blob();
    });
    const bitmap = await createImageBitmap(blob);
    const side = Math.min(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = 256;
    canvas.height = 256;
    canvas.getContext('2d').drawImage(bitmap, (bitmap.width - side) / 2, (bitmap.height - side) / 2, side, side, 0, 0, 256, 256);
    const data = canvas.toDataURL('image/jpeg', 0.86).split(',')[1];
    const name = await invoke('sfx_cover_save', { data });
    if (!S.coversDir) S.coversDir = await invoke('sfx_covers_dir').catch(() => null);
    setCover(key, `img:${name}`);
  } catch (e) {
    toast('error', `Не удалось сохранить обложку: ${e}`);
  }
}

// ------------------------------------------------------------------ head, sort and player

function renderHeads() {
  const head = (mode, label, cls) => {
    const on = S.sort.m === mode;
    return el('button', { type: 'button', class: `zvl-head ${cls}${on ? ' on' : ''}`, dataset: { sort: mode },
      onclick: () => setSort(headClick(S.sort, mode, S.aiOn)) }, el('span', { text: label }), on ? el('span', { class: 'zvl-arrow', text: S.sort.d === 1 ? '↑' : '↓' }) : null);
  };
  dom.heads.replaceChildren(el('span', { class: 'zvl-head-play' }), head('name', 'Название', 'zvl-head-name'),
    el('span', { class: 'zvl-head-wave' }), head('dur', 'Длительность', 'zvl-head-dur'), el('span', { class: 'zvl-head-heart' }));
  const m = SORT_MODES[S.sort.m];
  dom.sortBtn.replaceChildren(svgPath('M7 4v16M4 17l3 3 3-3M17 20V4M14 7l3-3 3 3', false), el('span', { text: m.label }), el('span', { class: 'zvl-dim' }, ' · ', el('span', { text: m.dirs[S.sort.d === 1 ? 0 : 1] ?? m.dirs[0] })));
}

function setSort(next) {
  S.sort = next;
  setJSON(sortKey(S.mode), next);
  usage('sort_change', next.m);
  refresh({ keepScroll: false });
}

function sortMenu(e) {
  const r = e.currentTarget.getBoundingClientRect();
  openMenu(r.left, r.bottom + 4, offeredModes(S.mode, S.aiOn).map((m) => ({
    label: SORT_MODES[m].label, checked: S.sort.m === m, run: () => setSort(menuPick(S.sort, m)),
  })));
}

function renderPlayer() {
  const item = S.playing;
  dom.playerName.textContent = item ? item.name : 'Ничего не играет';
  dom.playerName.toggleAttribute('data-no-i18n', Boolean(item));
  dom.player.classList.toggle('zvl-idle', !item);
  dom.playerPlay.replaceChildren(item && !S.paused ? pauseIcon() : playIcon());
  dom.playerFav.classList.toggle('on', Boolean(item && isFav(S.meta, item.key)));
  dom.playerFav.replaceChildren(heartIcon(Boolean(item && isFav(S.meta, item.key))));
  if (!item) dom.playerTime.textContent = '';
  for (const b of dom.modes.querySelectorAll('[data-mode]')) b.classList.toggle('on', b.dataset.mode === S.playMode);
}

function scrollTo(item) {
  const i = S.shown.indexOf(item);
  if (i >= 0) dom.list.scrollTop = Math.max(0, i * ROW_H - dom.list.clientHeight / 2 + ROW_H / 2);
}

// ------------------------------------------------------------------ adding files

async function addFrom(kind) {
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

function addMenu(e) {
  const r = e.currentTarget.getBoundingClientRect();
  openMenu(r.left, r.bottom + 4, [
    { label: 'Файлы', run: () => addFrom('files') },
    { label: 'Папку', run: () => addFrom('folder') },
  ]);
}

const overlay = { open: false, openedAt: 0, scan: null, paths: [], target: null, timer: 0, busy: false, hi: null };

function showOverlay() {
  dom.overlay.hidden = false;
  overlay.open = true;
  overlay.openedAt = Date.now();
}

function hideOverlay() {
  dom.overlay.hidden = true;
  overlay.open = false;
  overlay.scan = null;
  clearInterval(overlay.timer);
  highlight(null);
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
  document.querySelectorAll('.zvl-drop-suggest').forEach((n) => n.classList.remove('zvl-drop-suggest'));
  if (d.suggest) document.querySelector(`#zv-rail [data-tab="${d.suggest.tab}"]`)?.classList.add('zvl-drop-suggest');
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
  clearInterval(overlay.timer);
  overlay.timer = setInterval(pollCursor, 80);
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
      toast('error', `Не удалось добавить: ${e}`);
      return;
    }
  }
  const none = nothingNew(scan);
  if (none) {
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
function takeDrop(kind, paths) {
  if (kind === 'hover') onHover(paths);
  else if (kind === 'cancel') {
    if (!overlay.busy) hideOverlay();
  } else if (kind === 'drop') {
    const scan = overlay.scan;
    const target = overlay.target ?? { kind: 'section', section: S.mode };
    clearInterval(overlay.timer);
    if (!overlay.open) showOverlay();
    importPaths(paths, target, true, scan);
  }
}

function closeOverlayOnInput() {
  if (overlay.open && !overlay.busy && Date.now() - overlay.openedAt > 400) hideOverlay();
}

// ------------------------------------------------------------------ search

let meaningTimer = 0;
function onSearch() {
  S.query = dom.search.value;
  S.meaning = [];
  S.similar = null;
  refresh({ keepScroll: false });
  clearTimeout(meaningTimer);
  const q = S.query.trim();
  if (S.mode === 'music' && q.length >= 3 && !S.items.some((x) => zvText.nameHas(x, q))) {
    meaningTimer = setTimeout(() => musicMeaning(q), 700);
  }
}

async function musicMeaning(q) {
  try {
    const r = await invoke('music_smart_search', { mode: 'text', q, deep: false });
    if (S.query.trim() !== q || !Array.isArray(r)) return;
    const byFile = new Map(S.items.filter((x) => x.cloud).map((x) => [x.cloud.file, x]));
    S.meaning = r.map((row) => byFile.get(Array.isArray(row) ? row[0] : row?.file)).filter(Boolean);
    if (S.meaning.length) refresh();
  } catch (e) {
    log(e);
  }
}

// ------------------------------------------------------------------ building

function build(host) {
  dom.audio = el('audio', { preload: 'auto' });
  dom.audio.addEventListener('ended', onEnded);
  dom.search = el('input', { class: 'zv-input zvl-search', id: 'zv-sfx-search', type: 'search', placeholder: 'Поиск звука...', autocomplete: 'off', spellcheck: 'false' });
  dom.search.addEventListener('input', onSearch);
  dom.search.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      dom.search.value = '';
      onSearch();
    }
  });
  dom.searchBox = el('div', { class: 'zvl-search-box' }, el('span', { class: 'zvl-search-icon' }, icon('search', 16)), dom.search);

  dom.side = el('aside', { class: 'zvl-side' });
  dom.explain = el('div', { class: 'zvl-explain' });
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
  let hoverTimer = 0;
  let hoverKey = '';
  dom.list.addEventListener('mouseover', (e) => {
    const item = itemAt(e.target);
    if (!item || item.key === hoverKey) return;
    hoverKey = item.key;
    clearTimeout(hoverTimer);
    hoverTimer = setTimeout(() => signal(item, 'hover'), 400);
  });
  dom.list.addEventListener('mouseleave', () => {
    clearTimeout(hoverTimer);
    hoverKey = '';
  });

  dom.playerName = el('button', { type: 'button', class: 'zvl-player-name', onclick: () => S.playing && scrollTo(S.playing) });
  dom.playerTime = el('span', { class: 'zvl-player-time' });
  dom.playerPlay = el('button', { type: 'button', class: 'zvl-player-btn zvl-player-main', 'aria-label': 'Играть', onclick: () => (S.playing ? toggle(S.playing) : play(S.shown[0])) });
  const prev = el('button', { type: 'button', class: 'zvl-player-btn', 'aria-label': 'Предыдущий', onclick: () => play(neighbour(S.shown, S.playing, -1)) }, svgPath('M6 5v14M18 5 8 12l10 7z', true));
  const next = el('button', { type: 'button', class: 'zvl-player-btn', 'aria-label': 'Следующий', onclick: () => play(neighbour(S.shown, S.playing, 1)) }, svgPath('M18 5v14M6 5l10 7-10 7z', true));
  dom.playerFav = el('button', { type: 'button', class: 'zvl-heart zvl-player-fav', 'aria-label': 'В избранное', onclick: () => S.playing && favToggle(S.playing) });
  dom.modes = el('div', { class: 'zvl-modes', role: 'group' }, ...PLAY_MODES.map((m) => el('button', {
    type: 'button', class: 'zvl-mode', dataset: { mode: m.id }, title: m.tip, text: m.label,
    onclick: () => {
      S.playMode = m.id;
      setKey('zv_play_mode', m.id);
      renderPlayer();
    },
  })));
  dom.volume = el('input', { type: 'range', class: 'zvl-volume', min: '0', max: '1', step: '0.01', 'aria-label': 'Громкость' });
  dom.volume.addEventListener('input', () => {
    S.volume = Number(dom.volume.value);
    dom.audio.volume = S.volume;
  });
  dom.volume.addEventListener('change', () => invoke('set_sfx_volume', { volume: S.volume }).catch(log));
  dom.player = el('div', { class: 'zvl-player zvl-idle' }, prev, dom.playerPlay, next,
    el('div', { class: 'zvl-player-mid' }, dom.playerName, dom.playerTime), dom.playerFav, dom.modes,
    el('span', { class: 'zvl-vol-icon' }, icon('sfx', 16)), dom.volume);

  dom.ovTitle = el('div', { class: 'zvl-ov-title' });
  dom.ovNote = el('div', { class: 'zvl-ov-note' });
  dom.ovHint = el('div', { class: 'zvl-ov-hint' });
  const bars = el('div', { class: 'zvl-ov-bars' }, ...Array.from({ length: 84 }, (_, i) => el('i', { style: `animation-delay:${-(i % 12) * 0.09}s;height:${20 + ((i * 37) % 60)}%` })));
  dom.overlay = el('div', { class: 'zvl-overlay', hidden: true }, bars, dom.ovTitle, dom.ovNote, dom.ovHint);

  const main = el('div', { class: 'zvl-main' }, toolbar, dom.explain, dom.heads, dom.list, dom.overlay);
  host.replaceChildren(el('div', { class: 'zvl-body' }, dom.side, main), dom.player, dom.audio);
  host.classList.add('zvl-view');
  for (const ev of ['pointerdown', 'keydown', 'wheel']) window.addEventListener(ev, closeOverlayOnInput, true);
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== 'v') return;
    if (e.target.closest?.('input, textarea, [contenteditable]')) return;
    if (currentSection().panel || currentSection().view !== 'sfx') return;
    invoke('clipboard_files').then((paths) => {
      if (Array.isArray(paths) && paths.length) importPaths(paths, { kind: 'section', section: S.mode }, false);
    }).catch(log);
  });
  window.addEventListener('resize', () => renderRows(true));
  zvI18n.onChange?.(() => reload());
}

function setMode(mode) {
  if (mode === S.mode && S.loadedOnce) return;
  if (S.loadedOnce) S.lists.set(S.mode, { items: S.items, meta: S.meta, sources: S.sources, at: Date.now() });
  stop();
  S.mode = mode;
  S.filters = { collection: null, folder: null, tags: [] };
  S.piece = null;
  S.items = [];
  S.loadedOnce = false;
  dom.title.textContent = mode === 'music' ? 'Музыка' : 'Звуки';
  dom.search.placeholder = mode === 'music' ? 'Поиск трека...' : 'Поиск звука...';
  reload();
}

async function start() {
  S.aiOn = await invoke('get_ai_enabled').then(Boolean).catch(() => false);
  S.coversDir = await invoke('sfx_covers_dir').catch(() => null);
  const vol = await invoke('get_sfx_volume').catch(() => null);
  if (Number.isFinite(vol)) S.volume = Math.min(1, Math.max(0, vol));
  dom.volume.value = String(S.volume);
  listen('zv-drag-done', (e) => onDragDone(e.payload));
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
  await reload();
}

function mount(host) {
  build(host);
  start();
  initQuickBridge({ sectionList, saveMeta, current: () => S.mode, refreshShown: () => {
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

// For the page's own tests and tools.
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
