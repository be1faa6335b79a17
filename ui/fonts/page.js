// The Fonts section "Шрифты", mounted with registerSection('fonts', …): the catalogue as cards in
// each family's own face, the sidebar (all, installed, favourites, occasions), the chips, the
// occasions shelf, search with suggestions (search-box.js), the detail view (detail.js) and the
// surprise mode (surprise.js). Decisions without the DOM live in ./logic/*.js.
//
// window.zvFonts {open, close, on}; window.zvFontsHide() closes the section; window.zvFontsBusy()
// answers whether an install runs.

import { registerSection, closeSection, currentSection } from '../main/sections.js';
import { invoke, listen } from '../lib/zv-shell.js';
import { el, lineIcon } from '../lib/icons.js';
import { onDismiss } from '../lib/dismiss.js';
import { zvI18n } from '../lib/i18n.js';
import { zvUsage } from '../lib/usage.js';
import { showToast } from '../lib/toast.js';
import { plural } from '../lib/plural.js';
import { zvConfirm } from '../settings/confirm.js';
import { FONTS_EN } from '../i18n/fonts.en.js';
import { readCatalog, extraChips, keptFilters, isLinkOnly, FIXED_FILTERS } from './logic/catalog.js';
import { baseList, applyFilters, orderList, offeredSorts, keptSort, chipCount } from './logic/list.js';
import { buildSearch, searchFonts } from './logic/search.js';
import { occasionsByUse, rememberQuery } from './logic/queries.js';
import { occasionMark, occasionSamples, safePage } from './logic/cards.js';
import { S, dom, hooks, readStored, save } from './state.js';
import { card, redrawActions, redrawHearts } from './cards.js';
import { useFace, unwatch, stopWatching } from './faces.js';
import { buildSearchBox, setQueryText } from './search-box.js';
import { renderDetail } from './detail.js';
import { openSurprise, closeSurprise } from './surprise.js';

zvI18n.register(FONTS_EN);

const BATCH = 48;
const DICE = ['M5 4h14a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1Z', 'M8.5 8.5v.01', 'M15.5 8.5v.01', 'M12 12v.01', 'M8.5 15.5v.01', 'M15.5 15.5v.01'];
const SORT_LABELS = { rel: 'Подходящие', pop: 'Популярные', new: 'Новые', az: 'По алфавиту' };

const occName = (o) => (zvI18n.lang === 'en' && typeof o.name_en === 'string' && o.name_en ? o.name_en : o.name);
const occDesc = (o) => (zvI18n.lang === 'en' && typeof o.desc_en === 'string' && o.desc_en ? o.desc_en : (o.desc ?? ''));
export { occName, occDesc };

// ---- data -------------------------------------------------------------------------------------

function useCatalog(raw) {
  S.catalogRaw = raw;
  S.catalog = readCatalog(raw);
  const { families, occasions } = S.catalog;
  S.byId = new Map(families.map((f) => [f.id, f]));
  S.occasionsOf = new Map();
  for (const o of occasions) for (const id of o.families) {
    if (!S.occasionsOf.has(id)) S.occasionsOf.set(id, []);
    S.occasionsOf.get(id).push(o);
  }
  S.anyAdded = families.some((f) => typeof f.added === 'string' && f.added);
  S.anyLinkOnly = families.some(isLinkOnly);
  S.chips = extraChips(families, S.catalog.tagNames);
  S.filters = keptFilters(S.filters, S.chips, S.anyLinkOnly);
  save('filters', S.filters);
  S.sort = keptSort(S.sort, S.anyAdded);
  if (S.occasion) S.occasion = occasions.find((o) => o.id === S.occasion.id) ?? null;
  if (S.place === 'occ' && !S.occasion) S.place = 'all';
  if (S.detail) S.detail = S.byId.get(S.detail.id) ?? null;
  S.search = buildSearch(S.catalog, S.chips);
  if (S.query) S.result = searchFonts(S.search, S.query);
}

async function loadCatalog() {
  const raw = await invoke('fonts_catalog').catch(() => null);
  useCatalog(raw);
  S.loaded = true;
}

