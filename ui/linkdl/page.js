// The link download section "Скачать", mounted with registerSection('linkdl', …): the link field
// and the clipboard offer, the probe card (card.js), the cut editor (cut-editor.js, loaded when
// "Отрезок" is first opened), the download list with its sidebar (rows.js), the help and the
// introduction (help.js). Decisions without the DOM live in ./logic/*.js.
//
// window.zvLinkDl {open, close, intro, probe(link), on}; window.zvLinkDlHide() closes the section;
// window.zvLinkDlBusy() answers whether a download is active.

import { registerSection, closeSection, currentSection, openSection } from '../main/sections.js';
import { openSettings } from '../main/settings-link.js';
import { invoke, listen, openDialog } from '../lib/zv-shell.js';
import { el, icon } from '../lib/icons.js';
import { zvI18n } from '../lib/i18n.js';
import { zvUsage } from '../lib/usage.js';
import { showToast } from '../lib/toast.js';
import { zvConfirm } from '../settings/confirm.js';
import { LINKDL_EN } from '../i18n/linkdl.en.js';
import { S, dom, hooks, readStored, save, load, activeItems } from './state.js';
import { findLink, hostOf, addSeen, clipboardOffer, shortLink, isWebLink } from './logic/links.js';
import { startQuality, qualityOf } from './logic/quality.js';
import { startName } from './logic/names.js';
import { readFailure } from './logic/errors.js';
import { openingCut } from './logic/cut.js';
import { isActive, isDone, isFailed, inPlace, baseName } from './logic/list.js';
import { itemMessage } from './logic/errors.js';
import { renderProbe, renderCardParts, currentCut, defaultNow, refreshName, closeMenu } from './card.js';
import { renderSide, renderList, renderHead, updateRow, scheduleList, attachRowDrag, closeRowMenu, doneAt } from './rows.js';
import { openHelp, closeHelp, openIntro, closeIntro } from './help.js';

zvI18n.register(LINKDL_EN);

const FLY_MS = 620;
const reducedMotion = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true;
const toastFailure = (reason) => showToast('error', zvI18n.t(readFailure(reason).text));

// ---- the state and the list ---------------------------------------------------------------------

function readState(v) {
  if (!v || typeof v !== 'object') return false;
  if (typeof v.dir === 'string') S.state.dir = v.dir;
  if (v.tools && typeof v.tools === 'object') S.state.tools = { ...S.state.tools, ...v.tools };
  if (typeof v.engine === 'boolean') S.state.engine = v.engine;
  if (Array.isArray(v.items)) {
    // Items not in the list are dropped.
    const next = new Map();
    for (const i of v.items) if (i && typeof i.id === 'string' && i.id) next.set(i.id, i);
    S.items = next;
  }
  return true;
}

async function loadState() {
  try {
    readState(await invoke('linkdl_state'));
    S.loaded = true;
  } catch (e) {
    toastFailure(e);
  }
}

function keepPlace() {
  if (S.place === 'err' && ![...S.items.values()].some(isFailed)) {
    S.place = 'all';
    save('place', 'all');
  }
}

function render() {
  if (!dom.root) return;
  keepPlace();
  renderSide();
  renderList();
  renderProbe();
}

function goPlace(place) {
  S.place = place;
  save('place', place);
  closeRowMenu();
  renderSide();
  renderList();
}

// An item from a reply or an event, merged by id.
function mergeItem(item) {
  if (!item || typeof item.id !== 'string' || !item.id) return;
  const prev = S.items.get(item.id);
  S.items.set(item.id, item);
  if (prev && isActive(prev) && !isActive(item)) ended(item);
  if (!dom.root || !S.on) return;
  if (prev && isActive(prev) && isDone(item)) finishRow(item);
  else updateRow(item, prev);
  if (!prev || prev.state !== item.state) {
    keepPlace();
    renderSide();
  }
}

function ended(item) {
  const site = item.site || hostOf(item.url);
  if (item.state === 'done') {
    doneAt.set(item.id, Date.now());
    setTimeout(() => {
      if (S.on) scheduleList();
    }, 3100);
    zvUsage('linkdl_done', site);
    if (!S.on) showToast('success', zvI18n.t('Скачано: {0}', [item.title || baseName(item.path) || item.name]));
  } else if (item.state === 'error') {
    zvUsage('linkdl_error', `${item.err || 'unknown'}:${site}${item.why ? `:${item.why}` : ''}`);
    if (!S.on) showToast('error', zvI18n.t(itemMessage(item)));
  }
}

