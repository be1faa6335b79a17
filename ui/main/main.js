// The main page: top bar, rail of sections, views and panels, then the start sequence.

import '../lib/theme.js';
import { zvI18n, changeLanguage } from '../lib/i18n.js';
import '../lib/toast.js';
import '../lib/usage.js';
import '../lib/news.js';
import { icon, el } from '../lib/icons.js';
import { MAIN_EN, CHANGELOG_EN } from './dict.en.js';
import { initSections } from './sections.js';
import { startPage, session } from './start.js';
import { openAuth } from './auth.js';
import { logoMark } from './logo.js';
import { openSettings } from './settings-link.js';
import './modules.js';

zvI18n.register(MAIN_EN);
zvI18n.register(CHANGELOG_EN);

function topBar() {
  const lang = el('div', { class: 'zv-lang', role: 'group', 'aria-label': 'Язык', 'data-no-i18n': true },
    ...['ru', 'en'].map((code) => el('button', { type: 'button', class: 'zv-lang-btn', dataset: { lang: code }, text: code.toUpperCase(),
      onclick: () => changeLanguage(code) })));
  const account = el('button', { type: 'button', class: 'zv-account', id: 'zv-account' });
  account.addEventListener('click', () => {
    if (session.guest) openAuth({ soft: true });
  });
  const settings = el('button', { type: 'button', class: 'zv-icon-btn zv-top-settings', id: 'settingsBtn', title: 'Настройки', 'aria-label': 'Настройки',
    onclick: () => openSettings() }, icon('settings', 18));
  return el('header', { class: 'zv-top' },
    el('div', { class: 'zv-brand' }, logoMark(30), el('div', { class: 'zv-brand-name' }, el('span', { text: 'Zelvo' }), el('b', { text: ' Studio' }))),
    el('div', { class: 'zv-search-slot', id: 'zv-search' }),
    el('div', { class: 'zv-top-actions' }, lang, account, settings));
}

function renderAccount() {
  const chip = document.getElementById('zv-account');
  if (!chip) return;
  if (session.guest) {
    chip.replaceChildren(el('span', { class: 'zv-account-avatar' }, icon('user', 15)),
      el('span', { class: 'zv-account-name', text: 'Гость' }), el('span', { class: 'zv-account-cta', text: 'Войти' }));
    chip.title = 'Войти в аккаунт Zelvo';
  } else {
    const name = el('span', { class: 'zv-account-name', 'data-no-i18n': true, text: session.nickname || session.email });
    chip.replaceChildren(el('span', { class: 'zv-account-avatar zv-on' }, icon('user', 15)), name);
    chip.title = session.email;
  }
}

function renderLang() {
  for (const b of document.querySelectorAll('.zv-lang-btn')) b.classList.toggle('active', b.dataset.lang === zvI18n.lang);
}

function build() {
  const app = document.getElementById('zv-app');
  const rail = el('nav', { class: 'zv-rail', id: 'zv-rail', 'aria-label': 'Разделы' });
  const railFoot = el('div', { class: 'zv-rail-foot' },
    el('button', { type: 'button', class: 'zv-rail-btn zv-rail-settings', title: 'Настройки', onclick: () => openSettings() },
      el('span', { class: 'zv-rail-icon' }, icon('settings', 20)), el('span', { class: 'zv-rail-label', text: 'Настройки' })));
  const views = el('div', { class: 'zv-views', id: 'zv-views' },
    el('section', { class: 'zv-view zv-view-sfx', dataset: { view: 'sfx' } }),
    el('section', { class: 'zv-view', dataset: { view: 'presets' }, hidden: true }),
    el('section', { class: 'zv-view', dataset: { view: 'store' }, hidden: true }));
  const panels = el('div', { class: 'zv-panels', id: 'zv-panels' });
  app.replaceChildren(topBar(),
    el('div', { class: 'zv-body' },
      el('aside', { class: 'zv-rail-wrap' }, rail, railFoot),
      el('main', { class: 'zv-main' }, views, panels)));
  initSections({ rail, views, panels, search: document.getElementById('zv-search') });
}

build();
renderAccount();
window.addEventListener('zv-account', renderAccount);
zvI18n.onChange(renderLang);
zvI18n.set(zvI18n.stored(), { store: false });
renderLang();
document.body.classList.remove('zv-booting');
startPage();