function readState(v) {
  if (!v || typeof v !== 'object') return;
  S.state = {
    installed: v.installed && typeof v.installed === 'object' && !Array.isArray(v.installed) ? v.installed : {},
    system: Array.isArray(v.system) ? v.system : [],
    favs: Array.isArray(v.favs) ? v.favs : [],
  };
}

// A failed read keeps the previous state.
async function refreshState() {
  const v = await invoke('fonts_state').catch(() => null);
  readState(v);
}

// ---- the list ---------------------------------------------------------------------------------

function view() {
  return { place: S.place, occasion: S.occasion, scores: S.query ? S.result?.scores ?? new Map() : null, relevance: S.relevance, sort: S.sort };
}

function computeList() {
  const v = view();
  S.base = baseList(S.catalog.families, S.byId, v, S.state);
  S.list = orderList(applyFilters(S.base, S.filters, S.chips), v);
}

// ---- rendering --------------------------------------------------------------------------------

function sideItem(label, count, active, onclick, extra = null) {
  return el('button', { type: 'button', class: `zv-side-item zvf-side-item${active ? ' active' : ''}`, onclick },
    extra, el('span', { class: 'zv-side-label zvf-side-label', text: label }), el('span', { class: 'zv-side-count zvf-side-count', text: count }));
}

function renderSide() {
  unwatch(dom.side);
  const fams = S.catalog.families;
  const installed = fams.filter((f) => Object.hasOwn(S.state.installed, f.id) || S.state.system.includes(f.id)).length;
  const favs = fams.filter((f) => S.state.favs.includes(f.id)).length;
  const items = [
    el('h2', { class: 'zv-side-title zvf-side-title', text: 'Шрифты' }),
    sideItem('Все шрифты', `${fams.length} · бесплатные`, S.place === 'all', () => goPlace('all')),
    sideItem('Установлено', installed ? String(installed) : 'Пока ничего', S.place === 'inst', () => goPlace('inst')),
    sideItem('Избранное', favs ? String(favs) : 'Нажмите ♥ у шрифта', S.place === 'fav', () => goPlace('fav')),
  ];
  if (S.catalog.occasions.length) {
    items.push(el('div', { class: 'zv-side-head', text: 'Подборки' }));
    for (const o of S.catalog.occasions) {
      const mark = occasionMark(o, S.byId);
      const aa = el('span', { class: 'zvf-side-aa', 'data-no-i18n': true, text: mark.text });
      if (mark.font) useFace(aa, mark.font);
      const b = sideItem(occName(o), String(o.families.length), S.place === 'occ' && S.occasion?.id === o.id, () => openOccasion(o), aa);
      b.querySelector('.zvf-side-label').setAttribute('data-no-i18n', '');
      b.dataset.occ = o.id;
      items.push(b);
    }
  }
  items.push(el('p', { class: 'zvf-side-note', text: 'Шрифт ставится только для вас, без прав администратора. В DaVinci он — в Text+ → Font.' }));
  dom.side.replaceChildren(...items);
}

function headTitle() {
  if (S.query) {
    const q = S.result?.swapped || S.query;
    return el('span', {}, el('span', { text: 'Поиск: ' }), el('b', { 'data-no-i18n': true, text: `«${q}»` }));
  }
  if (S.place === 'occ' && S.occasion) return el('span', { 'data-no-i18n': true, text: occName(S.occasion) });
  return el('span', { text: { all: 'Все шрифты', inst: 'Установлено', fav: 'Избранное' }[S.place] ?? 'Все шрифты' });
}

function renderHead() {
  dom.title.replaceChildren(headTitle());
  dom.count.textContent = String(S.list.length);
  const sorts = offeredSorts({ query: Boolean(S.query), occasion: S.place === 'occ', anyAdded: S.anyAdded });
  const current = S.relevance && (S.query || S.place === 'occ') ? 'rel' : S.sort;
  dom.sort.replaceChildren(...sorts.map((k) => el('option', { value: k, text: SORT_LABELS[k], selected: k === current })));
  dom.sort.value = current;
  for (const b of dom.modes.querySelectorAll('button')) b.classList.toggle('active', b.dataset.mode === S.mode);
  dom.light.replaceChildren(el('span', { text: S.light ? '☀' : '☾' }));
  dom.light.title = S.light ? 'Образцы на светлом фоне' : 'Образцы на тёмном фоне';
  dom.root.classList.toggle('zvf-light', S.light);
}