// A shown row that finishes: the bar shows 100 %, fades after 620 ms, the row turns finished at 900 ms.
function finishRow(item) {
  const row = dom.list.querySelector(`.zvd-row[data-id="${CSS.escape(item.id)}"]`);
  const fill = row?.querySelector('.zvd-level');
  if (!fill || reducedMotion()) {
    scheduleList();
    return;
  }
  fill.dataset.target = '1';
  fill.style.width = '100%';
  row.classList.add('zvd-finishing');
  setTimeout(() => row.querySelector('.zvd-bar')?.classList.add('zvd-fade'), FLY_MS);
  setTimeout(scheduleList, 900);
}

// ---- probing ------------------------------------------------------------------------------------

function setSeen(link) {
  S.seen = addSeen(S.seen, link);
  save('seen', S.seen);
}

function destroyEditor() {
  try {
    S.editor?.destroy();
  } catch (e) {
    console.error(e);
  }
  S.editor = null;
  S.preview = null;
}

function clearProbe() {
  S.probeSeq++;
  destroyEditor();
  S.probe = { phase: 'idle', link: '', rec: null, code: '', text: '' };
  S.sel = { q: 0, cut: false, from: null, to: null, name: '', named: false, nameOpen: false };
}

/**
 * Probes the link of `text`. from "field" or "paste" says which message a text without a link
 * gets; `force` probes again a link already shown.
 */
async function probe(text, { from = 'field', force = false } = {}) {
  const link = findLink(text);
  if (!link) {
    showToast('info', zvI18n.t(from === 'paste' ? 'В буфере нет ссылки — скопируйте адрес ролика в браузере'
      : 'Это не похоже на ссылку — скопируйте адрес ролика из браузера'));
    return;
  }
  if (dom.field) dom.field.value = link;
  if (!force && S.probe.link === link && (S.probe.phase === 'wait' || S.probe.phase === 'card')) {
    renderField();
    return;
  }
  setSeen(link);
  hideOffer();
  clearProbe();
  const seq = S.probeSeq;
  S.probe = { phase: 'wait', link, rec: null, code: '', text: '' };
  zvUsage('linkdl_probe', hostOf(link));
  renderProbe();
  let rec;
  try {
    rec = await invoke('linkdl_probe', { url: link });
    if (!rec || typeof rec !== 'object' || typeof rec.key !== 'string' || !rec.key) throw 'unknown';
  } catch (e) {
    if (seq !== S.probeSeq) return;
    const f = readFailure(e);
    S.probe = { phase: 'err', link, rec: null, code: f.code, text: f.text };
    zvUsage('linkdl_probe_fail', `${f.code}:${hostOf(link)}${f.why ? `:${f.why}` : ''}`);
    renderProbe();
    return;
  }
  if (seq !== S.probeSeq) return;
  S.probe = { phase: 'card', link, rec, code: '', text: '' };
  zvUsage('linkdl_card', hostOf(link));
  applySelection(rec);
  renderProbe();
  if (rec.has_storyboard) fetchStoryboard(rec.key);
  if (S.sel.cut) openEditor();
}

// The selection of a new card: a pending wish for this link, else the defaults.
function applySelection(p) {
  const len = Number(p.duration) || 0;
  const wish = S.wish && S.wish.link === p.url ? S.wish : null;
  S.wish = null;
  S.sel = { q: startQuality(p, { wish: wish?.quality ?? null, qfav: S.qfav, q: S.q }), cut: false, from: null, to: null, name: '', named: false, nameOpen: false };
  if (wish?.cut && wish.from != null && wish.to != null) {
    const o = openingCut(wish.from, wish.to, len);
    S.sel.from = o.from;
    S.sel.to = o.to;
    S.sel.cut = true;
  }
  S.sel.name = defaultNow();
}

function applyDefault(p) {
  if (S.probe.phase !== 'card' || S.probe.rec !== p) return;
  S.sel.q = startQuality(p, { qfav: S.qfav, q: S.q });
  renderCardParts();
}

function chooseQuality(v) {
  S.sel.q = v;
  renderCardParts();
}

// ---- the cut editor -----------------------------------------------------------------------------

