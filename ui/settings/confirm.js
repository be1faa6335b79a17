// The settings pages' confirmation: a question over the dialog that resolves true for its button,
// false for "Отмена", Escape or a click beside the card.

import { h, ensureStyles } from './dom.js';
import { applyLanguage } from './services.js';

export function zvConfirm(title, text, label = 'Удалить') {
  ensureStyles();
  return new Promise((resolve) => {
    let done = false;
    const finish = (v) => {
      if (done) return;
      done = true;
      document.removeEventListener('keydown', onEsc, true);
      box.classList.add('zvs-out');
      setTimeout(() => box.remove(), 150);
      resolve(v);
    };
    const onEsc = (e) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        finish(false);
      }
    };
    const ok = h('button', { type: 'button', class: 'zvs-btn zvs-btn-danger', onclick: () => finish(true) }, label);
    const box = h('div', { class: 'zvs-confirm', role: 'alertdialog', 'aria-modal': 'true' },
      h('div', { class: 'zvs-confirm-card' },
        h('h3', { text: title }),
        text ? h('p', { text }) : null,
        h('div', { class: 'zvs-confirm-btns' },
          h('button', { type: 'button', class: 'zvs-btn zvs-btn-ghost', onclick: () => finish(false) }, 'Отмена'), ok)));
    box.addEventListener('pointerdown', (e) => {
      if (e.target === box) finish(false);
    });
    document.addEventListener('keydown', onEsc, true);
    document.body.append(box);
    applyLanguage(box);
    ok.focus();
  });
}