function chipButton(key, label, count, active) {
  return el('button', { type: 'button', class: `zvf-chip${active ? ' active' : ''}`, dataset: { key },
    'aria-pressed': active ? 'true' : 'false', onclick: () => toggleFilter(key) },
  el('span', { text: label }), el('span', { class: 'zvf-chip-n', text: String(count) }));
}

function renderChips() {
  const ctx = { base: S.base, list: S.list, active: S.filters, chips: S.chips };
  const fixed = FIXED_FILTERS.filter(([key]) => S.anyLinkOnly || (key !== 'installable' && key !== 'commercial'));
  const items = fixed.map(([key, label]) => chipButton(key, label, chipCount(key, ctx), S.filters.includes(key)));
  // Active extra kinds show beside the fixed ones; the others wait behind "Ещё".
  for (const c of S.chips) if (S.filters.includes(c.key)) items.push(chipButton(c.key, c.label, chipCount(c.key, ctx), true));
  if (S.chips.length) {
    items.push(el('button', { type: 'button', class: 'zvf-chip zvf-more', text: 'Ещё', onclick: (e) => moreKinds(e.currentTarget) }));
  }
  if (S.filters.length) items.push(el('button', { type: 'button', class: 'zv-btn-link zvf-clear', text: 'Снять фильтры', onclick: clearFilters }));
  items.push(el('button', { type: 'button', class: 'zvf-dice', title: 'Удиви меня', 'aria-label': 'Удиви меня', onclick: () => openSurprise() },
    lineIcon(DICE, 16, 'zv-icon'), el('span', { text: 'Удиви меня' })));
  dom.chips.replaceChildren(...items);
}

function moreKinds(anchor) {
  dom.kindPop?.shut();
  const ctx = { base: S.base, list: S.list, active: S.filters, chips: S.chips };
  const pop = el('div', { class: 'zvf-pop', role: 'dialog', 'aria-label': 'Вид шрифта' },
    el('div', { class: 'zvf-pop-title', text: 'Вид шрифта' }),
    el('div', { class: 'zvf-pop-chips' }, ...S.chips.map((c) => chipButton(c.key, c.label, chipCount(c.key, ctx), S.filters.includes(c.key)))));
  dom.kindPop = pop;
  const r = anchor.getBoundingClientRect();
  const host = dom.root.getBoundingClientRect();
  pop.style.left = `${Math.max(8, r.left - host.left - 120)}px`;
  pop.style.top = `${r.bottom - host.top + 6}px`;
  dom.root.appendChild(pop);
  let off = null;
  const shut = () => {
    pop.remove();
    off();
    if (dom.kindPop === pop) dom.kindPop = null;
  };
  off = onDismiss(pop, shut, { keep: anchor, passEscape: true });
  pop.shut = shut;
  pop.addEventListener('click', (e) => {
    if (e.target.closest('.zvf-chip')) shut();
  });
}

function occasionCard(o) {
  const samples = occasionSamples(o, S.byId, zvI18n.lang).map(({ font, text }) => {
    const line = el('div', { class: 'zvf-occ-sample', 'data-no-i18n': true, text });
    useFace(line, font);
    return line;
  });
  const n = o.families.length;
  return el('button', { type: 'button', class: 'zvf-occ', dataset: { occ: o.id }, onclick: () => openOccasion(o) },
    el('div', { class: 'zvf-occ-samples' }, ...samples),
    el('div', { class: 'zvf-occ-name', 'data-no-i18n': true, text: occName(o) }),
    el('div', { class: 'zvf-occ-count', text: `${n} ${plural(n, ['шрифт', 'шрифта', 'шрифтов'])}` }),
    el('div', { class: 'zvf-occ-desc', 'data-no-i18n': true, text: occDesc(o) }));
}