const usableBoard = (b) => b && Array.isArray(b.sheets) && b.sheets.length > 0 && b.cols > 0 && b.rows > 0 && b.n > 0;

async function fetchStoryboard(key) {
  if (S.boards.has(key)) return S.boards.get(key);
  S.boards.set(key, null);
  let board = null;
  try {
    const b = await invoke('linkdl_storyboard', { key });
    board = usableBoard(b) ? b : null;
  } catch {
    board = null; // the strip stays without frames
  }
  S.boards.set(key, board);
  if (board && S.editor && S.probe.rec?.key === key) S.editor.setStoryboard(board);
  return board;
}

async function fetchPreview(key) {
  if (S.preview?.key === key) return;
  try {
    const pv = await invoke('linkdl_preview', { key });
    if (!pv || typeof pv.url !== 'string' || !pv.url || S.probe.rec?.key !== key) return;
    S.preview = { key, url: pv.url, w: pv.w, h: pv.h, audio: pv.audio };
    S.editor?.setPreview({ url: pv.url, w: pv.w, h: pv.h, audio: pv.audio });
  } catch {
    // the editor works on the storyboard alone
  }
}

function toggleCut() {
  if (S.sel.cut) {
    S.sel.cut = false;
    S.editor?.pause();
    renderCardParts();
    return;
  }
  S.sel.cut = true;
  openEditor();
}

async function openEditor() {
  const p = S.probe.rec;
  if (!p) return;
  const len = Number(p.duration) || 0;
  const o = openingCut(S.sel.from ?? 0, S.sel.to ?? len, len);
  S.sel.from = o.from;
  S.sel.to = o.to;
  renderCardParts();
  if (p.has_storyboard) fetchStoryboard(p.key);
  fetchPreview(p.key);
  if (S.editor) return;
  const seq = S.probeSeq;
  let mod;
  try {
    mod = await import('./cut-editor.js');
  } catch (e) {
    console.warn('[linkdl] the cut editor is not available', e);
    return; // the summary alone
  }
  if (seq !== S.probeSeq || !S.sel.cut || S.editor || !dom.cutHost) return;
  try {
    S.editor = mod.createCutEditor(dom.cutHost, {
      length: len, from: S.sel.from, to: S.sel.to, storyboard: S.boards.get(p.key) ?? null,
      preview: S.preview?.key === p.key ? S.preview : null, muted: S.muted, vol: S.vol,
      onCut(from, to) {
        S.sel.from = from;
        S.sel.to = to;
        refreshName();
        renderCardParts();
      },
      onSound(vol, muted) {
        S.vol = vol;
        S.muted = muted;
        save('vol', vol);
        save('muted', muted);
      },
    });
  } catch (e) {
    console.error(e);
    S.editor = null;
  }
}

// ---- starting -----------------------------------------------------------------------------------

function startOptions() {
  const p = S.probe.rec;
  const cut = currentCut();
  const def = defaultNow();
  return {
    quality: S.sel.q === 'audio' ? 0 : S.sel.q || 0,
    audio_only: S.sel.q === 'audio',
    from: cut ? cut.from : null,
    to: cut ? cut.to : null,
    name: S.sel.named ? startName(S.sel.name, def) : def,
    p,
  };
}

async function start() {
  if (S.starting || S.probe.phase !== 'card' || !S.probe.rec) return;
  const { p, ...opts } = startOptions();
  const link = S.probe.link;
  S.starting = true;
  renderCardParts();
  const thumb = dom.card?.querySelector('.zvd-thumb img');
  const from = thumb?.getBoundingClientRect();
  let item;
  try {
    item = await invoke('linkdl_start', { key: p.key, opts });
  } catch (e) {
    S.starting = false;
    const f = readFailure(e);
    if (f.code === 'gone' && S.probe.rec === p) {
      S.wish = { link, quality: opts.audio_only ? 'audio' : opts.quality || null, cut: opts.from !== null, from: opts.from, to: opts.to };
      showToast('info', zvI18n.t('Ссылку пришлось открыть заново — проверьте выбор и нажмите «Скачать» ещё раз'));
      probe(link, { force: true });
    } else {
      showToast('error', zvI18n.t(f.text));
      renderCardParts();
    }
    return;
  }
  S.starting = false;
  const q = opts.audio_only ? 'audio' : opts.quality;
  if (q) {
    S.q = q;
    save('q', q);
  }
  const label = opts.audio_only ? 'audio' : String(qualityOf(p, opts.quality)?.h ?? opts.quality);
  zvUsage('linkdl_start', `${label}${opts.from !== null ? ' cut' : ''}`);
  if (item && typeof item.id === 'string') {
    S.items.set(item.id, item);
    if (!inPlace(item, S.place)) {
      S.place = 'all';
      save('place', 'all');
    }
  }
  clearProbe();
  if (dom.field) dom.field.value = '';
  render();
  if (item?.id && from && thumb) fly(thumb, from, item.id);
  dom.field?.focus();
}

