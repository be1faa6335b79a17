// "Откуда можно скачать" beside the heading, and the introduction shown on the first opening.

import { el, icon } from '../lib/icons.js';
import { onDismiss } from '../lib/dismiss.js';
import { zvUsage } from '../lib/usage.js';
import { dom, save } from './state.js';

export const SITES = Object.freeze([
  ['YouTube', 'ролики и Shorts', '#ff3b30'], ['TikTok', '', '#25f4ee'], ['Instagram', 'Reels и посты', '#e1306c'],
  ['VK Видео', 'видео и клипы', '#2787f5'], ['Rutube', '', '#14191f'], ['X (Twitter)', '', '#6b7280'],
  ['Twitch', 'клипы и записи', '#9146ff'], ['Vimeo', '', '#1ab7ea'], ['Facebook', 'видео и Reels', '#1877f2'],
  ['Reddit', '', '#ff4500'], ['Pinterest', '', '#e60023'], ['Дзен', '', '#202022'], ['Одноклассники', '', '#ee8208'],
  ['SoundCloud', 'музыка', '#ff5500'], ['Bilibili', '', '#00a1d6'], ['Dailymotion', '', '#0066dc'],
  ['Kick', 'клипы и записи', '#53fc18'], ['Bluesky', '', '#1185fe'], ['Tumblr', '', '#36465d'], ['Coub', '', '#0332ff'],
  ['Bandcamp', 'музыка', '#1da0c3'],
]);

const TIPS = ['Ютуб качает медленно — включите VPN', 'Закрытые и 18+ ролики не скачать', 'Права на ролики — у их авторов'];

function dismissable(node, onClose, keep = null) {
  let off = null;
  function shut() {
    off();
    node.remove();
    onClose?.();
  }
  off = onDismiss(node, shut, { backdrop: true, keep });
  node.shut = shut;
  return shut;
}

export function closeHelp() {
  dom.help?.shut?.();
  dom.help = null;
}

export function openHelp(anchor) {
  if (dom.help) {
    closeHelp();
    return;
  }
  const sites = SITES.map(([name, note, color]) => el('li', {},
    el('i', { class: 'zvd-site-dot', style: `background:${color}` }), el('b', { text: name }), note ? el('span', {}, ' — ', el('span', { text: note })) : null));
  const box = el('div', { class: 'zvd-help', role: 'dialog', 'aria-label': 'Откуда можно скачать' },
    el('div', { class: 'zvd-help-head' }, el('h3', { text: 'Откуда можно скачать' }),
      el('button', { type: 'button', class: 'zvd-x', 'aria-label': 'Закрыть', onclick: () => closeHelp() }, icon('close', 16))),
    el('ul', { class: 'zvd-help-sites' }, ...sites),
    el('p', { class: 'zvd-help-more', text: 'и ещё больше 1700 сайтов' }),
    el('ul', { class: 'zvd-help-tips' }, ...TIPS.map((t) => el('li', { text: t }))));
  const r = anchor.getBoundingClientRect();
  const host = dom.root.getBoundingClientRect();
  box.style.left = `${Math.max(8, r.left - host.left)}px`;
  box.style.top = `${r.bottom - host.top + 8}px`;
  dom.root.appendChild(box);
  dom.help = box;
  dismissable(box, () => {
    if (dom.help === box) dom.help = null;
  }, anchor);
}

// ---- the introduction ---------------------------------------------------------------------------

export function closeIntro() {
  dom.intro?.shut?.();
}

/** The introduction over the page; closing it in any way sets the page key `intro`. */
export function openIntro() {
  if (dom.intro) return;
  zvUsage('linkdl_intro');
  const ring = el('div', { class: 'zvd-intro-ring', 'aria-hidden': 'true' });
  const icons = SITES.slice(0, 20).map(([name, , color], i) => {
    const inner = i < 8;
    const n = inner ? 8 : 12;
    const k = inner ? i : i - 8;
    const a = (k / n) * Math.PI * 2 + (inner ? 0 : Math.PI / n);
    const rad = inner ? 290 : 420;
    const b = el('span', { class: 'zvd-intro-site', 'data-no-i18n': true, style: `background:${color}`, text: name.slice(0, 1), dataset: { x: String(Math.cos(a) * rad), y: String(Math.sin(a) * rad * 0.68) } });
    b.style.transform = `translate(${b.dataset.x}px, ${b.dataset.y}px)`;
    ring.appendChild(b);
    return b;
  });
  const start = el('button', { type: 'button', class: 'zv-btn zv-btn-primary zvd-intro-go', text: 'Начать', onclick: () => shut() });
  const box = el('div', { class: 'zvd-intro', role: 'dialog', 'aria-modal': 'true', 'aria-label': 'Видео и звук по ссылке' },
    el('div', { class: 'zvd-intro-fluid', 'aria-hidden': 'true' }), ring,
    el('div', { class: 'zvd-intro-card' },
      el('button', { type: 'button', class: 'zvd-x', 'aria-label': 'Закрыть', onclick: () => shut() }, icon('close', 16)),
      el('h2', { text: 'Видео и звук по ссылке' }),
      el('p', { text: 'YouTube, TikTok, Instagram, VK и ещё больше 1700 сайтов — прямо в DaVinci' }),
      el('ol', { class: 'zvd-intro-steps' }, ...['Вставьте ссылку', 'Выберите качество, звук или отрезок', 'Перетащите готовое на таймлайн'].map((t) => el('li', { text: t }))),
      start));
  // The site icons shy away from the pointer.
  box.addEventListener('pointermove', (e) => {
    const c = ring.getBoundingClientRect();
    const cx = c.left + c.width / 2;
    const cy = c.top + c.height / 2;
    for (const b of icons) {
      const x = Number(b.dataset.x);
      const y = Number(b.dataset.y);
      const dx = cx + x - e.clientX;
      const dy = cy + y - e.clientY;
      const d = Math.hypot(dx, dy) || 1;
      const push = d < 120 ? (120 - d) * 0.5 : 0;
      b.style.transform = `translate(${x + (dx / d) * push}px, ${y + (dy / d) * push}px)`;
    }
  });
  box.addEventListener('pointerdown', (e) => {
    if (e.target === box || e.target.classList.contains('zvd-intro-fluid')) shut();
  });
  const esc = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      shut();
    }
  };
  function shut() {
    document.removeEventListener('keydown', esc, true);
    save('intro', 1);
    box.remove();
    if (dom.intro === box) dom.intro = null;
  }
  box.shut = shut;
  document.addEventListener('keydown', esc, true);
  dom.root.appendChild(box);
  dom.intro = box;
  start.focus();
}
