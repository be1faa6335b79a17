// The quick window: a few letters find a sound, a track or a clip; a click plays it, a drag puts
// it on the timeline. The page holds no library: each query goes to the main page as an event and
// the rows come back the same way. Decisions live in ./logic/quick-core.js.

import '../lib/theme.js';
import { invoke, listen, emit, currentWindow } from '../lib/zv-shell.js';
import { el } from '../lib/icons.js';
import { getKey, setKey, getJSON, setJSON, removeKey } from '../lib/keys.js';
import { makeUsage } from '../lib/usage-core.js';
import { zvI18n } from '../lib/i18n.js';
import { dragGesture, MOVE_PX } from '../lib/zv-drag.js';
import { QUICK_EN } from '../i18n/quick.en.js';
import { SECTIONS, PLACEHOLDERS, GROUPS, clampSize, nextSection, queryState, emptyState, scopeLabel, scopeUsage, gridMove, tileLine } from './logic/quick-core.js';
import { quickValues, quickColumn, quickBars } from '../lib/peaks.js';
import { fmtDur } from '../lib/duration.js';
import { measured, cached } from '../lib/waveform.js';
import { animate } from '../lib/frames.js';
import { playFile, stopFile } from '../lib/media.js';

zvI18n.register(QUICK_EN);

const usage = makeUsage(invoke);
const isMac = /Mac/.test(navigator.platform ?? '');
const SEC_LABELS = { sfx: 'Sound FX', music: 'Music', footage: 'Footage' };

const Q = {
  sec: SECTIONS.includes(getKey('zv_quick_sec')) ? getKey('zv_quick_sec') : 'sfx',
  scopes: getJSON('zv_quick_scope', {}) ?? {},
  qs: queryState(),
  res: null,
  items: [],
  sel: -1,
  playing: null,
  open: false,
  dragging: false,
  lang: zvI18n.stored(),
  downloads: new Map(), // cloud file -> Promise(path)
  waveValues: new Map(), // path -> values
  loadingTimer: 0,
  typingTimer: 0,
  searchTimer: 0,
  dropdown: null,
  lastTouch: 0,
};
const dom = {};

// The quick window follows the main page's language (stored, then each answer's "lang") and
// translates its own texts as it writes them. zvI18n's language stays Russian here: switching it
// would also translate the page in place, rows with the user's own file names included.
function t(text) {
  return Q.lang === 'en' ? zvI18n.translate(text) : text;
}

// ------------------------------------------------------------------ queries

function scopeOf(sec) {
  return Q.scopes[sec] ?? null;
}

function sendQuery(open = false) {
  const payload = Q.qs.query(dom.search.value, Q.sec, Q.scopes, open);
  emit('quick-query', payload).catch(() => {});
  clearTimeout(Q.loadingTimer);
  const id = payload.id;
  Q.loadingTimer = setTimeout(() => {
    if (Q.qs.id === id && (!Q.res || Q.res.id !== id) && Q.items.length === 0) {
      dom.empty.hidden = false;
      dom.emptyText.textContent = t('Studio ещё загружается…');
      dom.emptyBtn.hidden = true;
    }
  }, 1500);
}

function onResults(msg) {
  const kind = Q.qs.take(msg);
  if (kind === 'ignored') return;
  clearTimeout(Q.loadingTimer);
  if (kind === 'append') {
    const fresh = Q.items.length === 0;
    Q.items = [...Q.items, ...(msg.items ?? [])];
    renderList(fresh);
    return;
  }
  Q.res = msg;
  if (msg.lang && (msg.lang === 'en') !== (Q.lang === 'en')) {
    Q.lang = msg.lang === 'en' ? 'en' : 'ru';
    renderTexts();
  }
  if (SECTIONS.includes(msg.section) && msg.section !== Q.sec) {
    Q.sec = msg.section;
    setKey('zv_quick_sec', Q.sec);
  }
  renderTabs();
  dom.scopeLabel.textContent = t(scopeLabel(msg.scope));
  Q.items = [...(msg.items ?? [])];
  renderList(true);
}

// ------------------------------------------------------------------ rows and tiles