// The cover flies into the new row of the list.
function fly(img, from, id) {
  if (reducedMotion() || !img.src) return;
  const to = dom.list.querySelector(`.zvd-row[data-id="${CSS.escape(id)}"] .zvd-pic`)?.getBoundingClientRect();
  if (!to || typeof document.body.animate !== 'function') return;
  const ghost = el('img', { class: 'zvd-fly', src: img.src, alt: '' });
  Object.assign(ghost.style, { left: `${from.left}px`, top: `${from.top}px`, width: `${from.width}px`, height: `${from.height}px` });
  document.body.appendChild(ghost);
  const dx = to.left - from.left;
  const dy = to.top - from.top;
  const s = to.width / (from.width || 1);
  ghost.animate([{ transform: 'none', opacity: 1 }, { transform: `translate(${dx}px, ${dy}px) scale(${s})`, opacity: 0.6 }],
    { duration: FLY_MS, easing: 'cubic-bezier(.5,0,.2,1)' }).finished.finally(() => ghost.remove());
}

// ---- the field and the clipboard ----------------------------------------------------------------

async function readClipboard() {
  try {
    const t = await invoke('clip_text');
    if (typeof t === 'string') return t;
  } catch {
    // the browser clipboard below
  }
  try {
    return await navigator.clipboard.readText();
  } catch {
    return null;
  }
}

async function pasteFromClipboard() {
  const text = await readClipboard();
  if (text !== null && findLink(text)) {
    probe(text, { from: 'paste' });
    return;
  }
  dom.field?.focus();
  showToast('info', zvI18n.t(text === null ? 'Нажмите Ctrl+V, чтобы вставить ссылку' : 'В буфере нет ссылки — скопируйте адрес ролика в браузере'));
}

function fieldShowsLink() {
  return S.probe.phase !== 'idle' && dom.field.value.trim() === S.probe.link;
}

function renderField() {
  if (!dom.fieldBtn) return;
  const v = dom.field.value.trim();
  let face;
  if (!v) face = ['paste', 'Вставить из буфера (Ctrl+V)', 'Вставить'];
  else if (fieldShowsLink()) face = ['clear', 'Очистить', 'Очистить'];
  else face = ['find', 'Найти (Enter)', 'Найти'];
  dom.fieldBtn.dataset.face = face[0];
  dom.fieldBtn.title = face[1];
  dom.fieldBtn.setAttribute('aria-label', face[1]);
  dom.fieldBtn.replaceChildren(el('span', { text: face[2] }));
}

function clearAll() {
  clearProbe();
  dom.field.value = '';
  renderProbe();
  dom.field.focus();
}

function onFieldButton() {
  const face = dom.fieldBtn.dataset.face;
  if (face === 'paste') pasteFromClipboard();
  else if (face === 'clear') clearAll();
  else probe(dom.field.value, { from: 'field' });
}

function onFieldKey(e) {
  if (e.key === 'Enter') {
    e.preventDefault();
    const v = dom.field.value.trim();
    if (!v) pasteFromClipboard();
    else if (fieldShowsLink() && S.probe.phase === 'card') start();
    else probe(v, { from: 'field' });
  } else if (e.key === 'Escape' && dom.field.value) {
    e.preventDefault();
    e.stopPropagation();
    clearAll();
  }
}

// A paste into the field probes the pasted text's link at once. Text without a link is left in
// the field (the user may be typing the address by hand) with the field's message.
const fieldPastes = new WeakSet(); // pastes the field handled, so the section's handler skips them

function onFieldPaste(e) {
  fieldPastes.add(e);
  const text = e.clipboardData?.getData('text/plain') ?? '';
  if (findLink(text)) e.preventDefault();
  probe(text, { from: 'field' });
}