function shelf(title, occasions) {
  const row = el('div', { class: 'zvf-shelf-row' }, ...occasions.map(occasionCard));
  const left = el('button', { type: 'button', class: 'zvf-shelf-arrow', 'aria-label': 'Назад', text: '‹' });
  const right = el('button', { type: 'button', class: 'zvf-shelf-arrow', 'aria-label': 'Дальше', text: '›' });
  const update = () => {
    const over = row.scrollWidth > row.clientWidth + 1;
    left.hidden = right.hidden = !over;
    left.disabled = row.scrollLeft <= 0;
    right.disabled = row.scrollLeft + row.clientWidth >= row.scrollWidth - 1;
  };
  left.addEventListener('click', () => row.scrollBy({ left: -0.8 * row.clientWidth, behavior: 'smooth' }));
  right.addEventListener('click', () => row.scrollBy({ left: 0.8 * row.clientWidth, behavior: 'smooth' }));
  row.addEventListener('scroll', update, { passive: true });
  requestAnimationFrame(update);
  return el('section', { class: 'zvf-shelf' },
    el('div', { class: 'zvf-shelf-head' }, el('h3', { text: title }), el('span', { class: 'zvf-gap' }), left, right), row);
}

function emptyState() {
  const box = el('div', { class: 'zvf-empty' });
  const filtered = S.filters.length > 0 && applyFilters(S.base, [], S.chips).length > 0;
  if (S.query) {
    box.append(el('h3', {}, el('span', { text: 'По запросу ' }), el('span', { 'data-no-i18n': true, text: `«${S.query}»` }), el('span', { text: ' шрифтов нет' })));
    if (filtered) {
      box.append(el('p', {}, el('span', { text: 'Их прячут фильтры — снимите их' })),
        el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: 'Снять фильтры', onclick: clearFilters }));
    } else {
      box.append(el('p', { text: 'Проверьте название или попробуйте:' }));
      const links = S.catalog.occasions.length
        ? occasionsByUse(S.catalog.occasions, S.occN, 5).map((o) => el('button', { type: 'button', class: 'zvf-try', 'data-no-i18n': true, text: occName(o), onclick: () => openOccasion(o) }))
        : S.chips.slice(0, 6).map((c) => el('button', { type: 'button', class: 'zvf-try', text: c.label, onclick: () => activateKind(c.key) }));
      box.append(el('div', { class: 'zvf-tries' }, ...links));
    }
  } else if (S.place === 'fav') {
    box.append(el('h3', { text: 'В избранном пока пусто' }), el('p', { text: 'Нажмите ♥ у шрифта — он появится здесь' }));
  } else if (S.place === 'inst') {
    box.append(el('h3', { text: 'Пока ничего не установлено' }), el('p', { text: 'Нажмите «Установить» у шрифта — он появится в DaVinci: Text+ → Font' }));
  } else {
    box.append(el('h3', { text: 'Таких шрифтов нет' }), el('p', { text: 'Снимите часть фильтров' }));
    if (S.filters.length) box.append(el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: 'Снять фильтры', onclick: clearFilters }));
  }
  return box;
}

function renderMore() {
  const start = dom.grid.childElementCount;
  const end = Math.min(S.list.length, S.shown);
  const frag = document.createDocumentFragment();
  for (let i = start; i < end; i++) frag.appendChild(card(S.list[i]));
  dom.grid.appendChild(frag);
  dom.marker.hidden = end >= S.list.length;
}

function renderBody() {
  unwatch(dom.body);
  if (S.detail) {
    dom.body.replaceChildren(renderDetail(S.detail));
    dom.body.scrollTop = 0;
    return;
  }
  const parts = [];
  if (S.place === 'all' && !S.query && S.catalog.occasions.length) parts.push(shelf('Под случай', S.catalog.occasions));
  const found = S.query ? (S.result?.occasions ?? []).slice(0, 6) : [];
  if (found.length) parts.push(shelf(found.length === 1 ? 'Подборка' : 'Подходящие подборки', found));
  if (S.query && S.result?.partial) parts.push(el('p', { class: 'zvf-note-line', text: 'Нет шрифтов со всеми словами — показаны похожие' }));
  if ((S.query || S.place === 'occ') && S.filters.length) {
    const hidden = S.base.length - S.list.length;
    if (hidden > 0) {
      parts.push(el('p', { class: 'zvf-note-line' }, el('span', { text: `Ещё ${hidden} прячут фильтры` }), ' ',
        el('button', { type: 'button', class: 'zv-btn-link', text: 'Показать все', onclick: clearFilters })));
    }
  }
  dom.grid = el('div', { class: 'zvf-grid' });
  dom.marker = el('div', { class: 'zvf-marker', 'aria-hidden': 'true' });
  if (S.list.length) parts.push(dom.grid, dom.marker);
  else parts.push(emptyState());
  dom.body.replaceChildren(...parts);
  renderMore();
  dom.moreObserver?.disconnect();
  dom.moreObserver = new IntersectionObserver((entries) => {
    if (!entries.some((e) => e.isIntersecting) || S.shown >= S.list.length) return;
    S.shown += BATCH;
    renderMore();
  }, { root: dom.body, rootMargin: '300px' });
  dom.moreObserver.observe(dom.marker);
}

