// The link card's cut editor ("Отрезок"): the preview player, the storyboard strip with its
// shades, handles and playhead, the ruler and the window bar, and the controls row with the time
// fields. The page owns the card and the page keys; it hands the editor the video's length, the
// span, the storyboard and the preview, and hears back every new span and sound change.
//
//   const ed = createCutEditor(host, { length, from, to, storyboard, preview, muted, vol,
//                                      onCut(from, to), onSound(vol, muted) });
//   ed.setStoryboard(sb); ed.setPreview(pv | null); ed.setCut(from, to); ed.pause();
//   ed.handleKey(event) → true when the key was the editor's; ed.destroy();
//
// The numbers (cells, frames, zoom, ruler, presses, volume) are in logic/strip.js and the span
// rules in logic/cut.js; this module only draws and listens.

import { el, lineIcon } from '../lib/icons.js';
import { fileUrl } from '../lib/zv-shell.js';
import { zvI18n } from '../lib/i18n.js';
import { LINKDL_CUT_EN } from '../i18n/linkdl-cut.en.js';
import { isCut, openingCut, setCut, parseTime, formatTime } from './logic/cut.js';
import {
  usableStoryboard, frameSize, cellCount, cellTimes, frameAt, wholeView, fitView, zoomView, panView, dragWindow,
  windowBar, followPlayhead, timeToX, xToTime, handleAt, nearerHandle, isClick, moveHandle, startHere, endHere,
  handleStep, seekTime, soundState, stepVolume, setVolume, toggleMute, clockTime, rulerLabels, hoverTime,
  hoverFrameSize, DEFAULT_FRAME,
} from './logic/strip.js';

zvI18n.register(LINKDL_CUT_EN);

const STYLE_URL = new URL('./cut-editor.css', import.meta.url).href;
const FLASH_MS = 600;
const JUMP_BACK = 5;
const FRAME_STEP = 1 / 30;
const LINE_PX = 16; // a wheel delta in lines, as pixels

const PATHS = {
  play: ['M8 5.5v13l10.5-6.5L8 5.5Z'],
  pause: ['M8.5 5v14', 'M15.5 5v14'],
  sound: ['M4 9.5h3.5L12 5.5v13l-4.5-4H4v-5Z', 'M15.5 9a4 4 0 0 1 0 6', 'M18.5 6.5a7.5 7.5 0 0 1 0 11'],
  muted: ['M4 9.5h3.5L12 5.5v13l-4.5-4H4v-5Z', 'm16 9.5 5 5', 'm21 9.5-5 5'],
  loop: ['M7 7h10v4', 'm14 4 3 3-3 3', 'M17 17H7v-4', 'm10 20-3-3 3-3'],
};

function ensureStyles() {
  if (document.querySelector('link[data-zvc-style]')) return;
  document.head.append(el('link', { rel: 'stylesheet', href: STYLE_URL, 'data-zvc-style': true }));
}

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

