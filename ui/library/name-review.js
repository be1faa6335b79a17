// The name review: sounds whose names say nothing get names suggested by the helper service from
// their sound, and the user picks one, keeps the name or types one. Names go to the library
// metadata's `names`; the files on disk are never touched.

import { invoke } from '../lib/zv-shell.js';
import { el } from '../lib/icons.js';
import { playFile, stopFile } from '../lib/media.js';
import { dirOf, playPath } from './logic/items.js';
import { reviewCandidates, reviewSteps, applyChoice, givenCount, settingsLines, doneLine, refusal } from './logic/name-review.js';
import { soundsWord } from './logic/names.js';
import { confirmBox } from './menu.js';
import { S, log, usage, toast } from './state.js';
import { saveMeta, reload } from './lists.js';
import { stop } from './player.js';

function sfxList() {
  if (S.mode === 'sfx') return { items: S.items, meta: S.meta };
  return S.lists.get('sfx') ?? { items: [], meta: { names: {} } };
}

// What the settings line shows of the sound library.
export function reviewState() {
  const { items, meta } = sfxList();
  const candidates = reviewCandidates(items).length;
  const given = givenCount(meta);
  return { mode: S.mode, ready: Boolean(S.aiReady.sfx), candidates, given, ...settingsLines(candidates, given) };
}

// "Вернуть": every given name removed after a confirmation; false when the user declined.
export async function restoreNames() {
  if (S.mode !== 'sfx') return false;
  const n = givenCount(S.meta);
  if (!n) return false;
  const ok = await confirmBox({ title: 'Вернуть исходные названия?', text: `У ${n} ${soundsWord(n)} снова будут названия файлов. Файлы на диске не менялись.`, button: 'Вернуть' });
  if (!ok) return false;
  S.meta.names = {};
  await saveMeta();
  await reload();
  toast('success', 'Исходные названия возвращены');
  return true;
}

// Starts the review; the answer says why it did not start, or null.
export async function openNameReview({ onClose } = {}) {
  const candidates = S.mode === 'sfx' ? reviewCandidates(S.items) : [];
  const why = refusal({ mode: S.mode, ready: Boolean(S.aiReady.sfx), candidates: candidates.length });
  if (why) {
    toast('info', why);
    return why;
  }
  const wait = toast('info', 'Слушаю звуки…');
  let answer;
  try {
    answer = await invoke('sfx_ai_names', { paths: candidates.map((x) => x.path) });
  } catch (e) {
    wait?.close?.();
    toast('error', `${e?.message ?? e}`);
    return String(e?.message ?? e);
  }
  wait?.close?.();
  const steps = reviewSteps(candidates, answer);
  if (!steps.length) {
    toast('info', 'Эти звуки ещё не разобраны — запустите анализ звуков и попробуйте снова');
    return 'none';
  }
  usage('name_review', String(steps.length));
  stop();
  const volume = await invoke('get_sfx_volume').catch(() => null);
  runReview(steps, Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 0.3, onClose);
  return null;
}

// Each step plays its sound at the player's volume (0.3 when none was ever set).
function runReview(steps, vol, onClose) {
  const audio = new Audio();
  const chosen = new Map(); // key -> name or null; the metadata changes only through these
  let i = 0;
  let typing = false;
  let changed = false;

  const back = el('div', { class: 'zv-modal zvl-modal zvl-names' });
  const card = el('div', { class: 'zv-modal-card zvl-dialog zvl-names-card' });
  back.appendChild(card);

  function play() {
    const item = steps[i]?.item;
    if (!item) return;
    audio.volume = vol;
    playFile(audio, playPath(item)).catch(log);
  }

  function choose(name) {
    const { item } = steps[i];
    chosen.set(item.key, name);
    changed = applyChoice(S.meta, item.key, name) || changed;
    i += 1;
    typing = false;
    if (i < steps.length) play();
    else stopFile(audio);
    render();
  }

  function render() {
    card.replaceChildren();
    if (i >= steps.length) {
      const named = [...chosen.values()].filter(Boolean).length;
      card.append(
        el('h3', { class: 'zvl-dialog-title', text: 'Готово' }),
        el('p', { class: 'zvl-dialog-text zvl-names-done', text: doneLine(named) }),
        el('div', { class: 'zvl-dialog-actions' }, el('button', { type: 'button', class: 'zv-btn zv-btn-primary', text: 'Закрыть', onclick: close })));
      return;
    }
    const { item, names } = steps[i];
    const progress = el('div', { class: 'zvl-names-bar' }, el('span', { style: `width:${Math.round((i / steps.length) * 100)}%` }));
    const body = typing
      ? [customField()]
      : [
        ...names.map((n, k) => el('button', { type: 'button', class: 'zv-btn zvl-names-pick', 'data-no-i18n': true, text: `${k + 1}. ${n}`, onclick: () => choose(n) })),
        el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvl-names-keep', text: '4. Оставить как есть', onclick: () => choose(null) }),
        el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvl-names-own', text: 'Своё название…', onclick: () => {
          typing = true;
          render();
        } }),
      ];
    card.append(
      el('div', { class: 'zvl-names-count', text: `${i + 1} из ${steps.length}` }), progress,
      el('div', { class: 'zvl-dialog-text', text: 'Сейчас называется' }),
      el('h3', { class: 'zvl-dialog-title zvl-names-now', 'data-no-i18n': true, text: item.name }),
      el('div', { class: 'zvl-dialog-text zvl-names-dir', 'data-no-i18n': true, text: dirOf(item.path) }),
      el('div', { class: 'zvl-names-options' }, ...body),
      el('div', { class: 'zvl-dialog-actions' },
        el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvl-names-back', text: '← Назад', disabled: i === 0, onclick: goBack }),
        el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvl-names-finish', text: 'Закончить', onclick: () => {
          i = steps.length;
          stopFile(audio);
          render();
        } })));
    if (typing) card.querySelector('input')?.focus();
  }

  function customField() {
    const input = el('input', { type: 'text', class: 'zvl-names-input', maxlength: '80', placeholder: 'Своё название и Enter', 'aria-label': 'Своё название и Enter' });
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter' && input.value.trim()) choose(input.value);
      if (e.key === 'Escape') {
        typing = false;
        render();
      }
    });
    return input;
  }

  function goBack() {
    if (i === 0) return;
    i -= 1;
    typing = false;
    play();
    render();
  }

  function close() {
    stopFile(audio);
    back.remove();
    document.removeEventListener('keydown', onKey, true);
    const done = changed ? saveMeta().then(() => reload()) : Promise.resolve();
    done.catch(log).finally(() => onClose?.());
  }

  function onKey(e) {
    if (typing) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
      return;
    }
    if (i >= steps.length) return;
    const names = steps[i].names;
    if (/^[1-3]$/.test(e.key) && names[Number(e.key) - 1]) choose(names[Number(e.key) - 1]);
    else if (e.key === '4') choose(null);
    else if (e.key === 'ArrowLeft') goBack();
    else if (e.key === ' ') {
      e.preventDefault();
      if (audio.paused) audio.play().catch(log);
      else audio.pause();
    } else return;
    e.stopPropagation();
  }

  back.addEventListener('mousedown', (e) => e.target === back && close());
  document.addEventListener('keydown', onKey, true);
  document.body.appendChild(back);
  render();
  play();
}