function renderList(reset) {
  stopIfGone();
  const list = dom.list;
  list.replaceChildren();
  list.classList.toggle('zvq-grid', Q.sec === 'footage');
  let grp = null;
  Q.items.forEach((item, i) => {
    if (item.grp && item.grp !== grp) {
      grp = item.grp;
      list.appendChild(el('div', { class: 'zvq-group', text: t(GROUPS[grp] ?? '') }));
    }
    list.appendChild(item.ft ? tile(item, i) : row(item, i));
  });
  const empty = Q.items.length === 0;
  dom.empty.hidden = !empty;
  if (empty && Q.res) {
    const e = emptyState(Q.res, { en: Q.lang === 'en' });
    dom.emptyText.textContent = t(e.text);
    dom.emptyBtn.hidden = !e.button;
    dom.emptyBtn.dataset.act = e.button ?? '';
    dom.emptyBtn.textContent = e.button === 'all' ? t('Искать везде') : t('Открыть Studio');
  }
  if (reset) {
    list.scrollTop = 0;
    Q.sel = Q.items.length ? 0 : -1;
  }
  markSel();
  observeWaves();
}

function row(item, i) {
  const sub = (item.used ? `${t('Вы брали')} · ` : '') + (item.sub ?? '');
  const { width } = quickColumn(innerWidth);
  const canvas = el('canvas', { class: 'zvq-wave', width: String(width), height: '26', style: `width:${width}px` });
  const node = el('div', { class: 'zvq-row', dataset: { i: String(i) } },
    el('div', { class: 'zvq-info' }, el('div', { class: 'zvq-name', text: item.name }), el('div', { class: 'zvq-sub', text: sub })),
    canvas,
    el('div', { class: 'zvq-dur', text: fmtDur(item.dur) }),
    heart(item));
  drawWave(node, item);
  node.addEventListener('mouseenter', () => {
    if (item.cloud) download(item).catch(() => {});
  });
  return node;
}

function tile(item, i) {
  const pic = el('div', { class: 'zvq-pic' }, item.thumb ? el('img', { src: item.thumb, alt: '', draggable: 'false' }) : el('span', { class: 'zvq-ext', text: item.ext ?? '' }));
  const node = el('div', { class: 'zvq-tile', dataset: { i: String(i) } }, pic,
    el('div', { class: 'zvq-tile-name', text: item.name }), el('div', { class: 'zvq-sub', text: tileLine(item, fmtDur, t) }), heart(item));
  scrubbing(pic, item);
  return node;
}

// Moving over a tile's picture scrubs: after 150 ms on the tile a muted preview seeks to the
// pointer's fraction (or the preview is asked for); a thin bar shows the fraction.
function scrubbing(pic, item) {
  const bar = el('i', { class: 'zvq-scrub-bar', hidden: true });
  pic.appendChild(bar);
  let timer = 0;
  let video = null;
  let fraction = 0;
  const seek = () => {
    if (!item.vsrc) {
      emit('quick-footage-view', { id: item.key }).catch(() => {});
      return;
    }
    if (!video) {
      video = el('video', { class: 'zvq-scrub-video', muted: true, preload: 'auto', playsinline: true });
      video.muted = true;
      video.src = item.vsrc;
      pic.appendChild(video);
    }
    const go = () => {
      if (Number.isFinite(video.duration)) video.currentTime = fraction * video.duration;
    };
    if (video.readyState >= 1) go();
    else video.addEventListener('loadedmetadata', go, { once: true });
  };
  pic.addEventListener('mousemove', (e) => {
    const r = pic.getBoundingClientRect();
    fraction = Math.min(1, Math.max(0, (e.clientX - r.left) / r.width));
    bar.hidden = false;
    bar.style.width = `${fraction * 100}%`;
    if (video) seek();
    else if (!timer) timer = setTimeout(seek, 150);
  });
  pic.addEventListener('mouseleave', () => {
    clearTimeout(timer);
    timer = 0;
    bar.hidden = true;
    video?.remove();
    video = null;
  });
}

