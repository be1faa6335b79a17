// The virtualised rows (only those in view, and a few around, exist) and their waveforms: bars
// from a cloud item's stored peaks or measured from the file, coloured up to the play position,
// with the marked piece; the row icons. Rows that stay in view are kept as they are: a row is made
// again only when what it shows changed.

import { el } from '../lib/icons.js';
import zvText from '../lib/zv-text.js';
import { kindLabel } from '../lib/kinds.js';
import { fmtDur } from '../lib/duration.js';
import { listBars } from '../lib/peaks.js';
import { measured, cached, drawBars } from '../lib/waveform.js';
import { durOf, playPath, baseName } from './logic/items.js';
import { isFav, FAV } from './logic/meta.js';
import { ROW_H, S, dom } from './state.js';

// The bars of a stored peak text, made once per text.
const storedBars = new Map();

function peakBars(text) {
  let bars = storedBars.get(text);
  if (!bars) {
    bars = listBars(text);
    if (storedBars.size >= 2000) storedBars.clear();
    storedBars.set(text, bars);
  }
  return bars;
}

function barsOf(item) {
  if (item.cloud && !item.cloud.cached && item.cloud.peaks) return peakBars(item.cloud.peaks);
  const m = cached(playPath(item));
  if (m && m.values) return m.values;
  if (item.cloud?.peaks) return peakBars(item.cloud.peaks);
  return null;
}

// The theme's wave colours, read once per theme change.
let palette = null;

function colors() {
  if (!palette) {
    const cs = getComputedStyle(document.body);
    palette = {
      color: cs.getPropertyValue('--zvl-wave').trim() || '#555',
      played: cs.getPropertyValue('--zv-accent-c').trim() || '#bb86fc',
      pieceColor: 'rgba(187,134,252,0.22)',
    };
  }
  return palette;
}

// A row's canvas size in CSS pixels (every row's is the same), measured once per resize.
let waveSize = null;

function sizeOf(canvas) {
  if (waveSize) return waveSize;
  const size = { width: canvas.clientWidth, height: canvas.clientHeight };
  if (size.width > 0 && size.height > 0 && canvas.isConnected) waveSize = size;
  return size;
}

// The window was resized or the theme changed: sizes and colours are read again, every row drawn.
export function relayout() {
  waveSize = null;
  palette = null;
  drawn = new Map();
  renderRows(true);
}

if (typeof window !== 'undefined') window.addEventListener('zv-theme', () => dom.rows && relayout());

export function drawWave(row, item) {
  const canvas = row.querySelector('canvas');
  if (!canvas) return;
  let bars = barsOf(item);
  if (!bars) {
    bars = new Array(90).fill(0.12);
    if (!item.cloud || item.cloud.cached) {
      measured(playPath(item), durOf(item)).then((m) => {
        if (m.values && row.isConnected && row.dataset.key === item.key) drawWave(row, item);
        if (m.dur && !(item.dur > 0)) item.dur = m.dur;
      });
    }
  }
  const playing = S.playing === item;
  const dur = durOf(item) || dom.audio.duration || 0;
  const progress = playing && dur ? dom.audio.currentTime / dur : -1;
  const piece = S.piece && S.piece.item === item && dur ? [S.piece.start / dur, S.piece.end / dur] : null;
  drawBars(canvas, bars, { progress, piece, ...colors(), ...sizeOf(canvas) });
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

// The canvases of rows that left the list, taken again by the next rows made: a canvas of the same
// size keeps its drawing surface, which is costly to make.
let spareCanvases = [];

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
      kind ? el('span', { class: 'zvl-kind', ...(S.meta.kind_names?.[kind] ? { 'data-no-i18n': true } : {}), text: kindLabel(S.meta, kind) }) : null,
      item.trim?.path ? el('span', { class: 'zvl-kind zvl-trimmed', text: 'обрезан' }) : null,
      ...tagChips(item))),
  el('div', { class: 'zvl-wave' }, spareCanvases.pop() ?? el('canvas', { class: 'zvl-canvas' })),
  el('div', { class: 'zvl-dur', text: fmtDur(durOf(item)) }),
  el('button', { type: 'button', class: `zvl-heart${fav ? ' on' : ''}`, 'aria-label': fav ? 'Убрать из избранного' : 'В избранное', title: fav ? 'Убрать из избранного' : 'В избранное' }, heartIcon(fav)));
  return row;
}

export function playIcon() {
  return svgPath('M8 5v14l11-7z', true);
}