export function render({ keepScroll = false } = {}) {
  if (!dom.root) return;
  const top = dom.body.scrollTop;
  computeList();
  if (!keepScroll) S.shown = BATCH;
  else S.shown = Math.max(BATCH, S.shown);
  renderSide();
  renderHead();
  renderChips();
  renderBody();
  if (keepScroll) dom.body.scrollTop = top;
}

// ---- navigation -------------------------------------------------------------------------------

function leaveDetail() {
  if (!S.detail) return false;
  S.detail = null;
  return true;
}

function goPlace(place) {
  S.place = place;
  S.occasion = null;
  S.query = '';
  S.result = null;
  leaveDetail();
  setQueryText('');
  render();
  dom.body.scrollTop = 0;
}

function openOccasion(o) {
  S.place = 'occ';
  S.occasion = o;
  S.query = '';
  S.result = null;
  S.relevance = true;
  leaveDetail();
  setQueryText('');
  S.occN = { ...S.occN, [o.id]: (typeof S.occN[o.id] === 'number' ? S.occN[o.id] : 0) + 1 };
  save('occ_n', S.occN);
  zvUsage('fonts_occasion', o.id);
  closeSurprise();
  render();
  dom.body.scrollTop = 0;
}

function toggleFilter(key) {
  const on = S.filters.includes(key);
  S.filters = on ? S.filters.filter((k) => k !== key) : [...S.filters, key];
  save('filters', S.filters);
  if (!on) zvUsage('fonts_filter', key);
  render();
}

// A kind from a suggestion or the detail view: that filter on, an occasion or detail view left for "all".
function activateKind(key) {
  if (!S.filters.includes(key)) {
    S.filters = [...S.filters, key];
    save('filters', S.filters);
    zvUsage('fonts_filter', key);
  }
  if (S.place === 'occ' || S.detail) {
    S.place = 'all';
    S.occasion = null;
  }
  leaveDetail();
  closeSurprise();
  render();
}

function clearFilters() {
  S.filters = [];
  save('filters', S.filters);
  render();
}

// A new query (the search box): leaves the detail view and turns relevance on.
function runQuery(q) {
  const query = String(q ?? '').trim();
  if (query === S.query) return;
  S.query = query;
  S.result = query ? searchFonts(S.search, query) : null;
  S.relevance = Boolean(query);
  leaveDetail();
  if (query) zvUsage('fonts_search', query.slice(0, 40));
  render();
  dom.body.scrollTop = 0;
}

// Stores the current query as recent when it found fonts.
function keepQuery(q = S.query) {
  if (!q || !(S.result?.scores?.size > 0)) return;
  S.recent = rememberQuery(S.recent, q);
  save('recent', S.recent);
}

function openDetail(font) {
  if (!S.detail) S.returnTo = dom.body.scrollTop;
  S.detail = font;
  zvUsage('fonts_detail', font.id);
  if (S.query) keepQuery();
  closeSurprise();
  renderBody();
}

function closeDetail() {
  S.detail = null;
  renderBody();
  dom.body.scrollTop = S.returnTo;
}

// ---- actions ----------------------------------------------------------------------------------