function heart(item) {
  const b = el('button', { type: 'button', class: `zvq-heart${item.fav ? ' on' : ''}`, title: t(item.fav ? 'Убрать из избранного' : 'В избранное'), text: item.fav ? '♥' : '♡' });
  b.addEventListener('mousedown', (e) => e.stopPropagation());
  b.addEventListener('click', (e) => {
    e.stopPropagation();
    item.fav = !item.fav;
    emit('quick-fav', { key: item.key, section: Q.sec, on: item.fav }).catch(() => {});
    b.classList.toggle('on', item.fav);
    b.textContent = item.fav ? '♥' : '♡';
    b.title = t(item.fav ? 'Убрать из избранного' : 'В избранное');
  });
  return b;
}

function valuesOf(item) {
  if (item.pk) return quickValues(item.pk);
  return Q.waveValues.get(item.path) ?? cached(item.path)?.values ?? null;
}

function drawWave(node, item) {
  const canvas = node.querySelector('canvas');
  if (!canvas) return;
  const { width, bars: count } = quickColumn(innerWidth);
  canvas.width = width;
  canvas.style.width = `${width}px`;
  const bars = quickBars(valuesOf(item), count);
  const g = canvas.getContext('2d');
  if (!g) return;
  g.clearRect(0, 0, canvas.width, canvas.height);
  const step = width / count;
  const playing = Q.playing === item;
  const dur = item.dur || dom.audio.duration || 0;
  const progress = playing && dur ? dom.audio.currentTime / dur : -1;
  const cs = getComputedStyle(document.body);
  for (let i = 0; i < count; i++) {
    g.fillStyle = progress >= 0 && (i + 0.5) / count <= progress ? cs.getPropertyValue('--zv-accent-c').trim() || '#bb86fc' : '#5a5a5a';
    const h = Math.min(canvas.height, bars[i]);
    g.fillRect(i * step, (canvas.height - h) / 2, Math.max(1, step - 1), h);
  }
}

let observer = null;
function observeWaves() {
  observer?.disconnect();
  observer = new IntersectionObserver((entries) => {
    for (const e of entries) {
      if (!e.isIntersecting) continue;
      observer.unobserve(e.target);
      const item = Q.items[Number(e.target.dataset.i)];
      if (item?.ft) {
        if (!item.thumb) wantThumb(item.key);
        continue;
      }
      if (!item || item.pk || item.cloud || !item.path || valuesOf(item)) continue;
      measured(item.path, item.dur).then((m) => {
        Q.waveValues.set(item.path, m.values);
        if (!(item.dur > 0) && m.dur) item.dur = m.dur;
        const node = dom.list.querySelector(`.zvq-row[data-i="${e.target.dataset.i}"]`);
        if (node && Q.items[Number(node.dataset.i)] === item) {
          drawWave(node, item);
          node.querySelector('.zvq-dur').textContent = fmtDur(item.dur);
        }
      });
    }
  }, { root: dom.list, rootMargin: '120px 0px' });
  for (const n of dom.list.querySelectorAll('.zvq-row')) observer.observe(n);
  for (const n of dom.list.querySelectorAll('.zvq-tile')) {
    const item = Q.items[Number(n.dataset.i)];
    if (item && !item.thumb) observer.observe(n);
  }
}

let wanted = [];
let wantTimer = 0;
function wantThumb(id) {
  wanted.push(id);
  if (wantTimer) return;
  wantTimer = setTimeout(() => {
    emit('quick-footage-want', { ids: wanted }).catch(() => {});
    wanted = [];
    wantTimer = 0;
  }, 120);
}

function markSel() {
  for (const n of dom.list.querySelectorAll('[data-i]')) {
    const i = Number(n.dataset.i);
    n.classList.toggle('sel', i === Q.sel);
    n.classList.toggle('playing', Q.items[i] === Q.playing);
  }
  dom.list.querySelector('.sel')?.scrollIntoView({ block: 'nearest' });
}

function nodeOf(item) {
  const i = Q.items.indexOf(item);
  return i < 0 ? null : dom.list.querySelector(`[data-i="${i}"]`);
}

// ------------------------------------------------------------------ playing

