// Service messages: asked for 15 s after start, then every 10 minutes, and after a "show-anim" or
// the sign-in screen closing (then at most once a minute); shown one at a time while the window
// is visible and the sign-in screen is closed.

import { invoke, listen, currentWindow } from '../lib/zv-shell.js';
import { zvUsage } from '../lib/usage.js';
import { el } from '../lib/icons.js';
import { newMessages, messageTime, linkParts } from './inbox-core.js';
import { isAuthOpen } from './auth.js';
import { every } from '../lib/frames.js';

const known = new Set();
const queue = [];
let shownCard = null;
let lastFetch = 0;

async function fetchInbox(force) {
  if (!force && Date.now() - lastFetch < 60_000) return;
  lastFetch = Date.now();
  let reply;
  try {
    reply = await invoke('inbox_fetch');
  } catch {
    return;
  }
  queue.push(...newMessages(reply, known));
  showNext();
}

async function showNext() {
  if (shownCard || !queue.length || isAuthOpen()) return;
  let visible = true;
  try {
    visible = await currentWindow.isVisible();
  } catch {
    visible = true;
  }
  if (!visible || shownCard || !queue.length) return;
  const m = queue.shift();
  const text = el('p', { class: 'zv-inbox-text', 'data-no-i18n': true });
  for (const part of linkParts(m.text)) {
    if (part.url) {
      text.appendChild(el('a', { href: '#', class: 'zv-inbox-link', text: part.text, onclick: (e) => { e.preventDefault(); invoke('open_url', { url: part.url }).catch(() => {}); } }));
    } else {
      text.appendChild(document.createTextNode(part.text));
    }
  }
  shownCard = el('div', { class: 'zv-inbox', role: 'dialog' },
    el('div', { class: 'zv-inbox-head' },
      el('b', { text: 'Администратор Zelvo' }),
      el('span', { class: 'zv-inbox-time', text: messageTime(m.at) }),
      queue.length ? el('span', { class: 'zv-inbox-more', text: `ещё ${queue.length}` }) : null),
    text,
    el('div', { class: 'zv-inbox-actions' },
      el('button', { class: 'zv-btn zv-btn-primary', type: 'button', text: 'Понятно', onclick: () => {
        if (m.id > 0) invoke('inbox_read', { ids: [m.id] }).catch(() => {});
        shownCard.remove();
        shownCard = null;
        showNext();
      } })));
  document.body.appendChild(shownCard);
  zvUsage('admin_msg_seen', String(m.id));
}

export function startInbox() {
  setTimeout(() => {
    fetchInbox(true);
    // Not while the window is hidden: showing it fetches at once.
    every(10 * 60_000, () => fetchInbox(true));
  }, 15_000);
  listen('show-anim', () => {
    fetchInbox(false);
    showNext();
  });
  window.addEventListener('zv-auth-closed', () => {
    fetchInbox(false);
    showNext();
  });
}
