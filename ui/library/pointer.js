// The pointer on the list: a click plays, pauses or seeks; a press that moves drags the row (or
// its marked piece) to the timeline through the program's drag handshake; the right button marks
// a piece on the waveform; resting on a row is a hover signal.

import { session } from '../main/start.js';
import { openAuth } from '../main/auth.js';
import { invoke } from '../lib/zv-shell.js';
import { dragGesture } from '../lib/zv-drag.js';
import { durOf } from './logic/items.js';
import { rowSpec, pieceSpec, pieceFrom } from './logic/drag.js';
import { S, dom, log, usage, signal } from './state.js';
import { pick } from './shown.js';
import { drawWave, rowOf, redrawRow, itemAt } from './rows.js';
import { play, toggle } from './player.js';
import { favToggle } from './item-menu.js';

export function needsLogin(item) {
  return Boolean(item.cloud) && session.guest;
}

// The sign-in screen, for a feature that needs an account. Callers name their offer to a guest;
// the screen has texts of its own and does not show it.
export function askLogin(_offer) {
  openAuth({ soft: true });
}

// Starts the handshake on a press; `far(dx, dy)` tells when the pointer has moved far enough.
function pressDrag(e, item, spec, { far, onRelease, crop = false, after } = {}) {
  const start = { x: e.clientX, y: e.clientY };
  const gesture = dragGesture(spec, start, { invoke });
  let done = false;
  const end = () => {
    document.removeEventListener('mousemove', onMove, true);
    document.removeEventListener('mouseup', onUp, true);
  };
  const onMove = (ev) => {
    if (done) return;
    const dx = ev.clientX - start.x;
    const dy = ev.clientY - start.y;
    if (!far(dx, dy)) return;
    done = true;
    end();
    if (needsLogin(item)) {
      gesture.release();
      askLogin('Войдите — и звуки и музыка Библиотеки Zelvo ваши. Бесплатно, за минуту');
      return;
    }
    try {
      // The docked window mode, a later feature, provides window.DockMode; without it nothing docks.
      window.DockMode?.beginExternalDrag?.();
    } catch (err) {
      log(err);
    }
    gesture.move(ev.clientX + (Math.abs(dx) < 5 ? 5 : 0), ev.clientY);
    S.dragging = { item, crop };
    signal(item, 'drag');
    if (S.query.trim()) pick(item, 'drag');
    after?.();
  };
  const onUp = (ev) => {
    end();
    if (done) return;
    done = true;
    gesture.release();
    onRelease?.(ev);
  };
  document.addEventListener('mousemove', onMove, true);
  document.addEventListener('mouseup', onUp, true);
}

export function onDragDone(payload) {
  const d = S.dragging;
  S.dragging = null;
  if (!d || !payload?.dropped) return;
  usage(S.mode === 'music' ? 'music_drag' : 'sfx_drag', d.crop ? 'crop' : d.item.key);
  if (d.item.cloud && S.mode === 'music') usage('lib_use', `d:${d.item.cloud.file}`);
  if (d.crop && !d.item.cloud) usage('crop_use', d.item.key);
}

function waveFraction(e, wave) {
  const r = wave.getBoundingClientRect();
  return { x: e.clientX - r.left, w: r.width, f: Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) };
}

export function onListDown(e) {
  const item = itemAt(e.target);
  if (!item) return;
  if (e.target.closest('.zvl-heart, .zvl-play')) return;
  const wave = e.target.closest('.zvl-wave');
  if (e.button === 2 && wave) {
    markPiece(e, item, wave);
    return;
  }
  if (e.button !== 0) return;
  e.preventDefault();
  if (wave) {
    const { f } = waveFraction(e, wave);
    const dur = durOf(item) || dom.audio.duration || 0;
    if (S.piece && S.piece.item === item && dur && f * dur >= S.piece.start && f * dur <= S.piece.end) {
      const piece = S.piece;
      pressDrag(e, item, pieceSpec(item, piece, Date.now()), {
        far: (dx, dy) => Math.abs(dx) > 10 || Math.abs(dy) > 10,
        crop: true,
        after: () => setTimeout(() => {
          if (S.piece === piece) {
            S.piece = null;
            redrawRow(item);
          }
        }, 50),
      });
      return;
    }
    if (S.playing === item) {
      pressDrag(e, item, rowSpec(item), {
        far: (dx) => Math.abs(dx) > 5,
        onRelease: () => {
          const at = f * (durOf(item) || dom.audio.duration || 0);
          if (S.paused) toggle(item);
          try {
            dom.audio.currentTime = at;
          } catch {
            // not seekable yet
          }
        },
      });
      return;
    }
    return; // another row's waveform: the click plays it
  }
  pressDrag(e, item, rowSpec(item), { far: (dx, dy) => Math.abs(dx) > 5 || Math.abs(dy) > 5 });
}

function markPiece(e, item, wave) {
  e.preventDefault();
  const x0 = waveFraction(e, wave).x;
  const dur = () => durOf(item) || (S.playing === item ? dom.audio.duration : 0) || 0;
  const old = S.piece;
  const onMove = (ev) => {
    const { x, w } = waveFraction(ev, wave);
    const p = pieceFrom(x0, x, w, dur());
    S.piece = p ? { item, ...p } : null;
    const row = rowOf(item);
    if (row) drawWave(row, item);
  };
  const onUp = (ev) => {
    document.removeEventListener('mousemove', onMove, true);
    document.removeEventListener('mouseup', onUp, true);
    const { x, w } = waveFraction(ev, wave);
    const p = pieceFrom(x0, x, w, dur());
    S.piece = p ? { item, ...p } : null;
    if (old && old.item !== item) redrawRow(old.item);
    redrawRow(item);
  };
  document.addEventListener('mousemove', onMove, true);
  document.addEventListener('mouseup', onUp, true);
}

export function onListClick(e) {
  const item = itemAt(e.target);
  if (!item) return;
  if (e.target.closest('.zvl-heart')) {
    favToggle(item);
    return;
  }
  if (e.target.closest('.zvl-play')) {
    toggle(item);
    return;
  }
  if (e.target.closest('.zvl-wave') && S.playing === item) return; // seeking was done on release
  if (S.playing === item) toggle(item);
  else play(item);
  if (S.query.trim()) pick(item, 'play');
}

// A pointer that stays 400 ms on a row signals "hover" for its sound; another row or leaving the list
// starts over.
let hoverTimer = 0;
let hoverKey = '';

export function onListOver(e) {
  const item = itemAt(e.target);
  if (!item || item.key === hoverKey) return;
  hoverKey = item.key;
  clearTimeout(hoverTimer);
  hoverTimer = setTimeout(() => signal(item, 'hover'), 400);
}

export function onListLeave() {
  clearTimeout(hoverTimer);
  hoverKey = '';
}
