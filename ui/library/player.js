// Playing: a cloud sound downloaded first, the play mode deciding what follows the end, the play
// signals and counts, and the player bar under the list.

import { invoke } from '../lib/zv-shell.js';
import { el, icon } from '../lib/icons.js';
import { setKey } from '../lib/keys.js';
import { fmtDur } from '../lib/duration.js';
import { playFile, stopFile } from '../lib/media.js';
import { animate } from '../lib/frames.js';
import { durOf, playPath } from './logic/items.js';
import { PLAY_MODES, onEnd, neighbour, playCounter } from './logic/play.js';
import { isFav } from './logic/meta.js';
import { S, dom, log, usage, toast, signal } from './state.js';
import { scrollTo } from './shown.js';
import { drawWave, playIcon, pauseIcon, heartIcon, svgPath, rowOf, redrawRow } from './rows.js';
import { favToggle } from './item-menu.js';

const countStart = playCounter();

let stopTick = null;

export async function ensureLocal(item) {
  if (!item.cloud || item.cloud.cached) return playPath(item);
  S.loading.add(item.key);
  redrawRow(item);
  try {
    const path = await invoke('cloud_lib_download', { file: item.cloud.file, kind: item.cloud.kind || null });
    item.cloud.cached = true;
    if (typeof path === 'string' && path) item.path = path;
    return playPath(item);
  } catch (e) {
    toast('error', S.mode === 'music' ? `Не удалось скачать трек: ${e}` : `Не удалось скачать звук: ${e}`);
    return null;
  } finally {
    S.loading.delete(item.key);
    redrawRow(item);
  }
}

export async function play(item, at = 0) {
  if (!item) return;
  const before = S.playing;
  stopAudio();
  S.playing = item;
  S.paused = false;
  if (before && before !== item) redrawRow(before);
  redrawRow(item);
  renderPlayer();
  const path = await ensureLocal(item);
  if (!path || S.playing !== item) return;
  const a = dom.audio;
  a.volume = S.volume;
  playFile(a, path, at).then((ok) => {
    if (!ok && S.playing === item) refused(item, path);
  });
  if (countStart(item.key, Date.now())) {
    usage(S.mode === 'music' ? 'music_play' : 'sfx_play', item.key);
    if (item.cloud && S.mode === 'music') usage('lib_use', `p:${item.cloud.file}`);
  }
  const started = Date.now();
  S.playStart = { item, started, short: false };
  setTimeout(() => {
    if (S.playStart?.item === item && !S.playStart.short) {
      S.playStart.short = true;
      signal(item, 'play_short');
    }
  }, 250);
  setTimeout(() => {
    if (S.playing === item && !S.paused && S.playStart?.started === started) signal(item, 'play_long');
  }, 1500);
  tick();
}

// The web view would not play the file: the play state ends with a message, and "next" mode goes
// on with the following row.
function refused(item, path) {
  log(`cannot play ${path}`);
  stop();
  toast('error', S.mode === 'music' ? 'Не удалось воспроизвести трек' : 'Не удалось воспроизвести звук');
  if (S.playMode !== 'next') return;
  const next = onEnd(S.playMode, S.shown, item);
  if (next.action === 'play') play(next.item);
}

function stopAudio() {
  stopFile(dom.audio);
}

export function stop() {
  const was = S.playing;
  stopAudio();
  S.playing = null;
  S.paused = false;
  if (was) redrawRow(was);
  renderPlayer();
}

export function toggle(item) {
  if (S.playing === item) {
    if (S.paused) {
      S.paused = false;
      dom.audio.play().catch(() => {});
      tick();
    } else {
      S.paused = true;
      dom.audio.pause();
    }
    redrawRow(item);
    renderPlayer();
    return;
  }
  play(item);
}

export function onEnded() {
  const item = S.playing;
  if (S.playStart?.item === item && !S.playStart.short) {
    S.playStart.short = true;
    signal(item, 'play_short');
  }
  const next = onEnd(S.playMode, S.shown, item);
  if (next.action === 'restart') play(item);
  else if (next.action === 'play') play(next.item);
  else stop();
}