function download(item) {
  if (!item.cloud) return Promise.resolve(item.path);
  const file = item.cloud.file;
  let p = Q.downloads.get(file);
  if (!p) {
    p = invoke('cloud_lib_download', { file, kind: item.cloud.kind || null }).then((path) => {
      if (typeof path === 'string' && path) {
        item.path = path;
        item.cloud = null;
      }
      return item.path;
    });
    p.catch(() => Q.downloads.delete(file)); // a failed download may be tried again
    Q.downloads.set(file, p);
  }
  return p;
}

function play(item) {
  if (!item) return;
  if (Q.playing === item) {
    stop();
    return;
  }
  stop();
  Q.playing = item;
  if (item.ft) {
    emit('quick-footage-view', { id: item.key }).catch(() => {});
    markSel();
    return;
  }
  const a = dom.audio;
  if (item.cloud) {
    a.src = item.cloud.url;
    download(item).catch(() => {});
    a.volume = Math.min(1, Math.max(0, Number(Q.res?.vol ?? 0.8)));
    a.play().catch(() => {});
  } else {
    a.volume = Math.min(1, Math.max(0, Number(Q.res?.vol ?? 0.8)));
    playFile(a, item.path).then((ok) => !ok && Q.playing === item && stop());
  }
  markSel();
  // The playing row's progress, at a capped rate while it plays.
  const stopProgress = animate(() => {
    if (Q.playing !== item) {
      stopProgress();
      return;
    }
    const n = nodeOf(item);
    if (n) drawWave(n, item);
  }, { fps: 30 });
}

function stop() {
  const was = Q.playing;
  Q.playing = null;
  stopFile(dom.audio);
  if (was) {
    const n = nodeOf(was);
    if (n && !was.ft) drawWave(n, was);
  }
  markSel();
}

function stopIfGone() {
  if (Q.playing && !Q.items.includes(Q.playing)) stop();
}

// ------------------------------------------------------------------ dragging

function onPress(e) {
  if (e.button !== 0) return;
  const node = e.target.closest('[data-i]');
  if (!node || e.target.closest('.zvq-heart')) return;
  const item = Q.items[Number(node.dataset.i)];
  if (!item) return;
  e.preventDefault();
  Q.sel = Number(node.dataset.i);
  markSel();
  const start = { x: e.clientX, y: e.clientY };
  // A cloud row is downloaded first: the handshake starts with the file the program can hand over.
  const gesture = download(item).then((path) => dragGesture({ path }, start, { invoke }), () => null);
  let moved = false;
  const end = () => {
    document.removeEventListener('mousemove', onMove, true);
    document.removeEventListener('mouseup', onUp, true);
  };
  const onMove = (ev) => {
    if (moved || Math.hypot(ev.clientX - start.x, ev.clientY - start.y) < MOVE_PX) return;
    moved = true;
    end();
    Q.dragging = { item };
    if (Q.playing) stop();
    const at = { x: ev.clientX, y: ev.clientY };
    gesture.then((g) => {
      if (g) g.move(at.x, at.y);
      else Q.dragging = false;
    });
  };
  const onUp = () => {
    end();
    if (moved) return;
    gesture.then((g) => g?.release());
    play(item);
  };
  document.addEventListener('mousemove', onMove, true);
  document.addEventListener('mouseup', onUp, true);
}

function onDragDone(payload) {
  const d = Q.dragging;
  Q.dragging = false;
  if (!d || !payload?.dropped) return;
  if (d.item.ft) {
    usage('quick_drag', 'footage');
    usage('footage_drag', 'quick');
    emit('quick-footage-used', { id: d.item.key }).catch(() => {});
  } else {
    usage('quick_drag', Q.sec);
    invoke('log_sfx_event', { filename: d.item.key, eventType: 'drag', legacy: d.item.name }).catch(() => {});
  }
  hide();
}

// ------------------------------------------------------------------ sections, scopes and keys