async function install(font) {
  if (isLinkOnly(font) || S.busy.has(font.id)) return;
  const total = Array.isArray(font.files) ? font.files.length : 0;
  S.busy.set(font.id, { done: 0, total });
  redrawActions(font.id);
  zvUsage('fonts_install', font.id);
  try {
    const r = await invoke('fonts_install', { id: font.id });
    await refreshState();
    const name = font.name;
    if (r?.resolve_live) showToast('success', zvI18n.t('«{name}» установлен и уже в DaVinci: Text+ → Font', { name }));
    else if (r?.resolve_running) showToast('success', zvI18n.t('«{name}» установлен. DaVinci открыт — перезапустите его, тогда шрифт появится в Text+ → Font', { name }));
    else showToast('success', zvI18n.t('«{name}» установлен. Уже в DaVinci: Text+ → Font', { name }));
  } catch (e) {
    const text = typeof e === 'string' ? e : String(e?.message ?? e);
    if (text === 'net' || text.startsWith('http_')) showToast('error', zvI18n.t('Не получилось скачать шрифт — проверьте интернет и попробуйте ещё раз'));
    else if (text === 'bad_sha') showToast('error', zvI18n.t('Файл шрифта пришёл повреждённым — попробуйте ещё раз'));
    else showToast('error', zvI18n.t('Шрифт не установился — попробуйте ещё раз'));
    zvUsage('fonts_install_error', text.slice(0, 24));
  } finally {
    S.busy.delete(font.id);
    afterStateChange(font.id);
  }
}

async function remove(font) {
  const sure = await zvConfirm(zvI18n.t('Удалить шрифт?'),
    zvI18n.t('«{name}» уйдёт из системы и из DaVinci. Ролики, где он уже стоит, покажут другой шрифт.', { name: font.name }),
    zvI18n.t('Удалить'));
  if (!sure) return;
  try {
    const r = await invoke('fonts_remove', { id: font.id });
    await refreshState();
    zvUsage('fonts_remove', font.id);
    if (r?.locked) showToast('success', zvI18n.t('«{name}» удалён. Файл уйдёт с диска, когда его отпустит открытая программа', { name: font.name }));
    else showToast('success', zvI18n.t('«{name}» удалён', { name: font.name }));
  } catch {
    showToast('error', zvI18n.t('Не получилось удалить шрифт — попробуйте ещё раз'));
  }
  afterStateChange(font.id);
}

async function toggleFav(font) {
  const on = !S.state.favs.includes(font.id);
  try {
    const favs = await invoke('fonts_fav', { id: font.id, on });
    if (Array.isArray(favs)) S.state = { ...S.state, favs };
    if (on) zvUsage('fonts_fav', font.id);
  } catch {
    return;
  }
  redrawHearts();
  if (S.place === 'fav' && !S.detail) render({ keepScroll: true });
  else renderSide();
}

// Installed and removed fonts change the cards' actions, the sidebar counts and the "installed" list.
function afterStateChange(id) {
  redrawActions(id);
  if (S.place === 'inst' && !S.detail) render({ keepScroll: true });
  else {
    renderSide();
    if (S.detail?.id === id) renderBody();
  }
}

function openSite(font) {
  const url = safePage(font.page_url);
  if (!url) return;
  zvUsage('fonts_site', font.id);
  invoke('open_url', { url }).catch(() => {});
}

// The clipboard API where the page may use it, else the editing command on a passing text field.
function copyByCommand(text) {
  const area = el('textarea', { class: 'zvf-copy-area', 'aria-hidden': 'true' });
  area.value = text;
  document.body.appendChild(area);
  area.select();
  let ok = false;
  try {
    ok = document.execCommand('copy');
  } catch {
    ok = false;
  }
  area.remove();
  return ok;
}

async function copyText(text, done) {
  let ok = false;
  try {
    await navigator.clipboard.writeText(text);
    ok = true;
  } catch {
    ok = copyByCommand(text);
  }
  if (ok) showToast('success', done);
  else showToast('error', zvI18n.t('Не удалось скопировать'));
}

Object.assign(hooks, {
  render, install, remove, toggleFav, openSite, openDetail, closeDetail, openOccasion, activateKind, runQuery,
  keepQuery, copyText, goPlace,
});

// ---- the section ------------------------------------------------------------------------------

function setMode(mode) {
  S.mode = mode;
  save('mode', mode);
  render({ keepScroll: true });
}

