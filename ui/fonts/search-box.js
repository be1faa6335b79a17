// The Fonts section's search box in the top bar: it searches 120 ms after the last input (at once
// on Enter) and offers suggestions while it has focus; up and down move through them (wrapping),
// Enter takes the marked one, Escape closes the list or clears the box.

import { el, icon } from '../lib/icons.js';
import { suggestions } from './logic/cards.js';
import { occasionsByUse } from './logic/queries.js';
import { S, dom, hooks } from './state.js';

let timer = 0;
let marked = -1;
let items = [];

export function setQueryText(text) {
  if (dom.query) dom.query.value = text;
}

function closeList() {
  dom.suggest.hidden = true;
  dom.suggest.replaceChildren();
  items = [];
  marked = -1;
}

function take(item) {
  closeList();
  // A search still due from the typing would undo what the suggestion opens.
  clearTimeout(timer);
  if (item.type === 'query') {
    dom.query.value = item.q;
    hooks.runQuery(item.q);
    hooks.keepQuery(item.q);
  } else if (item.type === 'occ') {
    const o = S.catalog.occasions.find((x) => x.id === item.id);
    if (o) hooks.openOccasion(o);
    hooks.keepQuery(dom.query.value.trim());
  } else if (item.type === 'kind') {
    hooks.keepQuery(dom.query.value.trim());
    hooks.activateKind(item.key);
  } else if (item.type === 'font') {
    const f = S.byId.get(item.id);
    hooks.keepQuery(dom.query.value.trim());
    if (f) hooks.openDetail(f);
  }
  dom.query.blur();
}

function showList() {
  if (!S.search || document.activeElement !== dom.query) return closeList();
  const groups = suggestions(S.search, dom.query.value, { chips: S.chips, recent: S.recent, opened: S.occN, occasionsByUse });
  items = [];
  const nodes = [];
  for (const g of groups) {
    if (!g.items.length) continue;
    if (g.title) nodes.push(el('div', { class: 'zvf-sug-head', text: g.title }));
    for (const it of g.items) {
      const i = items.length;
      items.push(it);
      // Occasion and font names are the catalogue's own.
      const catalogue = it.type === 'occ' || it.type === 'font';
      nodes.push(el('button', { type: 'button', class: 'zvf-sug', dataset: { i: String(i), type: it.type },
        onpointerdown: (e) => {
          e.preventDefault();
          take(it);
        } },
      el('span', { class: 'zvf-sug-label', ...(catalogue ? { 'data-no-i18n': true } : {}), text: it.label }),
      it.note ? el('span', { class: 'zvf-sug-note', text: it.note }) : null,
      it.count !== undefined ? el('span', { class: 'zvf-sug-note', text: String(it.count) }) : null));
    }
  }
  marked = -1;
  dom.suggest.replaceChildren(...nodes);
  dom.suggest.hidden = nodes.length === 0;
}

function mark(step) {
  if (!items.length) return;
  marked = (marked + step + items.length) % items.length;
  for (const b of dom.suggest.querySelectorAll('.zvf-sug')) b.classList.toggle('marked', Number(b.dataset.i) === marked);
}

export function buildSearchBox() {
  dom.query = el('input', { class: 'zv-input zv-search', id: 'zv-fonts-search', type: 'search', autocomplete: 'off', spellcheck: 'false',
    placeholder: 'Хоррор, как у Netflix, рукописный, Montserrat…', 'aria-label': 'Поиск шрифтов' });
  dom.suggest = el('div', { class: 'zvf-suggest', role: 'listbox', hidden: true });
  dom.query.addEventListener('input', () => {
    clearTimeout(timer);
    const q = dom.query.value;
    timer = setTimeout(() => hooks.runQuery(q), 120);
    showList();
  });
  dom.query.addEventListener('focus', showList);
  dom.query.addEventListener('blur', () => {
    closeList();
    hooks.keepQuery();
  });
  dom.query.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      mark(e.key === 'ArrowDown' ? 1 : -1);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (marked >= 0 && items[marked]) return take(items[marked]);
      clearTimeout(timer);
      hooks.runQuery(dom.query.value);
      hooks.keepQuery();
      closeList();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      if (!dom.suggest.hidden) return closeList();
      clearTimeout(timer);
      dom.query.value = '';
      hooks.runQuery('');
    }
  });
  return el('div', { class: 'zv-search-box zvf-search-box' }, el('span', { class: 'zv-search-icon' }, icon('search', 16)), dom.query, dom.suggest);
}