function setSection(sec) {
  if (!SECTIONS.includes(sec)) return;
  Q.sec = sec;
  setKey('zv_quick_sec', sec);
  usage('quick_section', sec);
  closeDropdown();
  renderTabs();
  dom.scopeLabel.textContent = t(scopeLabel(scopeOf(sec)));
  sendQuery(true);
}

function renderTabs() {
  for (const b of dom.tabs.querySelectorAll('[data-sec]')) b.classList.toggle('on', b.dataset.sec === Q.sec);
  dom.search.placeholder = t(PLACEHOLDERS[Q.sec]);
}

function openDropdown() {
  if (Q.dropdown) {
    closeDropdown();
    return;
  }
  Q.dropdown = { sel: 0, options: [] };
  dom.drop.hidden = false;
  dom.drop.replaceChildren(el('div', { class: 'zvq-drop-wait', text: '…' }));
  emit('quick-scopes', { section: Q.sec }).catch(() => {});
}

function closeDropdown() {
  Q.dropdown = null;
  dom.drop.hidden = true;
}

function onScopes(msg) {
  if (!Q.dropdown || msg?.section !== Q.sec) return;
  const opts = [{ k: 'all', id: '', name: t('Везде'), n: msg.total, lvl: 0 }];
  const list = Array.isArray(msg.scopes) ? msg.scopes : [];
  const fav = list.find((s) => s.k === 'fav');
  opts.push({ ...(fav ?? { k: 'fav', id: '', n: 0 }), name: t('Избранное'), lvl: 0 });
  opts.push({ k: 'inbox', id: '', name: t('Недавние'), title: t('Свежее с компьютера: скриншоты, загрузки, скопированное'), n: list.find((s) => s.k === 'inbox')?.n, lvl: 0 });
  const colls = list.filter((s) => s.k === 'coll');
  const dirs = list.filter((s) => s.k === 'dir');
  const nodes = [];
  const add = (o) => {
    const i = Q.dropdown.options.length;
    Q.dropdown.options.push(o);
    nodes.push(el('button', { type: 'button', class: `zvq-opt${o.lvl ? ' zvq-sub-opt' : ''}`, dataset: { o: String(i) }, title: o.title ?? null, onclick: () => pickScope(o) },
      el('span', { class: 'zvq-opt-name', text: o.name }), o.n !== undefined && o.n !== null ? el('span', { class: 'zvq-opt-n', text: String(o.n) }) : null));
  };
  opts.forEach(add);
  if (colls.length) {
    nodes.push(el('div', { class: 'zvq-opt-head', text: t('Подборки') }));
    colls.forEach(add);
  }
  if (dirs.length) {
    nodes.push(el('div', { class: 'zvq-opt-head', text: t('Папки') }));
    dirs.forEach(add);
  }
  dom.drop.replaceChildren(...nodes);
  markOpt();
}

function markOpt() {
  for (const n of dom.drop.querySelectorAll('[data-o]')) n.classList.toggle('sel', Number(n.dataset.o) === Q.dropdown?.sel);
}

function pickScope(o) {
  if (o.k === 'all') delete Q.scopes[Q.sec];
  else Q.scopes[Q.sec] = { k: o.k, id: o.id, name: o.name };
  if (Object.keys(Q.scopes).length) setJSON('zv_quick_scope', Q.scopes);
  else removeKey('zv_quick_scope');
  usage('quick_folder', scopeUsage(o, Q.sec));
  closeDropdown();
  dom.scopeLabel.textContent = t(scopeLabel(scopeOf(Q.sec)));
  sendQuery(false);
  dom.search.focus();
}

function moveSel(dir) {
  if (!Q.items.length) return;
  if (Q.sec === 'footage') {
    const nodes = [...dom.list.querySelectorAll('[data-i]')];
    const rects = nodes.map((n) => ({ x: n.offsetLeft, y: n.offsetTop, w: n.offsetWidth }));
    Q.sel = gridMove(rects, Math.max(0, Q.sel), dir);
  } else if (dir === 'down') Q.sel = Math.min(Q.items.length - 1, Q.sel + 1);
  else if (dir === 'up') Q.sel = Math.max(0, Q.sel - 1);
  markSel();
}