function build(host) {
  dom.side = el('aside', { class: 'zv-side zvf-side' });
  dom.title = el('h2', { class: 'zvf-title' });
  dom.count = el('span', { class: 'zvf-count' });
  dom.text = el('input', { class: 'zv-input zvf-text', type: 'text', maxlength: '80', value: S.text,
    placeholder: 'Ваш текст для образцов', 'aria-label': 'Ваш текст для образцов', spellcheck: 'false' });
  let textTimer = 0;
  dom.text.addEventListener('input', () => {
    S.text = dom.text.value.slice(0, 80);
    save('text', S.text);
    if (S.mode === 'num') {
      S.mode = 'title';
      save('mode', 'title');
    }
    clearTimeout(textTimer);
    textTimer = setTimeout(() => render({ keepScroll: true }), 80);
  });
  dom.modes = el('div', { class: 'zvf-modes', role: 'group' },
    ...[['title', 'Заголовок'], ['sub', 'Субтитр'], ['num', 'Цифры']].map(([mode, label]) =>
      el('button', { type: 'button', dataset: { mode }, text: label, onclick: () => setMode(mode) })));
  dom.light = el('button', { type: 'button', class: 'zvf-light-btn', onclick: () => {
    S.light = !S.light;
    save('light', S.light);
    zvUsage('fonts_bg', S.light ? 'light' : 'dark');
    renderHead();
  } });
  dom.sort = el('select', { class: 'zv-input zvf-sort', title: 'Сортировка', 'aria-label': 'Сортировка' });
  dom.sort.addEventListener('change', () => {
    const k = dom.sort.value;
    if (k === 'rel') S.relevance = true;
    else {
      S.relevance = false;
      S.sort = k;
      save('sort', k);
    }
    zvUsage('fonts_sort', k);
    render();
  });
  const head = el('header', { class: 'zvf-head' }, dom.title, dom.count, el('span', { class: 'zvf-gap' }), dom.text, dom.modes, dom.light, dom.sort);
  dom.chips = el('div', { class: 'zvf-chips' });
  dom.body = el('div', { class: 'zvf-body' });
  dom.main = el('div', { class: 'zvf-main' }, head, dom.chips, dom.body);
  dom.root = el('div', { class: 'zvf' }, dom.side, dom.main);
  host.replaceChildren(dom.root);
  host.classList.add('zvf-panel');
  dom.searchBox = buildSearchBox();
}

let started = false;

async function open() {
  S.on = true;
  document.body.classList.add('zv-fonts-on');
  zvUsage('fonts_open');
  if (!S.loaded) await loadCatalog();
  await refreshState();
  if (!S.on) return;
  render({ keepScroll: true });
  invoke('fonts_catalog_refresh').then(async (newer) => {
    if (newer !== true) return;
    await loadCatalog();
    if (S.on) render({ keepScroll: true });
  }).catch(() => {});
}

function close() {
  S.on = false;
  document.body.classList.remove('zv-fonts-on');
  stopWatching();
  dom.moreObserver?.disconnect();
  closeSurprise();
  dom.kindPop?.shut();
}

function mount(host) {
  readStored();
  build(host);
  if (!started) {
    started = true;
    listen('fonts-progress', (e) => {
      const p = e.payload;
      if (!p || typeof p.id !== 'string' || !S.busy.has(p.id) || p.end) return;
      S.busy.set(p.id, { done: Number(p.done) || 0, total: Number(p.total) || 0 });
      redrawActions(p.id);
    });
    zvI18n.onChange(() => {
      if (S.on) render({ keepScroll: true });
    });
    // The fonts button of an open section returns to all fonts.
    // (Caught on the rail before the button's own handler, which opens a closed section.)
    document.getElementById('zv-rail')?.addEventListener('click', (e) => {
      if (e.target.closest?.('[data-tab="fonts"]') && S.on && currentSection().panel === 'fonts') goPlace('all');
    }, true);
  }
  return { search: dom.searchBox, open, close };
}

registerSection('fonts', mount);

window.zvFonts = Object.assign(window.zvFonts ?? {}, {});
Object.defineProperty(window.zvFonts, 'on', { get: () => S.on, configurable: true });
window.zvFontsHide = () => {
  if (currentSection().panel === 'fonts') closeSection();
};
window.zvFontsBusy = () => S.busy.size > 0;