function hideOffer() {
  S.offer = null;
  dom.offer?.replaceChildren();
  if (dom.offer) dom.offer.hidden = true;
}

// The clipboard's link under the field, while the section is open, idle and the field empty.
async function offerClipboard() {
  if (!S.on || S.probe.phase !== 'idle' || dom.field.value.trim() || dom.intro) return;
  const text = await readClipboard();
  if (!S.on || S.probe.phase !== 'idle' || dom.field.value.trim()) return;
  const link = text === null ? null : clipboardOffer(text, S.seen, [...S.items.values()]);
  if (!link) {
    hideOffer();
    return;
  }
  S.offer = link;
  dom.offer.hidden = false;
  dom.offer.replaceChildren(
    el('span', { class: 'zvd-offer-label', text: 'В буфере' }),
    el('span', { class: 'zvd-offer-link', 'data-no-i18n': true, text: shortLink(link) }),
    el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvd-offer-go', text: 'Вставить', onclick: () => probe(link, { from: 'paste' }) }),
    el('button', { type: 'button', class: 'zvd-x zvd-offer-no', title: 'Не нужно', 'aria-label': 'Не нужно', onclick: () => {
      setSeen(link);
      hideOffer();
    } }, icon('close', 14)));
}

// ---- row actions --------------------------------------------------------------------------------

async function cancel(item) {
  try {
    await invoke('linkdl_cancel', { id: item.id });
  } catch (e) {
    toastFailure(e);
  }
}

async function retry(item) {
  try {
    const next = await invoke('linkdl_retry', { id: item.id });
    if (next && typeof next.id === 'string') {
      if (next.id !== item.id) S.items.delete(item.id);
      S.items.set(next.id, next);
      scheduleList();
    }
  } catch (e) {
    toastFailure(e);
  }
}

function reveal(item) {
  if (!item.path) return;
  invoke('reveal_in_explorer', { path: item.path }).catch(() => showToast('error', zvI18n.t('Файла нет на месте — его переместили или удалили')));
}

// "Скачать снова" and "Скачать с другими настройками": the item's choice becomes a wish.
function again(item) {
  const d = Number(item.duration) || 0;
  const cut = item.from != null || item.to != null;
  S.wish = { link: item.url, quality: item.audio_only ? 'audio' : item.quality || null, cut,
    from: cut ? item.from ?? 0 : null, to: cut ? item.to ?? d : null };
  dom.main?.scrollTo?.({ top: 0 });
  probe(item.url, { from: 'field', force: true });
}

async function copyLink(item) {
  let ok = false;
  try {
    await navigator.clipboard.writeText(item.url);
    ok = true;
  } catch {
    const area = el('textarea', { class: 'zvd-copy-area', 'aria-hidden': 'true' });
    area.value = item.url;
    document.body.appendChild(area);
    area.select();
    try {
      ok = document.execCommand('copy');
    } catch {
      ok = false;
    }
    area.remove();
  }
  if (ok) {
    setSeen(item.url);
    showToast('success', zvI18n.t('Ссылка скопирована'));
  } else showToast('error', zvI18n.t('Не удалось скопировать'));
}

// Removed rows fold away (at most 40 animated), then the list is redrawn.
function foldAway(ids) {
  const rows = ids.map((id) => dom.list.querySelector(`.zvd-row[data-id="${CSS.escape(id)}"]`)).filter(Boolean).slice(0, 40);
  if (reducedMotion() || !rows.length || typeof rows[0].animate !== 'function') return Promise.resolve();
  return Promise.all(rows.map((r) => r.animate([{ height: `${r.offsetHeight}px`, opacity: 1 }, { height: '0px', opacity: 0 }],
    { duration: 220, easing: 'ease-in' }).finished.catch(() => {}))).then(() => {});
}

async function removeItems(items, deleteFiles) {
  if (deleteFiles) {
    const many = items.length > 1;
    const sure = await zvConfirm(zvI18n.t(many ? 'Удалить файлы с диска?' : 'Удалить файл с диска?'), zvI18n.t('Файл пропадёт из папки насовсем'), zvI18n.t('Удалить'));
    if (!sure) return;
  }
  const ids = items.map((i) => i.id);
  try {
    await invoke('linkdl_remove', { ids, deleteFiles });
  } catch (e) {
    toastFailure(e);
    return;
  }
  await foldAway(ids);
  for (const id of ids) S.items.delete(id);
  if (deleteFiles) showToast('success', zvI18n.t('Файл удалён'));
  render();
}