export function createCutEditor(host, options = {}) {
  ensureStyles();
  const length = finite(options.length) && options.length > 0 ? options.length : 0;
  const onCut = typeof options.onCut === 'function' ? options.onCut : () => {};
  const onSound = typeof options.onSound === 'function' ? options.onSound : () => {};

  let cut = openingCut(options.from, options.to, length);
  let view = wholeView(length);
  let sound = soundState(options.vol, options.muted);
  let storyboard = null;
  let sheets = new Map(); // sheet index -> {img, ok}
  let sheetsDrawn = 0; // counted up when a sheet arrives or the storyboard changes
  let stripKey = '';
  let preview = null;
  let video = null;
  let playhead = cut.from;
  let stopAt = null; // "Проиграть отрезок": the time playing stops at
  let frame = 0;
  let loop = 0;
  let hoverX = null;
  let gone = false;

  // --- the parts ---
  const player = el('div', { class: 'zvc-player', hidden: true });
  const canvas = el('canvas', { class: 'zvc-frames', 'aria-hidden': 'true' });
  const shadeL = el('div', { class: 'zvc-shade zvc-shade-l' });
  const shadeR = el('div', { class: 'zvc-shade zvc-shade-r' });
  const span = el('div', { class: 'zvc-span' });
  const handleFrom = el('button', { type: 'button', class: 'zvc-handle zvc-from', title: 'Начало отрезка', 'aria-label': 'Начало отрезка' });
  const handleTo = el('button', { type: 'button', class: 'zvc-handle zvc-to', title: 'Конец отрезка', 'aria-label': 'Конец отрезка' });
  const handles = { from: handleFrom, to: handleTo };
  const head = el('div', { class: 'zvc-playhead', hidden: true });
  const tipText = el('span', { class: 'zvc-tip-time' });
  const tipCanvas = el('canvas', { class: 'zvc-tip-frame', hidden: true });
  const tip = el('div', { class: 'zvc-tip', hidden: true }, tipCanvas, tipText);
  const strip = el('div', { class: 'zvc-strip' }, canvas, shadeL, shadeR, span, head, handleFrom, handleTo);
  const ruler = el('div', { class: 'zvc-ruler' });
  const thumb = el('div', { class: 'zvc-thumb' });
  const bar = el('div', { class: 'zvc-bar' }, thumb);

  const playBtn = el('button', { type: 'button', class: 'zv-icon-btn zvc-play', title: 'Пуск / пауза (пробел)', 'aria-label': 'Пуск / пауза (пробел)' });
  const timeText = el('span', { class: 'zvc-time', 'data-no-i18n': true });
  const soundBtn = el('button', { type: 'button', class: 'zv-icon-btn zvc-sound', title: 'Звук (M)', 'aria-label': 'Звук (M)' });
  const volume = el('input', { type: 'range', class: 'zvc-volume', min: '0', max: '1', step: '0.05', title: 'Громкость (↑ ↓, колесо)', 'aria-label': 'Громкость (↑ ↓, колесо)' });
  const inBtn = el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvc-in', title: 'Начало здесь (I)', text: 'Начало здесь' });
  const outBtn = el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvc-out', title: 'Конец здесь (O)', text: 'Конец здесь' });
  const playCutBtn = el('button', { type: 'button', class: 'zv-btn zv-btn-ghost zvc-playcut', text: 'Проиграть отрезок' },
    lineIcon(PATHS.loop, 14, 'zv-icon'));
  const fromField = el('input', { type: 'text', class: 'zvc-field zvc-from-field', inputmode: 'decimal', spellcheck: 'false',
    title: 'Начало: мм:сс', 'aria-label': 'Начало: мм:сс' });
  const toField = el('input', { type: 'text', class: 'zvc-field zvc-to-field', inputmode: 'decimal', spellcheck: 'false',
    title: 'Конец: мм:сс', 'aria-label': 'Конец: мм:сс' });
  const resetBtn = el('button', { type: 'button', class: 'zv-btn zv-btn-link zvc-reset', title: 'Отрезок — весь ролик', text: 'Сбросить' });
  const playerControls = el('div', { class: 'zvc-group zvc-transport' }, playBtn, timeText, soundBtn, volume);
  const markControls = el('div', { class: 'zvc-group zvc-marks' }, inBtn, outBtn, playCutBtn);
  const fields = el('div', { class: 'zvc-group zvc-fields' }, fromField, el('span', { class: 'zvc-dash', text: '–' }), toField, resetBtn);
  const controls = el('div', { class: 'zvc-controls' }, playerControls, markControls, fields);
  const root = el('div', { class: 'zvc' }, player, el('div', { class: 'zvc-track' }, strip, tip, ruler, bar), controls);
  host.append(root);

  const hasPreview = () => video !== null;
  const stripWidth = () => strip.clientWidth;

  // --- drawing ---
  function schedule() {
    if (frame || gone) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      render();
    });
  }

  function sheet(i) {
    let entry = sheets.get(i);
    if (!entry) {
      const img = new Image();
      img.decoding = 'async';
      entry = { img, ok: false };
      const mine = sheets;
      img.onload = () => {
        entry.ok = true;
        if (sheets !== mine) return;
        sheetsDrawn++;
        schedule();
      };
      img.onerror = () => {};
      img.src = fileUrl(storyboard.sheets[i]);
      sheets.set(i, entry);
    }
    return entry.ok ? entry.img : null;
  }

  // Draws a frame into the rectangle, cropped to fill it.
  function drawFrame(ctx, f, img, dx, dy, dw, dh) {
    let { x: sx, y: sy, w: sw, h: sh } = f;
    const want = dw / dh;
    if (sw / sh > want) {
      const w = sh * want;
      sx += (sw - w) / 2;
      sw = w;
    } else {
      const h = sw / want;
      sy += (sh - h) / 2;
      sh = h;
    }
    ctx.drawImage(img, sx, sy, sw, sh, dx, dy, dw, dh);
  }

  function frameAspect() {
    if (usableStoryboard(storyboard)) {
      const { w, h } = frameSize(storyboard);
      return w / h;
    }
    if (preview && preview.w > 0 && preview.h > 0) return preview.w / preview.h;
    return DEFAULT_FRAME.w / DEFAULT_FRAME.h;
  }

  function drawStrip(w, h) {
    const ratio = window.devicePixelRatio || 1;
    const pw = Math.max(1, Math.round(w * ratio));
    const ph = Math.max(1, Math.round(h * ratio));
    // While playing the strip is rendered every frame; the cells change only with these.
    const key = `${view.start}|${view.span}|${pw}|${ph}|${sheetsDrawn}|${frameAspect()}`;
    if (key === stripKey) return;
    stripKey = key;
    if (canvas.width !== pw) canvas.width = pw;
    if (canvas.height !== ph) canvas.height = ph;
    const ctx = canvas.getContext('2d');
    ctx.clearRect(0, 0, pw, ph);
    const count = cellCount(w, h, frameAspect());
    const times = cellTimes(count, view);
    const cw = pw / count;
    const usable = usableStoryboard(storyboard);
    canvas.dataset.cells = String(count);
    let drawn = 0;
    times.forEach((t, i) => {
      const x0 = Math.round(i * cw);
      const x1 = Math.round((i + 1) * cw);
      const f = usable ? frameAt(t, storyboard, length) : null;
      const img = f ? sheet(f.sheet) : null;
      if (img) {
        drawFrame(ctx, f, img, x0, 0, x1 - x0, ph);
        drawn++;
      }
    });
    canvas.dataset.drawn = String(drawn);
  }

  function place(node, x) {
    node.style.transform = `translateX(${x}px)`;
  }

  function render() {
    const w = stripWidth();
    const h = strip.clientHeight;
    if (w > 0 && h > 0) drawStrip(w, h);
    const fx = timeToX(cut.from, view, w);
    const tx = timeToX(cut.to, view, w);
    shadeL.style.width = `${Math.max(0, Math.min(w, fx))}px`;
    shadeR.style.left = `${Math.max(0, Math.min(w, tx))}px`;
    shadeR.style.width = `${Math.max(0, w - Math.max(0, tx))}px`;
    span.style.left = `${fx}px`;
    span.style.width = `${Math.max(0, tx - fx)}px`;
    place(handleFrom, fx);
    place(handleTo, tx);
    handleFrom.hidden = fx < -1 || fx > w + 1;
    handleTo.hidden = tx < -1 || tx > w + 1;
    const px = timeToX(playhead, view, w);
    head.hidden = !hasPreview() || px < 0 || px > w;
    place(head, px);
    renderRuler(w);
    const b = windowBar(view, length);
    thumb.style.left = `${b.left * 100}%`;
    thumb.style.width = `${b.width * 100}%`;
    bar.hidden = view.span >= length - 1e-9;
    renderControls();
    if (hoverX !== null) renderTip(hoverX, w);
  }

  let rulerKey = '';
  function renderRuler(w) {
    const key = `${view.start}|${view.span}|${w}`;
    if (key === rulerKey) return;
    rulerKey = key;
    const marks = rulerLabels(view, w, length).map((l) => {
      const mark = el('span', { class: `zvc-mark${l.right ? ' zvc-mark-right' : ''}`, text: l.text });
      mark.style.left = `${l.x}px`;
      return mark;
    });
    ruler.replaceChildren(...marks);
  }

  function renderControls() {
    const preview = hasPreview();
    playerControls.hidden = !preview;
    markControls.hidden = !preview;
    strip.title = zvI18n.t(preview ? 'Тяните — перемотка, щелчок — играть отсюда. Колесо — масштаб' : 'Колесо — масштаб');
    strip.classList.toggle('zvc-scrubs', preview);
    if (preview) {
      const playing = !video.paused;
      if (playBtn.dataset.face !== (playing ? 'pause' : 'play')) {
        playBtn.dataset.face = playing ? 'pause' : 'play';
        playBtn.replaceChildren(lineIcon(playing ? PATHS.pause : PATHS.play, 18, 'zv-icon'));
      }
      timeText.textContent = `${clockTime(playhead, length)} / ${clockTime(length, length)}`;
      const heardMuted = sound.muted || sound.vol === 0;
      if (soundBtn.dataset.face !== (heardMuted ? 'muted' : 'sound')) {
        soundBtn.dataset.face = heardMuted ? 'muted' : 'sound';
        soundBtn.replaceChildren(lineIcon(heardMuted ? PATHS.muted : PATHS.sound, 18, 'zv-icon'));
      }
      const shown = String(heardMuted ? 0 : sound.vol);
      if (volume.value !== shown) volume.value = shown;
    }
    showField(fromField, cut.from);
    showField(toField, cut.to);
    resetBtn.hidden = !isCut(cut.from, cut.to, length);
  }

  function showField(field, t) {
    if (document.activeElement === field && field.dataset.editing === '1') return;
    const text = formatTime(t, length);
    if (field.value !== text) field.value = text;
  }

  function renderTip(x, w) {
    const t = xToTime(x, view, w, length);
    tip.hidden = false;
    tipText.textContent = hoverTime(t, view, length);
    const f = !hasPreview() && usableStoryboard(storyboard) ? frameAt(t, storyboard, length) : null;
    const img = f ? sheet(f.sheet) : null;
    tipCanvas.hidden = !img;
    if (img) {
      const size = hoverFrameSize(f.w / f.h);
      const ratio = window.devicePixelRatio || 1;
      tipCanvas.width = Math.round(size.w * ratio);
      tipCanvas.height = Math.round(size.h * ratio);
      tipCanvas.style.width = `${size.w}px`;
      tipCanvas.style.height = `${size.h}px`;
      drawFrame(tipCanvas.getContext('2d'), f, img, 0, 0, tipCanvas.width, tipCanvas.height);
    }
    const half = tip.offsetWidth / 2;
    tip.style.left = `${Math.max(0, Math.min(w - tip.offsetWidth, x - half))}px`;
  }

  // --- the span ---
  function commit(next) {
    if (!next || (next.from === cut.from && next.to === cut.to)) {
      schedule();
      return;
    }
    cut = next;
    schedule();
    onCut(cut.from, cut.to);
  }

  // --- the preview ---
  function seek(t) {
    playhead = seekTime(t, length);
    if (video) {
      try {
        video.currentTime = playhead;
      } catch {
        // not seekable before its metadata; the playhead still shows the time
      }
    }
    schedule();
  }

  function play() {
    if (!video) return;
    if (playhead >= length - 0.05) seek(stopAt ?? cut.from);
    const p = video.play();
    if (p && typeof p.catch === 'function') p.catch(() => {});
  }

  function pause() {
    stopAt = null;
    video?.pause();
  }

  function toggle() {
    if (!video) return;
    if (video.paused) play();
    else pause();
  }

  function tick() {
    loop = 0;
    if (!video || video.paused || gone) return;
    playhead = Math.min(video.currentTime, length);
    if (stopAt !== null && playhead >= stopAt) {
      const end = stopAt;
      pause();
      seek(end);
    }
    view = followPlayhead(view, playhead, length);
    render();
    if (!video.paused) loop = requestAnimationFrame(tick);
  }

  function applySound(next) {
    sound = next;
    if (video) {
      video.muted = sound.muted;
      video.volume = sound.vol;
    }
    schedule();
    onSound(sound.vol, sound.muted);
  }

  function dropVideo() {
    if (!video) return;
    const v = video;
    video = null;
    v.pause();
    v.removeAttribute('src');
    try {
      v.load();
    } catch {
      // nothing to unload
    }
    v.remove();
    cancelAnimationFrame(loop);
    loop = 0;
    stopAt = null;
  }

  function setPreview(pv) {
    dropVideo();
    preview = pv && typeof pv === 'object' && typeof pv.url === 'string' && pv.url !== '' ? pv : null;
    player.hidden = true;
    player.style.aspectRatio = '';
    if (preview) {
      const v = el('video', { class: 'zvc-video', preload: 'metadata', playsinline: true, title: 'Пауза / пуск (пробел)' });
      v.muted = sound.muted;
      v.volume = sound.vol;
      v.addEventListener('error', () => {
        // A preview that does not load is dropped; the strip works on the storyboard alone.
        if (video === v) setPreview(null);
      });
      v.addEventListener('loadedmetadata', () => {
        if (video === v) seek(playhead);
      });
      v.addEventListener('play', () => {
        cancelAnimationFrame(loop);
        loop = requestAnimationFrame(tick);
        schedule();
      });
      v.addEventListener('pause', schedule);
      v.addEventListener('click', toggle);
      if (preview.w > 0 && preview.h > 0) player.style.aspectRatio = `${preview.w} / ${preview.h}`;
      player.append(v);
      player.hidden = false;
      video = v;
      v.src = preview.url;
    }
    schedule();
  }

  function setStoryboard(sb) {
    storyboard = sb && typeof sb === 'object' ? sb : null;
    for (const entry of sheets.values()) entry.img.onload = null;
    sheets = new Map();
    sheetsDrawn++;
    schedule();
  }

  // --- pressing and dragging on the strip ---
  function stripPoint(e) {
    const rect = strip.getBoundingClientRect();
    return { x: e.clientX - rect.left, w: rect.width };
  }

  function takeHandle(which, x, w) {
    handles[which].focus({ preventScroll: true });
    const t = xToTime(x, view, w, length);
    commit(moveHandle(which, t, cut, length, { preview: hasPreview() }));
    if (video) seek(cut[which]);
  }

  strip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const { x, w } = stripPoint(e);
    const fx = timeToX(cut.from, view, w);
    const tx = timeToX(cut.to, view, w);
    let which = handleAt(x, fx, tx);
    const onHandle = which !== null;
    if (!which && !hasPreview()) which = nearerHandle(x, fx, tx);
    const x0 = e.clientX;
    const y0 = e.clientY;
    strip.setPointerCapture?.(e.pointerId);
    if (which) {
      handles[which].focus({ preventScroll: true });
      if (!onHandle) takeHandle(which, x, w);
    } else {
      stopAt = null;
      video.pause();
      seek(xToTime(x, view, w, length));
    }
    let moved = false;
    const move = (ev) => {
      if (!moved && isClick(ev.clientX - x0, ev.clientY - y0)) return;
      moved = true;
      const p = stripPoint(ev);
      if (which) takeHandle(which, p.x, p.w);
      else seek(xToTime(p.x, view, p.w, length));
    };
    const up = (ev) => {
      strip.removeEventListener('pointermove', move);
      strip.removeEventListener('pointerup', up);
      strip.removeEventListener('pointercancel', up);
      // A click on the strip (not a drag) plays from there.
      if (!which && ev.type === 'pointerup' && !moved && video) play();
    };
    strip.addEventListener('pointermove', move);
    strip.addEventListener('pointerup', up);
    strip.addEventListener('pointercancel', up);
  });

  const hoverMove = (e) => {
    const { x, w } = stripPoint(e);
    hoverX = Math.max(0, Math.min(w, x));
    renderTip(hoverX, w);
  };
  const hoverEnd = () => {
    hoverX = null;
    tip.hidden = true;
  };
  for (const node of [strip, ruler]) {
    node.addEventListener('pointermove', hoverMove);
    node.addEventListener('pointerleave', hoverEnd);
  }

  const wheelPx = (e, d) => (e.deltaMode === 1 ? d * LINE_PX : e.deltaMode === 2 ? d * stripWidth() : d);
  const onStripWheel = (e) => {
    e.preventDefault();
    const { x, w } = stripPoint(e);
    const dx = wheelPx(e, e.deltaX);
    const dy = wheelPx(e, e.deltaY);
    if (Math.abs(dx) > Math.abs(dy)) view = panView(view, dx, w, length);
    else if (e.shiftKey) view = panView(view, dy, w, length);
    else view = zoomView(view, dy, w > 0 ? x / w : 0.5, length);
    schedule();
  };
  strip.addEventListener('wheel', onStripWheel, { passive: false });
  ruler.addEventListener('wheel', onStripWheel, { passive: false });

  thumb.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    thumb.setPointerCapture?.(e.pointerId);
    const x0 = e.clientX;
    const from = view;
    const width = bar.clientWidth;
    const move = (ev) => {
      view = dragWindow(from, ev.clientX - x0, width, length);
      schedule();
    };
    const up = () => {
      thumb.removeEventListener('pointermove', move);
      thumb.removeEventListener('pointerup', up);
      thumb.removeEventListener('pointercancel', up);
    };
    thumb.addEventListener('pointermove', move);
    thumb.addEventListener('pointerup', up);
    thumb.addEventListener('pointercancel', up);
  });

  // --- controls ---
  playBtn.addEventListener('click', toggle);
  soundBtn.addEventListener('click', () => applySound(toggleMute(sound)));
  volume.addEventListener('input', () => applySound(setVolume(sound, Number(volume.value))));
  const volumeWheel = (e) => {
    e.preventDefault();
    const d = wheelPx(e, e.deltaY) || -wheelPx(e, e.deltaX);
    if (d) applySound(stepVolume(sound, d < 0 ? 1 : -1));
  };
  volume.addEventListener('wheel', volumeWheel, { passive: false });
  soundBtn.addEventListener('wheel', volumeWheel, { passive: false });
  const markIn = () => commit(startHere(playhead, cut, length, { preview: hasPreview() }));
  const markOut = () => commit(endHere(playhead, cut, length, { preview: hasPreview() }));
  inBtn.addEventListener('click', markIn);
  outBtn.addEventListener('click', markOut);
  playCutBtn.addEventListener('click', () => {
    if (!video) return;
    seek(cut.from);
    stopAt = cut.to;
    const p = video.play();
    if (p && typeof p.catch === 'function') p.catch(() => {});
  });
  resetBtn.addEventListener('click', () => commit({ from: 0, to: length }));

  function applyField(field, which) {
    field.dataset.editing = '';
    const t = parseTime(field.value);
    if (t === null) {
      // An unreadable entry flashes and the shown time comes back.
      field.value = formatTime(cut[which], length);
      field.classList.remove('zvc-bad');
      void field.offsetWidth;
      field.classList.add('zvc-bad');
      clearTimeout(field.zvcFlash);
      field.zvcFlash = setTimeout(() => field.classList.remove('zvc-bad'), FLASH_MS);
      return;
    }
    const next = which === 'from' ? setCut(t, cut.to, length, { preview: hasPreview() })
      : setCut(cut.from, t, length, { preview: hasPreview() });
    commit(next);
    field.value = formatTime(next[which], length);
  }
  for (const [field, which] of [[fromField, 'from'], [toField, 'to']]) {
    field.addEventListener('input', () => {
      field.dataset.editing = '1';
    });
    field.addEventListener('keydown', (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        applyField(field, which);
      } else if (e.key === 'Escape' && field.dataset.editing === '1') {
        e.preventDefault();
        e.stopPropagation();
        field.dataset.editing = '';
        field.value = formatTime(cut[which], length);
      }
    });
    field.addEventListener('blur', () => {
      if (field.dataset.editing === '1') applyField(field, which);
    });
  }

  // --- keys ---
  const KEY_NAMES = { ' ': 'Space', k: 'KeyK', l: 'KeyL', j: 'KeyJ', i: 'KeyI', o: 'KeyO', m: 'KeyM' };
  function keyCode(e) {
    if (e.code) return e.code;
    return KEY_NAMES[String(e.key).toLowerCase()] ?? e.key;
  }

  function handleKey(e) {
    if (gone || e.ctrlKey || e.metaKey || e.altKey) return false;
    const code = keyCode(e);
    const arrow = code === 'ArrowLeft' ? -1 : code === 'ArrowRight' ? 1 : 0;
    const focused = document.activeElement === handleFrom ? 'from' : document.activeElement === handleTo ? 'to' : null;
    let done = true;
    if (focused && arrow) {
      const step = handleStep({ shift: e.shiftKey, preview: hasPreview() });
      commit(moveHandle(focused, cut[focused] + arrow * step, cut, length, { preview: hasPreview() }));
      if (video) seek(cut[focused]);
    } else if (!video) {
      done = false;
    } else if (code === 'Space') toggle();
    else if (code === 'KeyK') pause();
    else if (code === 'KeyL') play();
    else if (code === 'KeyJ') seek(playhead - JUMP_BACK);
    else if (arrow) seek(playhead + arrow * (e.shiftKey ? 1 : FRAME_STEP));
    else if (code === 'KeyI') markIn();
    else if (code === 'KeyO') markOut();
    else if (code === 'ArrowUp') applySound(stepVolume(sound, 1));
    else if (code === 'ArrowDown') applySound(stepVolume(sound, -1));
    else if (code === 'KeyM') applySound(toggleMute(sound));
    else done = false;
    if (done) e.preventDefault?.();
    return done;
  }

  const resize = new ResizeObserver(() => {
    rulerKey = '';
    schedule();
  });
  resize.observe(strip);

  setStoryboard(options.storyboard ?? null);
  setPreview(options.preview ?? null);
  render();

  return {
    setStoryboard,
    setPreview,
    setCut(from, to) {
      const open = openingCut(from, to, length);
      cut = setCut(open.from, open.to, length, { preview: hasPreview() });
      view = fitView(view, length);
      schedule();
    },
    pause() {
      pause();
      schedule();
    },
    handleKey,
    destroy() {
      if (gone) return;
      dropVideo();
      gone = true;
      cancelAnimationFrame(frame);
      resize.disconnect();
      for (const entry of sheets.values()) entry.img.onload = null;
      clearTimeout(fromField.zvcFlash);
      clearTimeout(toField.zvcFlash);
      root.remove();
    },
  };
}