export function pauseIcon() {
  return svgPath('M7 5h4v14H7zM13 5h4v14h-4z', true);
}

export function heartIcon(on) {
  return svgPath('M12 20s-7-4.4-7-10a4 4 0 0 1 7-2.6A4 4 0 0 1 19 10c0 5.6-7 10-7 10z', on);
}

// Each icon is made once and copied after: a keystroke makes a few dozen rows.
const icons = new Map();

export function svgPath(d, fill) {
  const key = `${fill ? 1 : 0}${d}`;
  let svg = icons.get(key);
  if (!svg) {
    svg = makeSvgPath(d, fill);
    icons.set(key, svg);
  }
  return svg.cloneNode(true);
}

function makeSvgPath(d, fill) {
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

// Everything a row shows, as one text: a row is kept while this stays the same.
function lookOf(item) {
  const tags = S.meta.tag_associations?.[item.key];
  const colls = S.meta.folder_associations?.[item.key];
  const colours = tags?.length ? tags.slice(0, 3).map((t) => S.meta.tags.find((x) => x.name === t)?.color ?? '') : null;
  const piece = S.piece && S.piece.item === item ? [S.piece.start, S.piece.end] : null;
  return JSON.stringify([item.name, item.raw, item.sub, item.dir, item.dur, item.trim?.path ?? null, zvText.kindOf(item, S.meta),
    tags ?? null, colls ?? null, colours, S.playing === item, S.playing === item && S.paused, S.loading.has(item.key), piece]);
}

// The rows made, by key: {row, item, i, look}.
let drawn = new Map();

// Only the rows in view (and a few around) exist; those already there and unchanged stay.
export function renderRows(force = false) {
  const top = dom.list.scrollTop;
  const h = dom.list.clientHeight || 600;
  const first = Math.max(0, Math.floor(top / ROW_H) - 6);
  const last = Math.min(S.shown.length, Math.ceil((top + h) / ROW_H) + 6);
  if (!force && dom.rows.dataset.range === `${first}:${last}`) return;
  dom.rows.dataset.range = `${first}:${last}`;
  const next = new Map();
  const rows = [];
  const made = [];
  // What stays is known before anything is made, so the canvases of the rows that go serve the new.
  const looks = [];
  const keep = new Set();
  for (let i = first; i < last; i++) {
    const item = S.shown[i];
    const look = lookOf(item);
    looks.push(look);
    const old = drawn.get(item.key);
    if (old && old.item === item && old.look === look) keep.add(old.row);
  }
  spareCanvases = [];
  for (const { row } of drawn.values()) {
    const canvas = !keep.has(row) && row.querySelector('canvas');
    if (canvas) spareCanvases.push(canvas);
  }
  for (let i = first; i < last; i++) {
    const item = S.shown[i];
    const look = looks[i - first];
    const old = drawn.get(item.key);
    let row;
    if (old && old.item === item && old.look === look && !next.has(item.key)) {
      row = old.row;
      if (old.i !== i) {
        row.style.top = `${i * ROW_H}px`;
        row.dataset.i = String(i);
      }
    } else {
      row = buildRow(item, i);
      made.push([row, item]);
    }
    if (!next.has(item.key)) next.set(item.key, { row, item, i, look });
    rows.push(row);
    const visTop = i * ROW_H;
    if (visTop + ROW_H > top && visTop < top + h) S.seen.add(item.key);
  }
  // Kept rows move with their drawn canvases; only new ones are drawn.
  const same = rows.length === dom.rows.children.length && rows.every((r, k) => dom.rows.children[k] === r);
  if (!same) dom.rows.replaceChildren(...rows);
  drawn = next;
  spareCanvases = [];
  for (const [row, item] of made) drawWave(row, item);
}

export function rowOf(item) {
  return item ? dom.rows.querySelector(`.zvl-row[data-key="${CSS.escape(item.key)}"]`) : null;
}

export function redrawRow(item) {
  const row = rowOf(item);
  if (!row) return;
  const i = Number(row.dataset.i);
  const fresh = buildRowDrawn(item, i);
  row.replaceWith(fresh);
  drawn.set(item.key, { row: fresh, item, i, look: lookOf(item) });
}

function buildRowDrawn(item, i) {
  const row = buildRow(item, i);
  requestAnimationFrame(() => drawWave(row, item));
  return row;
}

export function itemAt(node) {
  const row = node?.closest?.('.zvl-row');
  if (!row) return null;
  return S.shown[Number(row.dataset.i)] ?? null;
}
