// A small element builder for the settings pages. Text always goes in as text nodes.

import { appendAll, lineIcon, setProp } from '../lib/icons.js';

// el() of the page library, with a style object and the live properties of form controls.
export function h(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(props ?? {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'style' && typeof v === 'object') Object.assign(node.style, v);
    else if (k === 'value' || k === 'checked' || k === 'disabled' || k === 'hidden') node[k] = v;
    else setProp(node, k, v);
  }
  append(node, children);
  return node;
}

// The dialog's stylesheet, added to the page once (the confirmation may come before the dialog).
export function ensureStyles() {
  if (document.getElementById('zvs-styles')) return;
  document.head.append(h('link', { id: 'zvs-styles', rel: 'stylesheet', href: new URL('./settings.css', import.meta.url).href }));
}

export function append(node, children) {
  return appendAll(node, [children].flat(Infinity));
}

export function clear(node) {
  while (node.firstChild) node.firstChild.remove();
  return node;
}

// Line icons on a 24 x 24 grid.
const PATHS = {
  search: ['M11 19a8 8 0 1 0 0-16 8 8 0 0 0 0 16Z', 'm21 21-4.3-4.3'],
  close: ['M18 6 6 18', 'm6 6 12 12'],
  general: ['M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8Z', 'M4 21a8 8 0 0 1 16 0'],
  window: ['M3 5h18v14H3z', 'M3 9h18', 'M6.5 7h.01', 'M9 7h.01'],
  theme: ['M12 3a9 9 0 1 0 0 18c1 0 1.5-.8 1.5-1.6 0-1.2-1-1.6-1-2.7 0-1 .8-1.7 1.8-1.7H17a4 4 0 0 0 4-4C21 6.6 17 3 12 3Z', 'M7.5 11.5v.01', 'M10 7.5v.01', 'M14.5 7.5v.01'],
  notify: ['M6 8a6 6 0 1 1 12 0c0 7 3 9 3 9H3s3-2 3-9', 'M10.3 21a1.9 1.9 0 0 0 3.4 0'],
  storage: ['M4 6c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3Z', 'M4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6', 'M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3'],
  modules: ['M12 3 20 7.5v9L12 21l-8-4.5v-9L12 3Z', 'M12 12 20 7.5', 'M12 12v9', 'M12 12 4 7.5'],
  updates: ['M21 12a9 9 0 1 1-3-6.7L21 8', 'M21 3v5h-5'],
  more: ['M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18Z', 'M9.1 9a3 3 0 0 1 5.8 1c0 2-3 3-3 3', 'M12 17h.01'],
  sources: ['M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7Z'],
  folders: ['M4 6h16', 'M4 12h16', 'M4 18h10'],
  tags: ['M20.6 13.4 13.4 20.6a2 2 0 0 1-2.8 0L3 13V3h10l7.6 7.6a2 2 0 0 1 0 2.8Z', 'M7.5 7.5h.01'],
  plus: ['M12 5v14', 'M5 12h14'],
  trash: ['M3 6h18', 'M8 6V4h8v2', 'M19 6l-1 14H6L5 6'],
  up: ['m18 15-6-6-6 6'],
  down: ['m6 9 6 6 6-6'],
  scissors: ['M6 9a3 3 0 1 0 0-6 3 3 0 0 0 0 6Z', 'M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6Z', 'M20 4 8.1 15.9', 'M14.5 14.5 20 20', 'M8.1 8.1 12 12'],
  folder: ['M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7Z'],
  edit: ['M12 20h9', 'M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z'],
  check: ['M20 6 9 17l-5-5'],
  keyboard: ['M3 6h18v12H3z', 'M7 10h.01', 'M11 10h.01', 'M15 10h.01', 'M7 14h10'],
};

export function icon(name, size = 18) {
  return lineIcon(PATHS[name] ?? [], size, 'zvs-icon');
}

// The common pieces of a settings page.
export function group(title, ...rows) {
  return h('div', { class: 'zvs-group' }, title ? h('h3', { class: 'zvs-group-title', text: title }) : null,
    h('div', { class: 'zvs-card' }, ...rows));
}

export function row(title, sub, ...controls) {
  return h('div', { class: 'zvs-row' },
    h('div', { class: 'zvs-row-text' },
      h('div', { class: 'zvs-row-title', text: title }),
      sub ? h('div', { class: 'zvs-row-sub', text: sub }) : null),
    h('div', { class: 'zvs-row-ctl' }, ...controls));
}

export function toggle({ id, checked = false, label, onchange }) {
  const input = h('input', { type: 'checkbox', id, checked, role: 'switch', 'aria-label': label ?? null });
  if (onchange) input.addEventListener('change', () => onchange(input.checked, input));
  return h('label', { class: 'zvs-switch' }, input, h('span', { class: 'zvs-switch-knob', 'aria-hidden': 'true' }));
}

export function button(text, onclick, kind = 'ghost', extra = {}) {
  return h('button', { type: 'button', class: `zvs-btn zvs-btn-${kind}`, onclick, ...extra }, text);
}
