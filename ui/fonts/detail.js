// The detail view of one font: its name in its face, copy, heart and install actions, licence,
// attribution, author and source, kinds and occasions, similar fonts, pairing samples and every
// style.

import { el, icon } from '../lib/icons.js';
import { invoke } from '../lib/zv-shell.js';
import { zvI18n } from '../lib/i18n.js';
import { zvUsage } from '../lib/usage.js';
import { isLinkOnly, useStatus, USE_BADGES, tagLabel } from './logic/catalog.js';
import { sampleText, styleLines, pairingFonts } from './logic/samples.js';
import { previewFamily } from './logic/previews.js';
import { detailKinds, isInstalled, inSystem, licenceLine, safePage, similarFonts, sourceLine } from './logic/cards.js';
import { actions, card, heart, linkSample, sample } from './cards.js';
import { loadDetailFaces, useFace } from './faces.js';
import { S, hooks } from './state.js';

const BODY_RU = 'Подзаголовок и текст ролика — так он читается рядом с заголовком';
const BODY_EN = 'Subtitle and body text — this is how it reads next to the title';

function row(label, ...value) {
  return el('div', { class: 'zvf-row' }, el('div', { class: 'zvf-row-label', text: label }), el('div', { class: 'zvf-row-value' }, ...value));
}

const data = (text) => el('span', { 'data-no-i18n': true, text });

// A licence text opens only over https.
function openLink(url) {
  const safe = safePage(url);
  if (safe) invoke('open_url', { url: safe }).catch(() => {});
}

function section(title, ...content) {
  return el('section', { class: 'zvf-dsec' }, el('h3', { text: title }), ...content);
}