// The playing row's progress and the player's time, redrawn at a capped rate while it plays (and
// not at all while the page is hidden).
function tick() {
  stopTick?.();
  stopTick = animate(() => {
    if (!S.playing || S.paused) {
      stopTick?.();
      stopTick = null;
      return;
    }
    const row = rowOf(S.playing);
    if (row) drawWave(row, S.playing);
    const t = Math.floor(dom.audio.currentTime || 0);
    dom.playerTime.textContent = `${Math.floor(t / 60)}:${String(t % 60).padStart(2, '0')} / ${fmtDur(durOf(S.playing))}`;
  }, { fps: 30 });
}

export function renderPlayer() {
  const item = S.playing;
  dom.playerName.textContent = item ? item.name : 'Ничего не играет';
  dom.playerName.toggleAttribute('data-no-i18n', Boolean(item));
  dom.player.classList.toggle('zvl-idle', !item);
  dom.playerPlay.replaceChildren(item && !S.paused ? pauseIcon() : playIcon());
  dom.playerFav.classList.toggle('on', Boolean(item && isFav(S.meta, item.key)));
  dom.playerFav.replaceChildren(heartIcon(Boolean(item && isFav(S.meta, item.key))));
  if (!item) dom.playerTime.textContent = '';
  for (const b of dom.modes.querySelectorAll('[data-mode]')) b.classList.toggle('on', b.dataset.mode === S.playMode);
}

// The player bar under the list.
export function buildPlayer() {
  dom.playerName = el('button', { type: 'button', class: 'zvl-player-name', onclick: () => S.playing && scrollTo(S.playing) });
  dom.playerTime = el('span', { class: 'zvl-player-time' });
  dom.playerPlay = el('button', { type: 'button', class: 'zvl-player-btn zvl-player-main', 'aria-label': 'Играть', onclick: () => (S.playing ? toggle(S.playing) : play(S.shown[0])) });
  const prev = el('button', { type: 'button', class: 'zvl-player-btn', 'aria-label': 'Предыдущий', onclick: () => play(neighbour(S.shown, S.playing, -1)) }, svgPath('M6 5v14M18 5 8 12l10 7z', true));
  const next = el('button', { type: 'button', class: 'zvl-player-btn', 'aria-label': 'Следующий', onclick: () => play(neighbour(S.shown, S.playing, 1)) }, svgPath('M18 5v14M6 5l10 7-10 7z', true));
  dom.playerFav = el('button', { type: 'button', class: 'zvl-heart zvl-player-fav', 'aria-label': 'В избранное', onclick: () => S.playing && favToggle(S.playing) });
  dom.modes = el('div', { class: 'zvl-modes', role: 'group' }, ...PLAY_MODES.map((m) => el('button', {
    type: 'button', class: 'zvl-mode', dataset: { mode: m.id }, title: m.tip, text: m.label,
    onclick: () => {
      S.playMode = m.id;
      setKey('zv_play_mode', m.id);
      renderPlayer();
    },
  })));
  dom.volume = el('input', { type: 'range', class: 'zvl-volume', min: '0', max: '1', step: '0.01', 'aria-label': 'Громкость' });
  dom.volume.addEventListener('input', () => {
    S.volume = Number(dom.volume.value);
    dom.audio.volume = S.volume;
  });
  dom.volume.addEventListener('change', () => invoke('set_sfx_volume', { volume: S.volume }).catch(log));
  dom.player = el('div', { class: 'zvl-player zvl-idle' }, prev, dom.playerPlay, next,
    el('div', { class: 'zvl-player-mid' }, dom.playerName, dom.playerTime), dom.playerFav, dom.modes,
    el('span', { class: 'zvl-vol-icon' }, icon('sfx', 16)), dom.volume);
  return dom.player;
}
