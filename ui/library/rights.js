// The rights dialog of a cloud item and the claim dialog. Texts from the service are shown as text.

import { invoke } from '../lib/zv-shell.js';
import { el } from '../lib/icons.js';
import { zvUsage } from '../lib/usage.js';
import { showToast } from '../lib/toast.js';
import { session } from '../main/start.js';
import { itemPage, freesoundOf, disputeText, claimError } from './logic/rights.js';
import { confirmBox } from './menu.js';

const toast = (kind, text, action) => showToast(kind, text, action);

function dialog(title, body, actions) {
  const back = el('div', { class: 'zv-modal zvl-modal' });
  const close = () => back.remove();
  const card = el('div', { class: 'zv-modal-card zvl-dialog zvl-rights' },
    el('h3', { class: 'zvl-dialog-title', 'data-no-i18n': true, text: title }), ...body,
    el('div', { class: 'zvl-dialog-actions' }, ...actions(close),
      el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: 'Закрыть', onclick: close })));
  back.appendChild(card);
  back.addEventListener('mousedown', (e) => e.target === back && close());
  document.addEventListener('keydown', function esc(e) {
    if (e.key === 'Escape') {
      close();
      document.removeEventListener('keydown', esc, true);
    }
  }, true);
  document.body.appendChild(back);
  return close;
}

function openPage(url) {
  if (url) invoke('open_url', { url }).catch((e) => toast('error', String(e)));
}

export function openRights(item, music) {
  zvUsage('rights_open', item.cloud?.file ?? '');
  const fs = freesoundOf(item.cloud?.src);
  const page = itemPage(item);
  const kind = music ? 'трек' : 'звук';
  const origin = fs
    ? el('p', { class: 'zvl-dialog-text' }, 'Звук взят с Freesound по лицензии CC0, автор — ', el('b', { 'data-no-i18n': true, text: fs.author }), '.')
    : el('p', { class: 'zvl-dialog-text', text: music ? 'Трек сделан для Библиотеки Zelvo.' : 'Звук сделан для Библиотеки Zelvo.' });
  dialog(`«${item.name}» — можно в ролики`, [
    origin,
    el('p', { class: 'zvl-dialog-text', text: 'Можно ставить в любые ролики, в том числе с монетизацией, и в рекламу.' }),
    el('p', { class: 'zvl-dialog-text', text: 'Уже готовые ролики и дальше могут его использовать.' }),
    el('p', { class: 'zvl-dialog-text', text: `Если на ролик с этим ${kind === 'трек' ? 'треком' : 'звуком'} пришла претензия о правах, это не страйк: спор идёт только о доходе с ролика.` }),
  ], (close) => [
    page ? el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: fs ? 'Страница автора' : 'Страница', onclick: () => openPage(page.author ?? page.url) }) : null,
    el('button', { type: 'button', class: 'zv-btn zv-btn-primary', text: 'Пришла претензия?', onclick: () => {
      close();
      openClaim(item, music);
    } }),
  ].filter(Boolean));
}

export function openClaim(item, music) {
  zvUsage('claim_open', item.cloud?.file ?? '');
  const page = itemPage(item);
  const kind = music ? 'трек' : 'звук';
  const copyBtn = el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: 'Скопировать текст для спора' });
  copyBtn.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(disputeText(item, music));
      copyBtn.textContent = 'Скопировано';
      setTimeout(() => (copyBtn.textContent = 'Скопировать текст для спора'), 1800);
    } catch (e) {
      toast('error', String(e));
    }
  });
  const report = async (close) => {
    if (session.guest) {
      toast('info', 'Войдите, чтобы сообщить о претензии');
      return;
    }
    const ok = await confirmBox({ title: 'Сообщить о претензии?',
      text: `«${item.name}» уберём из Библиотеки Zelvo у всех, пока разбираемся. В уже сделанных роликах ${kind} остаётся по лицензии.`, button: 'Сообщить' });
    if (!ok) return;
    try {
      await invoke('report_cloud_claim', { file: item.cloud.file });
      close();
      toast('success', `Спасибо — ${kind} убран у всех. Текст для спора можно вставлять в YouTube`);
    } catch (e) {
      const text = claimError(e);
      // The feedback form, a later feature, provides window.zvFeedback; until then the button does nothing.
      const action = (typeof e === 'string' ? e : e?.error) === 'limit' ? { label: 'Поддержка', run: () => window.zvFeedback?.open?.() } : undefined;
      toast('error', text, action);
    }
  };
  dialog(`«${item.name}» — претензия`, [
    el('p', { class: 'zvl-dialog-text', text: 'Это не страйк: ролик остаётся на канале, спор идёт только о доходе с него.' }),
    el('p', { class: 'zvl-dialog-text', text: freesoundOf(item.cloud?.src)
      ? 'Звук в общественном достоянии (CC0): в споре сошлитесь на его страницу на Freesound.'
      : `${music ? 'Трек' : 'Звук'} сделан для Библиотеки Zelvo, дата создания подтверждена меткой времени.` }),
  ], (close) => [
    copyBtn,
    page ? el('button', { type: 'button', class: 'zv-btn zv-btn-ghost', text: 'Страница', onclick: () => openPage(page.url) }) : null,
    el('button', { type: 'button', class: 'zv-btn zv-btn-primary', text: 'Сообщить', onclick: () => report(close) }),
  ].filter(Boolean));
}