export function renderDetail(font) {
  const linkOnly = isLinkOnly(font);
  const name = el('h2', { class: 'zvf-dname', 'data-no-i18n': true, text: font.name });
  if (!linkOnly) useFace(name, font);
  const family = typeof font.font_family === 'string' && font.font_family.trim() ? font.font_family : font.name;
  const copy = el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvf-copy', text: 'Копировать название', onclick: () => {
    zvUsage('fonts_copy', font.id);
    hooks.copyText(family, zvI18n.t('Название «{name}» скопировано', { name: family }));
  } });
  const top = el('div', { class: 'zvf-dtop' },
    el('button', { type: 'button', class: 'zvf-back', 'aria-label': 'Назад', title: 'Назад', onclick: () => hooks.closeDetail() }, icon('back', 18)),
    name, el('span', { class: 'zvf-gap' }), copy, heart(font), actions(font, { detail: true }));
  const parts = [top];
  if (linkOnly) parts.push(linkSample(font));
  else parts.push(sample(font, { cls: 'zvf-dsample' }));

  // Licence and where the font comes from.
  const info = [];
  const licence = [el('span', { 'data-no-i18n': !/ofl/i.test(String(font.license ?? '')) || undefined, text: licenceLine(font) })];
  const licUrl = safePage(font.license_url);
  if (licUrl) licence.push(' ', el('button', { type: 'button', class: 'zv-btn-link', text: 'Текст лицензии', onclick: () => openLink(licUrl) }));
  info.push(row('Лицензия', ...licence));
  if (linkOnly) {
    info.push(row('Как получить', el('span', { text: font.needs_signup === true ? 'Скачать у автора — нужна регистрация' : 'Скачать у автора' })));
    const use = [el('span', { text: USE_BADGES[useStatus(font)] })];
    if (typeof font.license_note === 'string' && font.license_note) use.push(el('div', { class: 'zvf-small' }, data(font.license_note)));
    use.push(el('div', { class: 'zvf-small' }, el('span', { text: 'Проверьте условия на сайте автора' }), ' ',
      el('button', { type: 'button', class: 'zv-btn-link', text: 'Открыть', disabled: !safePage(font.page_url), onclick: () => hooks.openSite(font) })));
    info.push(row('Использование', ...use));
  }
  if (typeof font.attribution === 'string' && font.attribution) {
    info.push(row('Укажите автора', data(font.attribution), ' ', el('button', { type: 'button', class: 'zv-btn-link', text: 'Копировать',
      onclick: () => hooks.copyText(font.attribution, zvI18n.t('Строка об авторе скопирована — вставьте её в описание ролика')) })));
  }
  info.push(row('Автор', data(typeof font.designer === 'string' && font.designer ? font.designer : '—')));
  info.push(row('Откуда', data(sourceLine(font))));
  info.push(row('Кириллица', el('span', { text: font.cyrillic === true ? 'Есть' : 'Нет — только латиница' })));
  if (isInstalled(font, S.state) || inSystem(font, S.state)) {
    info.push(el('p', { class: 'zvf-davinci' }, el('span', { text: 'В DaVinci: Text+ → Font → ' }), data(family)));
  }
  parts.push(el('div', { class: 'zvf-info' }, ...info));

  // Kinds and occasions, each a way into the list.
  const kinds = detailKinds(font, S.occasionsOf, S.catalog.tagNames);
  if (kinds.occasions.length || kinds.tags.length) {
    parts.push(section('Вид и подборки', el('div', { class: 'zvf-links' },
      ...kinds.occasions.map((o) => el('button', { type: 'button', class: 'zvf-chip', 'data-no-i18n': true, text: o.name, onclick: () => hooks.openOccasion(o) })),
      ...kinds.tags.map((t) => {
        const key = ['titles', 'trend', 'serif', 'handwriting', 'mono', 'condensed'].includes(t) ? t : `t:${t}`;
        return el('button', { type: 'button', class: 'zvf-chip', text: tagLabel(t, S.catalog.tagNames), onclick: () => hooks.activateKind(key) });
      }))));
  }

  const similar = similarFonts(font, S.catalog.families);
  if (similar.length) parts.push(section('Похожие', el('div', { class: 'zvf-grid zvf-similar' }, ...similar.map(card))));

  if (!linkOnly) {
    const pairs = pairingFonts(font, S.catalog.families);
    if (pairs.length) {
      parts.push(section('Подходит в пару', el('div', { class: 'zvf-pairs' }, ...pairs.map((p) => {
        const body = el('div', { class: 'zvf-pair-body', 'data-no-i18n': true, text: p.cyrillic === true && zvI18n.lang !== 'en' ? BODY_RU : BODY_EN });
        useFace(body, p, 'ZVR_');
        return el('div', { class: 'zvf-pair', dataset: { pair: p.id } },
          sample(font, { mode: 'title', cls: 'zvf-pair-title' }), body,
          el('button', { type: 'button', class: 'zv-btn-link zvf-pair-name', 'data-no-i18n': true, text: p.name, onclick: () => hooks.openDetail(p) }));
      }))));
    }
    const lines = styleLines(font);
    if (lines.length) {
      const family = previewFamily(font.id, 'ZVD_');
      const text = sampleText(font, { text: S.text, mode: S.mode === 'num' ? 'title' : S.mode, lang: zvI18n.lang });
      const list = el('div', { class: 'zvf-styles' }, ...lines.map((l) => {
        const line = el('div', { class: 'zvf-style-sample', 'data-no-i18n': true, text });
        line.style.fontFamily = `"${family}", var(--zv-font)`;
        line.style.fontWeight = String(l.weight);
        line.style.fontStyle = l.italic ? 'italic' : 'normal';
        return el('div', { class: 'zvf-style' }, el('div', { class: 'zvf-style-name', 'data-no-i18n': true, text: l.name }), line);
      }));
      loadDetailFaces(font).then((ok) => list.classList.toggle('zvf-face-ok', ok));
      parts.push(section('Начертания', list));
    }
  }
  return el('div', { class: 'zvf-detail', dataset: { id: font.id } }, ...parts);
}