async function clearHistory() {
  const sure = await zvConfirm(zvI18n.t('Очистить историю загрузок?'), zvI18n.t('Готовое и ошибки уйдут из списка. Файлы на диске останутся'), zvI18n.t('Очистить'));
  if (!sure) return;
  try {
    await invoke('linkdl_clear_history');
  } catch (e) {
    toastFailure(e);
  }
  await loadState();
  render();
}

function openDir() {
  if (!S.state.dir) return;
  invoke('open_folder', { path: S.state.dir }).catch(() => showToast('info', zvI18n.t('Папки пока нет — она появится с первой загрузкой')));
}

async function chooseDir() {
  let path;
  try {
    path = await openDialog({ directory: true, title: zvI18n.t('Куда сохранять скачанное') });
  } catch {
    return;
  }
  if (typeof path !== 'string' || !path) return;
  try {
    readState(await invoke('linkdl_set_dir', { path }));
    showToast('success', zvI18n.t('Новое будет сохраняться сюда'));
  } catch (e) {
    toastFailure(e);
  }
  renderSide();
}

async function updateTools() {
  if (S.updating) return;
  S.updating = true;
  renderSide();
  const before = S.state.tools.ytdlp;
  try {
    readState(await invoke('linkdl_tools_update'));
    if (S.state.tools.ready && !S.state.tools.err) {
      showToast('success', zvI18n.t(S.state.tools.ytdlp !== before ? 'Загрузчик обновлён' : 'Загрузчик уже свежий'));
    }
  } catch (e) {
    toastFailure(e);
  }
  S.updating = false;
  render();
}

function openUrl(url) {
  if (isWebLink(url)) invoke('open_url', { url }).catch(() => {});
}

Object.assign(hooks, {
  probe, start, applyDefault, chooseQuality, toggleCut, goPlace, cancel, retry, reveal, again, copyLink, removeItems,
  clearHistory, openDir, chooseDir, updateTools, openUrl, renderField, openModules: () => openSettings('modules'),
});

// ---- the section --------------------------------------------------------------------------------

function buildSearchBox() {
  const input = el('input', { class: 'zv-input zv-search', id: 'zv-linkdl-search', type: 'search', placeholder: 'Поиск по загрузкам',
    'aria-label': 'Поиск по загрузкам', spellcheck: 'false' });
  let timer = 0;
  input.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      S.query = input.value.trim();
      renderList();
    }, 120);
  });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && input.value) {
      e.preventDefault();
      clearTimeout(timer);
      input.value = '';
      S.query = '';
      renderList();
    }
  });
  dom.search = input;
  return el('div', { class: 'zv-search-box' }, el('span', { class: 'zv-search-icon' }, icon('search', 16)), input);
}

function build(host) {
  dom.side = el('aside', { class: 'zv-side zvd-side' });
  dom.field = el('input', { class: 'zv-input zvd-field', type: 'text', placeholder: 'Вставьте ссылку на видео', 'aria-label': 'Ссылка на видео',
    spellcheck: 'false', autocomplete: 'off' });
  dom.field.addEventListener('input', renderField);
  dom.field.addEventListener('keydown', onFieldKey);
  dom.field.addEventListener('paste', onFieldPaste);
  dom.fieldBtn = el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvd-field-btn', onclick: onFieldButton });
  dom.offer = el('div', { class: 'zvd-offer', hidden: true });
  dom.probe = el('div', { class: 'zvd-probe' });
  const helpBtn = el('button', { type: 'button', class: 'zvd-help-btn', title: 'Откуда можно скачать', 'aria-label': 'Откуда можно скачать', text: '?',
    onclick: (e) => openHelp(e.currentTarget) });
  dom.listHead = el('div', { class: 'zvd-list-head' });
  dom.list = el('div', { class: 'zvd-list', role: 'table' });
  attachRowDrag(dom.list);
  dom.main = el('div', { class: 'zvd-main' },
    el('header', { class: 'zvd-head' }, el('h2', { class: 'zvd-heading', text: 'Скачать' }), helpBtn),
    el('div', { class: 'zvd-field-row' }, dom.field, dom.fieldBtn), dom.offer, dom.probe, dom.listHead, dom.list);
  dom.root = el('div', { class: 'zvd' }, dom.side, dom.main);
  host.replaceChildren(dom.root);
  host.classList.add('zvd-panel');
  dom.searchBox = buildSearchBox();
  renderField();
}