function onKey(e) {
  if (Q.dropdown) {
    const n = Q.dropdown.options.length;
    if (e.key === 'ArrowDown') Q.dropdown.sel = Math.min(n - 1, Q.dropdown.sel + 1);
    else if (e.key === 'ArrowUp') Q.dropdown.sel = Math.max(0, Q.dropdown.sel - 1);
    else if (e.key === 'Enter' && Q.dropdown.options[Q.dropdown.sel]) pickScope(Q.dropdown.options[Q.dropdown.sel]);
    else if (e.key === 'Escape') closeDropdown();
    else return;
    e.preventDefault();
    markOpt();
    return;
  }
  if (e.key === 'Escape') hide();
  else if (e.key === 'ArrowDown') moveSel('down');
  else if (e.key === 'ArrowUp') moveSel('up');
  else if (e.key === 'ArrowLeft' && Q.sec === 'footage') moveSel('left');
  else if (e.key === 'ArrowRight' && Q.sec === 'footage') moveSel('right');
  else if (e.key === 'Enter') play(Q.items[Q.sel]);
  else if (e.key === 'Tab') setSection(nextSection(Q.sec, e.shiftKey ? -1 : 1));
  else return;
  e.preventDefault();
}

// ------------------------------------------------------------------ hiding, focus, resizing

function hide() {
  stop();
  closeDropdown();
  Q.open = false;
  invoke('quick_hide').catch(() => {});
}

function expand() {
  stop();
  invoke('quick_expand').catch(() => {});
}

function onOpen() {
  usage('quick_open', '');
  Q.dragging = false;
  Q.open = true;
  closeDropdown();
  stop();
  dom.search.value = '';
  Q.items = [];
  document.body.classList.remove('zvq-anim');
  void document.body.offsetWidth;
  document.body.classList.add('zvq-anim');
  const focus = () => {
    dom.search.focus();
    if (!isMac) currentWindow.setFocus().catch(() => {});
  };
  focus();
  setTimeout(focus, 50);
  sendQuery(true);
}

function onBlur() {
  setTimeout(async () => {
    if (Q.dragging || !Q.open || document.hasFocus()) return;
    const front = await invoke('quick_is_front').then(Boolean, () => true);
    if (!front) hide();
  }, 120);
}

function touch() {
  const now = Date.now();
  if (now - Q.lastTouch < 15000) return;
  Q.lastTouch = now;
  invoke('usage_touch').catch(() => {});
}

function applySize(w, h) {
  const s = clampSize(w, h);
  currentWindow.setSize(s.w, s.h).catch(() => {});
  return s;
}

function grip(kind) {
  const g = el('div', { class: `zvq-grip zvq-grip-${kind}` });
  g.addEventListener('mousedown', (e) => {
    e.preventDefault();
    const start = { x: e.screenX, y: e.screenY, w: innerWidth, h: innerHeight };
    let want = { w: start.w, h: start.h };
    let raf = 0;
    const move = (ev) => {
      want = {
        w: kind === 'bottom' ? start.w : start.w + ev.screenX - start.x,
        h: kind === 'right' ? start.h : start.h + ev.screenY - start.y,
      };
      if (!raf) raf = requestAnimationFrame(() => {
        raf = 0;
        applySize(want.w, want.h);
      });
    };
    const up = () => {
      document.removeEventListener('mousemove', move, true);
      document.removeEventListener('mouseup', up, true);
      const s = applySize(want.w, want.h);
      setJSON('zv_quick_size', s);
      usage('quick_resize', `${s.w}x${s.h}`);
    };
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', up, true);
  });
  return g;
}

// ------------------------------------------------------------------ building

function renderTexts() {
  document.documentElement.lang = Q.lang;
  dom.expand.title = t('Открыть всё окно Studio');
  dom.expand.setAttribute('aria-label', t('Открыть всё окно Studio'));
  dom.scopeBtn.title = t('Где искать');
  dom.scopeLabel.textContent = t(scopeLabel(scopeOf(Q.sec)));
  renderTabs();
  if (Q.res) renderList(false);
}

