// Context menus with submenus, and the small dialogs of the sound view (a name field, a question).
// Texts the user typed are shown as text only.

import { el } from '../lib/icons.js';

let current = null;

export function closeMenu() {
  current?.remove();
  current = null;
  document.removeEventListener('mousedown', outside, true);
  document.removeEventListener('keydown', onKey, true);
}

function outside(e) {
  if (current && !current.contains(e.target)) closeMenu();
}

function onKey(e) {
  if (e.key === 'Escape') closeMenu();
}

// Keeps a menu inside the window: to the left of / above its anchor when it would leave it.
function place(node, x, y, anchor = null) {
  node.style.left = '0px';
  node.style.top = '0px';
  const r = node.getBoundingClientRect();
  let left = x;
  let top = y;
  if (left + r.width > innerWidth - 6) left = anchor ? anchor.left - r.width : innerWidth - r.width - 6;
  if (top + r.height > innerHeight - 6) top = anchor ? Math.max(6, anchor.bottom - r.height) : Math.max(6, innerHeight - r.height - 6);
  node.style.left = `${Math.max(6, left)}px`;
  node.style.top = `${Math.max(6, top)}px`;
}

function list(entries, root) {
  const box = el('div', { class: 'zvl-menu', role: 'menu' });
  let openSub = null;
  let closeTimer = 0;
  for (const entry of entries) {
    const item = el('button', { type: 'button', class: `zvl-menu-item${entry.sub ? ' zvl-has-sub' : ''}`, role: 'menuitem' },
      el('span', { class: 'zvl-menu-check', text: entry.checked ? '✓' : '' }),
      entry.dot ? el('i', { class: 'zvl-menu-dot', style: `background:${/^#[0-9a-f]{3,6}$/i.test(entry.dot) ? entry.dot : '#4fffa3'}` }) : null,
      el('span', { class: 'zvl-menu-label', 'data-no-i18n': entry.raw || null, text: entry.label }),
      entry.sub ? el('span', { class: 'zvl-menu-arrow', text: '›' }) : null);
    if (entry.sub) {
      item.addEventListener('mouseenter', () => {
        clearTimeout(closeTimer);
        if (openSub?.owner === item) return;
        openSub?.node.remove();
        const node = list(entry.sub, root);
        node.classList.add('zvl-submenu');
        root.appendChild(node);
        const r = item.getBoundingClientRect();
        place(node, r.right + 2, r.top - 4, r);
        openSub = { owner: item, node };
        node.addEventListener('mouseenter', () => clearTimeout(closeTimer));
      });
      item.addEventListener('mouseleave', () => {
        // Moving towards the open submenu keeps it for 300 ms.
        closeTimer = setTimeout(() => {
          if (openSub?.owner === item && !openSub.node.matches(':hover')) {
            openSub.node.remove();
            openSub = null;
          }
        }, 300);
      });
      item.addEventListener('click', () => item.dispatchEvent(new Event('mouseenter')));
    } else {
      item.addEventListener('mouseenter', () => {
        closeTimer = setTimeout(() => {
          openSub?.node.remove();
          openSub = null;
        }, 300);
      });
      item.addEventListener('click', () => {
        closeMenu();
        entry.run?.();
      });
    }
    box.appendChild(item);
  }
  return box;
}

export function openMenu(x, y, entries) {
  closeMenu();
  const root = el('div', { class: 'zvl-menu-root' });
  const box = list(entries, root);
  root.appendChild(box);
  document.body.appendChild(root);
  place(box, x, y);
  current = root;
  setTimeout(() => {
    document.addEventListener('mousedown', outside, true);
    document.addEventListener('keydown', onKey, true);
  }, 0);
  return root;
}

function modal(card, onCancel) {
  const back = el('div', { class: 'zv-modal zvl-modal' }, card);
  back.addEventListener('mousedown', (e) => {
    if (e.target === back) onCancel();
  });
  document.body.appendChild(back);
  return back;
}

// A name field: resolves with the name, or null when cancelled. A taken name flashes the field
// for 600 ms and keeps the dialog open.
export function promptName({ title, label, placeholder = '', button, taken = () => false }) {
  return new Promise((resolve) => {
    const input = el('input', { class: 'zv-input', type: 'text', placeholder, maxlength: '80' });
    let back = null;
    const done = (v) => {
      back?.remove();
      resolve(v);
    };
    const ok = () => {
      const v = input.value.trim();
      if (!v || taken(v)) {
        input.classList.remove('zvl-flash');
        void input.offsetWidth;
        input.classList.add('zvl-flash');
        setTimeout(() => input.classList.remove('zvl-flash'), 600);
        input.focus();
        return;
      }
      done(v);
    };
    input.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') ok();
      if (e.key === 'Escape') done(null);
    });
    const card = el('div', { class: 'zv-modal-card zvl-dialog' },
      el('h3', { class: 'zvl-dialog-title', text: title }),
      el('label', { class: 'zv-field' }, el('span', { text: label }), input),
      el('div', { class: 'zvl-dialog-actions' },
        el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: 'Отмена', onclick: () => done(null) }),
        el('button', { type: 'button', class: 'zv-btn zv-btn-primary zvl-dialog-ok', text: button, onclick: ok })));
    back = modal(card, () => done(null));
    setTimeout(() => input.focus(), 0);
  });
}

export function confirmBox({ title, text, button }) {
  return new Promise((resolve) => {
    let back = null;
    const done = (v) => {
      back?.remove();
      document.removeEventListener('keydown', key, true);
      resolve(v);
    };
    const key = (e) => {
      if (e.key === 'Escape') done(false);
      if (e.key === 'Enter') done(true);
    };
    document.addEventListener('keydown', key, true);
    const card = el('div', { class: 'zv-modal-card zvl-dialog' },
      el('h3', { class: 'zvl-dialog-title', 'data-no-i18n': true, text: title }),
      el('p', { class: 'zvl-dialog-text', text }),
      el('div', { class: 'zvl-dialog-actions' },
        el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: 'Отмена', onclick: () => done(false) }),
        el('button', { type: 'button', class: 'zv-btn zv-btn-primary zvl-dialog-ok', text: button, onclick: () => done(true) })));
    back = modal(card, () => done(false));
  });
}