function inTextField(t) {
  return Boolean(t?.closest?.('input, textarea, select, [contenteditable=""], [contenteditable="true"]'));
}

function inDialog(t) {
  return Boolean(t?.closest?.('[role="dialog"], [role="alertdialog"], .zvs-confirm')) || Boolean(document.querySelector('.zvs-confirm'));
}

function onKey(e) {
  if (!S.on || !S.editor || !S.sel.cut || S.probe.phase !== 'card') return;
  if (e.ctrlKey || e.metaKey || e.altKey || inTextField(e.target) || inDialog(e.target)) return;
  if (S.editor.handleKey(e)) {
    e.preventDefault();
    e.stopPropagation();
  }
}

function onPaste(e) {
  if (!S.on || fieldPastes.has(e) || inTextField(e.target) || inDialog(e.target) || currentSection().panel !== 'linkdl') return;
  const text = e.clipboardData?.getData('text/plain') ?? '';
  e.preventDefault();
  probe(text, { from: 'paste' });
}

let started = false;
let minuteTimer = 0;

async function open() {
  S.on = true;
  document.body.classList.add('zv-linkdl-on');
  zvUsage('linkdl_open');
  render();
  await loadState();
  if (!S.on) return;
  render();
  if (S.probe.phase === 'idle') dom.field.focus();
  if (load('intro', 0) !== 1) openIntro();
  else offerClipboard();
  clearInterval(minuteTimer);
  minuteTimer = setInterval(() => {
    if (S.on && !document.hidden && [...S.items.values()].some(isDone)) renderList();
  }, 60_000);
}

function close() {
  S.on = false;
  document.body.classList.remove('zv-linkdl-on');
  clearInterval(minuteTimer);
  closeMenu();
  closeRowMenu();
  closeHelp();
  closeIntro();
  S.editor?.pause();
}

function mount(host) {
  readStored();
  build(host);
  if (!started) {
    started = true;
    // Caught before the sound view's own keys, which would take Space and the arrows.
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('paste', onPaste);
    window.addEventListener('focus', () => setTimeout(offerClipboard, 150));
    zvI18n.onChange(() => {
      if (S.on) render();
    });
    // The section's button while it is open resets the filter and the search.
    document.getElementById('zv-rail')?.addEventListener('click', (e) => {
      if (!e.target.closest?.('[data-tab="linkdl"]') || !S.on || currentSection().panel !== 'linkdl') return;
      S.query = '';
      if (dom.search) dom.search.value = '';
      goPlace('all');
      renderHead();
    }, true);
  }
  return { search: dom.searchBox, open, close };
}

// Events keep the list and the tools current whether the section is open or not.
// An event's record, whether it came as a value or as JSON text; null when unreadable.
function eventRecord(e) {
  const p = e.payload;
  if (typeof p !== 'string') return p;
  try {
    return JSON.parse(p);
  } catch {
    return null;
  }
}

listen('linkdl-item', (e) => {
  const p = eventRecord(e);
  if (p == null) return;
  mergeItem(p);
});
listen('linkdl-tools', (e) => {
  const p = eventRecord(e);
  if (!p || typeof p !== 'object') return;
  S.state.tools = { ...S.state.tools, ...p };
  if (!S.on || !dom.root) return;
  renderSide();
  if (S.probe.phase === 'wait') renderProbe();
  if (activeItems().some((i) => i.state === 'tools')) scheduleList();
});

registerSection('linkdl', mount);

window.zvLinkDl = Object.assign(window.zvLinkDl ?? {}, {
  intro: () => {
    openSection('linkdl');
    openIntro();
  },
  probe: (link) => {
    openSection('linkdl');
    probe(link, { from: 'field' });
  },
});
Object.defineProperty(window.zvLinkDl, 'on', { get: () => S.on, configurable: true });
window.zvLinkDlHide = () => {
  if (currentSection().panel === 'linkdl') closeSection();
};
window.zvLinkDlBusy = () => activeItems().length > 0;