function build() {
  dom.audio = el('audio');
  dom.audio.addEventListener('ended', stop);
  dom.search = el('input', { class: 'zvq-search', type: 'search', autocomplete: 'off', spellcheck: 'false' });
  dom.search.addEventListener('input', () => {
    closeDropdown();
    clearTimeout(Q.typingTimer);
    Q.typingTimer = setTimeout(() => sendQuery(false), 60);
    clearTimeout(Q.searchTimer);
    const text = dom.search.value.replace(/\s+/g, ' ').trim();
    if (text.length >= 3) Q.searchTimer = setTimeout(() => usage('quick_search', text.slice(0, 100)), 1500);
  });
  dom.expand = el('button', { type: 'button', class: 'zvq-expand', onclick: expand, text: '⤢' });
  dom.tabs = el('div', { class: 'zvq-tabs' }, ...SECTIONS.map((s) => el('button', { type: 'button', class: 'zvq-tab', dataset: { sec: s }, text: SEC_LABELS[s], onclick: () => s !== Q.sec && setSection(s) })));
  dom.scopeLabel = el('span', { class: 'zvq-scope-label' });
  dom.scopeBtn = el('button', { type: 'button', class: 'zvq-scope', onclick: openDropdown }, dom.scopeLabel, el('span', { class: 'zvq-caret', text: '▾' }));
  dom.drop = el('div', { class: 'zvq-drop', hidden: true });
  dom.list = el('div', { class: 'zvq-list' });
  dom.list.addEventListener('mousedown', onPress);
  dom.emptyText = el('div', { class: 'zvq-empty-text' });
  dom.emptyBtn = el('button', { type: 'button', class: 'zvq-empty-btn', hidden: true, onclick: () => {
    if (dom.emptyBtn.dataset.act === 'all') pickScope({ k: 'all' });
    else {
      expand();
      if (Q.sec === 'footage') emit('quick-goto', { section: 'footage' }).catch(() => {});
    }
  } });
  dom.empty = el('div', { class: 'zvq-empty', hidden: true }, dom.emptyText, dom.emptyBtn);
  const app = el('main', { class: 'zvq-app' },
    el('div', { class: 'zvq-top' }, dom.search, dom.expand),
    el('div', { class: 'zvq-bar' }, dom.tabs, dom.scopeBtn), dom.drop,
    dom.list, dom.empty, grip('right'), grip('bottom'), grip('corner'), dom.audio);
  document.body.replaceChildren(app);
  document.addEventListener('keydown', onKey);
  document.addEventListener('mousedown', (e) => {
    if (Q.dropdown && !dom.drop.contains(e.target) && !dom.scopeBtn.contains(e.target)) closeDropdown();
  }, true);
  document.addEventListener('contextmenu', (e) => {
    if (e.target !== dom.search) e.preventDefault();
  });
  for (const ev of ['pointerdown', 'keydown', 'wheel', 'mousemove']) document.addEventListener(ev, touch, { passive: true, capture: true });
  window.addEventListener('blur', onBlur);
  window.addEventListener('resize', () => {
    for (const n of dom.list.querySelectorAll('.zvq-row')) drawWave(n, Q.items[Number(n.dataset.i)]);
  });
}

build();
renderTexts();
const stored = getJSON('zv_quick_size');
if (stored && typeof stored === 'object') applySize(stored.w, stored.h);
listen('quick-open', onOpen);
listen('quick-results', (e) => onResults(e.payload));
listen('quick-scopes-res', (e) => onScopes(e.payload));
listen('quick-footage-item', (e) => {
  for (const upd of e.payload?.items ?? []) {
    const i = Q.items.findIndex((x) => x.ft && x.key === upd.key);
    if (i >= 0) Q.items[i] = { ...Q.items[i], ...upd };
  }
  if (Q.sec === 'footage') renderList(false);
});
listen('zv-drag-done', (e) => onDragDone(e.payload));
// The hook the page tests read the quick window's state through from outside.
window.zvQuick = Object.freeze({ state: () => ({ sec: Q.sec, id: Q.qs.id, items: Q.items.map((x) => x.key), sel: Q.sel, playing: Q.playing?.key ?? null }) });
