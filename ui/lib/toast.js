// showToast(kind, text, action): kinds "success", "error", "info", "update"; action {label, run}.
// A toast with the same text replaces the older one; at most three; 4 s, or 8 s with an action.

import { toastSpec, pushToast } from './toast-core.js';
import { icon, el } from './icons.js';
import { zvI18n } from './i18n.js';

let shown = []; // {text, node, timer}

function host() {
  let h = document.getElementById('zv-toasts');
  if (!h) {
    h = el('div', { id: 'zv-toasts', class: 'zv-toasts', role: 'status', 'aria-live': 'polite' });
    document.body.appendChild(h);
  }
  return h;
}

function dismiss(item) {
  clearTimeout(item.timer);
  shown = shown.filter((t) => t !== item);
  const node = item.node;
  node.classList.add('zv-toast-out');
  setTimeout(() => node.remove(), 220);
}

export function showToast(kind, text, action) {
  // An error is offered for a report only where the feedback form exists (window.zvFeedback, from
  // the settings dialog; the quick window has none).
  const report = typeof window.zvFeedback?.open === 'function' ? zvI18n.t('Сообщить') : null;
  const spec = toastSpec(kind, text, action, report ?? undefined);
  if (spec.action?.report && !report) spec.action = null;
  spec.duration = spec.action ? 8000 : 4000;

  const item = { text: spec.text, node: null, timer: null };
  const body = el('div', { class: 'zv-toast-text', text: spec.text });
  const node = el('div', { class: `zv-toast zv-toast-${spec.kind}`, dataset: { kind: spec.kind } },
    el('span', { class: 'zv-toast-icon' }, icon(spec.kind, 18)), body);
  if (spec.action) {
    const btn = el('button', { class: 'zv-toast-action', type: 'button', text: spec.action.label });
    btn.addEventListener('click', () => {
      dismiss(item);
      if (spec.action.report) window.zvFeedback.open(spec.text);
      else spec.action.run?.();
    });
    node.appendChild(btn);
  }
  const close = el('button', { class: 'zv-toast-close', type: 'button', 'aria-label': 'Закрыть' }, icon('close', 14));
  close.addEventListener('click', () => dismiss(item));
  node.appendChild(close);
  item.node = node;

  const { list, removed } = pushToast(shown, item);
  for (const old of removed) dismiss(old);
  shown = list;
  host().appendChild(node);
  item.timer = setTimeout(() => dismiss(item), spec.duration);
  return item;
}

// The settings dialog, a module of its own, shows its toasts through window.showToast.
if (typeof window !== 'undefined') window.showToast = showToast;

export default showToast;
