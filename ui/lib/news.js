// zvNews: after the main page has started, shows what changed since the last seen version —
// the release notes window for a notable update, a toast for quiet ones, nothing on a first start.

import { ZV_CHANGELOG } from './changelog.js';
import { pickNews, lowerFirst } from './news-core.js';
import { KEYS, getKey, setKey } from './keys.js';
import { version as shellVersion } from './zv-shell.js';
import { zvUsage } from './usage.js';
import { showToast } from './toast.js';
import { zvI18n } from './i18n.js';
import { el, icon } from './icons.js';

let openWindow = null;

function t(text) {
  return zvI18n.t(text);
}

function close() {
  if (!openWindow) return;
  const { node, onKey } = openWindow;
  openWindow = null;
  document.removeEventListener('keydown', onKey, true);
  node.classList.add('zv-modal-out');
  setTimeout(() => node.remove(), 200);
}

function section(title, items, kind) {
  if (!Array.isArray(items) || !items.length) return null;
  return el('section', { class: `zv-news-list zv-news-${kind}` },
    el('h3', { text: title }),
    el('ul', {}, items.map((item) => el('li', { text: String(item) }))));
}

function open(entry) {
  close();
  const card = el('div', { class: 'zv-modal-card zv-news-card', role: 'dialog', 'aria-modal': 'true' },
    el('div', { class: 'zv-news-head' },
      el('span', { class: 'zv-news-badge', text: 'Версия ' + entry.v }),
      el('button', { class: 'zv-icon-btn zv-news-x', type: 'button', 'aria-label': 'Закрыть', onclick: close }, icon('close', 16))),
    el('h2', { class: 'zv-news-title', text: entry.title }),
    section('Новое', entry.new, 'new'),
    section('Лучше', entry.better, 'better'),
    section('Исправлено', entry.fixed, 'fixed'),
    el('div', { class: 'zv-news-actions' },
      // The settings dialog (window.zvSettings) is in the main page only; elsewhere there is no list.
      typeof window.zvSettings?.open === 'function'
        ? el('button', { class: 'zv-btn zv-btn-ghost', type: 'button', text: 'Все версии',
          onclick: () => { close(); window.zvSettings.open('updates'); } })
        : null,
      el('button', { class: 'zv-btn zv-btn-primary', type: 'button', text: 'Понятно', onclick: close })));
  const node = el('div', { class: 'zv-modal zv-news', id: 'zv-news' }, card);
  node.addEventListener('click', (e) => {
    if (e.target === node) close();
  });
  const onKey = (e) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      close();
    }
  };
  document.addEventListener('keydown', onKey, true);
  document.body.appendChild(node);
  openWindow = { node, onKey };
  return node;
}

async function check({ changelog = ZV_CHANGELOG, version } = {}) {
  let running = version;
  if (!running) {
    try {
      running = await shellVersion();
    } catch {
      return { show: 'none', reason: 'no-version' };
    }
  }
  const lastSeen = getKey(KEYS.lastSeenVersion);
  setKey(KEYS.lastSeenVersion, running);
  const choice = pickNews(changelog, lastSeen, running);
  if (choice.show === 'window') {
    open(choice.entry);
    zvUsage('news_show', choice.entry.v);
  } else if (choice.show === 'toast') {
    // In English the title is translated before its first letter is lowered.
    const en = zvI18n.lang === 'en';
    showToast('info', en ? t(`Studio обновилась до ${running}: ${lowerFirst(t(choice.entry.title))}`) : choice.text);
  }
  return choice;
}

export const zvNews = { check, open, close };

// The page tests open and check release notes from outside through window.zvNews.
if (typeof window !== 'undefined') window.zvNews = zvNews;

export default zvNews;
