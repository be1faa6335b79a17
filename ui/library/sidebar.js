// The sidebar: all sounds, favourites, collections, tags and sources as filters of the list; a
// source's menu (cover, opening, trimming, removing) and the folder covers.

import { invoke, openDialog, fileUrl } from '../lib/zv-shell.js';
import { el, icon } from '../lib/icons.js';
import { baseName, folderKey } from './logic/items.js';
import { deleteCollection, FAV } from './logic/meta.js';
import { openMenu, confirmBox } from './menu.js';
import { S, dom, log, usage, toast } from './state.js';
import { saveMeta, reload } from './lists.js';
import { refresh } from './shown.js';
import { newCategory } from './item-menu.js';
import { trimFolder, revertFolder } from './trim.js';
import { addFrom } from './drop-import.js';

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
  const b = el('button', { type: 'button', class: `zv-side-item zvl-side-item${active ? ' active' : ''}`, dataset, onclick },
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

export function setFilter(patch) {
  Object.assign(S.filters, patch);
  S.similar = null;
  renderSide();
  refresh({ keepScroll: false });
}

// Every count the sidebar shows, from one pass over the items: per collection name the items it
// holds, per source the own items under its folder, and the cloud items. With `slice` (a slicer
// of ui/lib/slices.js) the pass pauses between slices (a promise of the counts then).
function countsOf(items, meta, sources, slice = null) {
  const colls = new Map();
  const roots = sources.map((src) => src.replace(/\/+$/, ''));
  const under = roots.map((r) => `${r}/`);
  const bySource = roots.map(() => 0);
  let cloud = 0;
  const counted = () => ({ coll: (name) => colls.get(name) ?? 0, source: (k) => bySource[k], cloud });
  const count = (x) => {
    const names = meta.folder_associations?.[x.key];
    if (Array.isArray(names)) {
      for (let i = 0; i < names.length; i++) {
        if (names.indexOf(names[i]) === i) colls.set(names[i], (colls.get(names[i]) ?? 0) + 1);
      }
    }
    if (x.cloud) {
      cloud += 1;
      return;
    }
    for (let k = 0; k < roots.length; k++) if (x.dir === roots[k] || x.dir.startsWith(under[k])) bySource[k] += 1;
  };
  if (!slice) {
    for (const x of items) count(x);
    return counted();
  }
  return (async () => {
    for (let i = 0; i < items.length; i++) {
      count(items[i]);
      if ((i & 1023) === 1023 && slice.due()) await slice.pause();
    }
    return counted();
  })();
}

// The counts made in slices for the next renderSide, when nothing changed in between.
let prepared = null; // {items, meta, sources, rev, counts}

export async function prepareSide(slice) {
  const { items, meta, sources, rev } = S;
  const counts = await countsOf(items, meta, sources, slice);
  prepared = { items, meta, sources, rev, counts };
}

function sideCounts() {
  const p = prepared;
  prepared = null;
  if (p && p.items === S.items && p.meta === S.meta && p.sources === S.sources && p.rev === S.rev) return p.counts;
  return countsOf(S.items, S.meta, S.sources);
}

export function renderSide() {
  const meta = S.meta;
  const f = S.filters;
  const counts = sideCounts();
  const parts = [el('div', { class: 'zvl-side-head', text: 'Библиотека' })];
  parts.push(sideItem({ label: S.mode === 'music' ? 'Все треки' : 'Все звуки', count: S.items.length, active: !f.collection && !f.folder && !f.tags.length,
    onclick: () => setFilter({ collection: null, folder: null, tags: [] }) }));
  parts.push(sideItem({ label: 'Избранное', count: counts.coll(FAV), active: f.collection === FAV, dataset: { coll: FAV },
    onclick: () => setFilter({ collection: f.collection === FAV ? null : FAV }) }));
  parts.push(el('div', { class: 'zvl-side-head' }, el('span', { text: 'Подборки' }),
    el('button', { type: 'button', class: 'zvl-side-add', title: 'Новая подборка', onclick: () => newCategory('coll', null), text: '+' })));
  for (const c of meta.folders.filter((x) => x.name !== FAV)) {
    parts.push(sideItem({
      label: c.name, raw: true, count: counts.coll(c.name), active: f.collection === c.name,
      dataset: { coll: c.name }, onclick: () => setFilter({ collection: f.collection === c.name ? null : c.name }),
      extra: null,
      menu: () => [{ label: 'Удалить подборку', run: () => {
        const holders = Object.keys(S.meta.folder_associations).filter((k) => S.meta.folder_associations[k].includes(c.name));
        deleteCollection(S.meta, c.name);
        if (S.filters.collection === c.name) S.filters.collection = null;
        saveMeta(S.mode, S.meta, holders);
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
  for (const [k, src] of S.sources.entries()) {
    const busy = S.trimming?.folder === src;
    const trimLine = busy ? el('span', { class: 'zvl-side-busy', text: S.trimming.total ? `${S.trimming.done} из ${S.trimming.total}` : 'Ищу тишину' }) : null;
    const key = folderKey(src);
    parts.push(sideItem({
      label: baseName(src.replace(/[\\/]+$/, '')) || src, raw: true, key, count: counts.source(k),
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
    parts.push(sideItem({ label: 'Библиотека Zelvo', key: 'zelvo', count: counts.cloud, active: f.folder === 'zelvo',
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
  saveMeta(S.mode, S.meta, []); // covers are not searched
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
