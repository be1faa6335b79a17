// Page "Оформление": ready-made themes, inks, the fluid animation, noise and glow, own colours.

import { h, group, row, toggle, button, clear } from '../dom.js';
import { theme, usage, getKey, setKey } from '../services.js';
import { animate } from '../../lib/frames.js';
import {
  READY_THEMES, SWATCHES, pastel, readyThemeRecord, inkRecord, customColorRecord, effectRecord, effectState,
  readVisual, fluidColors, isColor,
} from '../logic/themes.js';

const VISUAL_KEY = 'zv_visual';

function readVisualKey() {
  return readVisual(getKey(VISUAL_KEY));
}

function writeVisual(v) {
  setKey(VISUAL_KEY, JSON.stringify(v));
  window.dispatchEvent(new CustomEvent('zv-visual', { detail: { ...v } }));
}

function inkBackground(ink) {
  if (ink.kind === 'solid') return ink.colors[0];
  if (ink.kind === 'grad') return `linear-gradient(115deg, ${ink.colors[1]}, ${ink.colors[0]})`;
  const [first, ...rest] = ink.colors;
  return rest.map((c, i) => `radial-gradient(circle at ${25 + i * 25}% ${i % 2 ? 70 : 30}%, ${c}, transparent 60%)`).join(', ') + `, ${first}`;
}

// A colour picker shown as a round "+" swatch.
function colorPicker(title, onpick) {
  const input = h('input', { type: 'color', value: '#bb86fc', 'aria-label': title });
  input.addEventListener('change', () => onpick(input.value));
  return h('label', { class: 'zvs-swatch zvs-swatch-own', title }, input, h('span', { text: '+', 'aria-hidden': 'true' }));
}

// The live example: a fluid of soft spots in the fluid's colours, drifting as if a track played.
function fluidExample() {
  const canvas = h('canvas', { class: 'zvs-fluid', width: '560', height: '120', 'aria-hidden': 'true' });
  let colors = [];
  let strength = 1;
  let on = true;
  const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;

  const draw = (time) => {
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    const w = canvas.width;
    const hgt = canvas.height;
    ctx.clearRect(0, 0, w, hgt);
    if (!on) return;
    const s = reduced ? 0 : time / 1000;
    ctx.globalCompositeOperation = 'lighter';
    colors.forEach((c, i) => {
      const beat = 0.75 + 0.25 * Math.sin(s * 2.4 + i * 1.3);
      const x = w * (0.12 + 0.19 * i) + Math.sin(s * 0.7 + i * 2) * 40 * strength;
      const y = hgt * 0.55 + Math.cos(s * 0.9 + i) * 26 * strength;
      const r = (60 + 40 * strength) * beat;
      const g = ctx.createRadialGradient(x, y, 0, x, y, r);
      g.addColorStop(0, c);
      g.addColorStop(1, 'transparent');
      ctx.globalAlpha = 0.8;
      ctx.fillStyle = g;
      ctx.fillRect(0, 0, w, hgt);
    });
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
  };
  let stopLoop = null;
  return {
    node: canvas,
    update(v, th, inks) {
      colors = fluidColors(v, th, inks);
      strength = v.amt;
      on = v.fx;
      draw(performance.now());
    },
    start() {
      if (stopLoop || reduced) return;
      stopLoop = animate((time) => draw(time), { fps: 30 });
    },
    stop() {
      stopLoop?.();
      stopLoop = null;
    },
  };
}

export function themePage() {
  const fluid = fluidExample();
  const presetGrid = h('div', { class: 'zvs-chips', id: 'zvsThemePresets' });
  const inkGrid = h('div', { class: 'zvs-chips zvs-chips-ink', id: 'zvsThemeInks' });

  const setTheme = (record) => {
    theme.set(record);
    refresh();
  };

  const pickReady = (id) => {
    setTheme(readyThemeRecord(id, theme.get()));
    writeVisual({ ...readVisualKey(), color: 'theme' });
    usage('theme_preset', id || 'default');
    refresh();
  };
  const pickInk = (key) => {
    setTheme(inkRecord(key, theme.get()));
    writeVisual({ ...readVisualKey(), color: 'theme' });
    usage('theme_ink', key);
    refresh();
  };

  for (const th of READY_THEMES) {
    presetGrid.append(h('button', {
      type: 'button', class: 'zvs-chip', dataset: { preset: th.id }, onclick: () => pickReady(th.id),
    }, h('span', { class: 'zvs-chip-dot', style: { background: th.color } }), h('span', { text: th.name })));
  }
  const buildInks = () => {
    clear(inkGrid);
    for (const [key, ink] of Object.entries(theme.inks())) {
      inkGrid.append(h('button', {
        type: 'button', class: 'zvs-chip', dataset: { ink: key }, onclick: () => pickInk(key),
      }, h('span', { class: 'zvs-chip-dot', style: { background: inkBackground(ink) } }), h('span', { text: ink.name })));
    }
  };

  // Fluid and animation.
  const fx = toggle({
    id: 'fxOnCheck', label: 'Анимация',
    onchange: (on) => {
      writeVisual({ ...readVisualKey(), fx: on });
      refresh();
    },
  });
  const amt = h('input', { type: 'range', class: 'zvs-range', min: '20', max: '160', step: '5', 'aria-label': 'Сила жидкости' });
  const amtLabel = h('span', { class: 'zvs-range-value', 'data-no-i18n': '' });
  amt.addEventListener('input', () => {
    writeVisual({ ...readVisualKey(), amt: Number(amt.value) / 100 });
    refresh();
  });
  const fluidColorRow = h('div', { class: 'zvs-swatches', id: 'zvsFluidColors' });
  const setFluidColor = (color) => {
    writeVisual({ ...readVisualKey(), color });
    refresh();
  };
  fluidColorRow.append(
    button('По теме', () => setFluidColor('theme'), 'pill', { dataset: { fluid: 'theme' } }),
    button('По треку', () => setFluidColor(''), 'pill', { dataset: { fluid: '' } }),
    ...SWATCHES.map((c) => h('button', {
      type: 'button', class: 'zvs-swatch', title: c, dataset: { fluid: c }, style: { background: c },
      onclick: () => setFluidColor(c), 'aria-label': c,
    })),
    colorPicker('Свой цвет', (c) => setFluidColor(c)),
  );

  // Noise and glow.
  const effectRow = (kind, title, id) => {
    const sw = toggle({
      id, label: title,
      onchange: (on) => setTheme(effectRecord(kind, { on }, theme.get())),
    });
    const range = h('input', { type: 'range', class: 'zvs-range zvs-range-s', min: '5', max: '100', step: '5', 'aria-label': title });
    range.addEventListener('change', () => setTheme(effectRecord(kind, { strength: Number(range.value) / 100 }, theme.get())));
    return { sw, range, node: row(title, null, h('div', { class: 'zvs-range-wrap' }, range), sw) };
  };
  const noise = effectRow('noise', 'Шум', 'noiseCheck');
  const glow = effectRow('glow', 'Свечение', 'glowCheck');

  // Own colours.
  const colorRows = {};
  const colorRow = (field, title) => {
    const box = h('div', { class: 'zvs-swatches', dataset: { field } });
    const pick = (c) => setTheme(customColorRecord(field, c, theme.get()));
    box.append(button('Обычный', () => pick(null), 'pill', { dataset: { color: '' } }));
    for (const c of SWATCHES) {
      const shown = field === 'text' ? pastel(c) : c;
      box.append(h('button', {
        type: 'button', class: 'zvs-swatch', title: shown, 'aria-label': shown, dataset: { color: shown },
        style: { background: shown }, onclick: () => pick(shown),
      }));
    }
    box.append(colorPicker('Свой цвет', pick));
    colorRows[field] = box;
    return h('div', { class: 'zvs-row zvs-row-wide' }, h('div', { class: 'zvs-row-title', text: title }), box);
  };

  const resetBtn = button('Вернуть', () => {
    setTheme({});
    writeVisual({ ...readVisualKey(), color: 'theme' });
    refresh();
  }, 'ghost', { id: 'zvsThemeReset' });

  const node = h('div', {},
    h('div', { class: 'zvs-fluid-box' }, fluid.node),
    group('Тема',
      h('div', { class: 'zvs-row zvs-row-wide' }, presetGrid),
      h('div', { class: 'zvs-row zvs-row-wide' },
        h('div', { class: 'zvs-row-text' },
          h('div', { class: 'zvs-row-title', text: 'Только текст и значки' }),
          h('div', { class: 'zvs-row-sub', text: 'фон остаётся как есть' })),
        inkGrid)),
    group('Жидкость и анимация',
      row('Анимация', 'Жидкость под играющим звуком, тряска строк на ударах, подсветка плеера и живые фоны в профиле', fx),
      row('Сила жидкости', null, h('div', { class: 'zvs-range-wrap' }, amt, amtLabel)),
      h('div', { class: 'zvs-row zvs-row-wide' }, h('div', { class: 'zvs-row-title', text: 'Цвет жидкости' }), fluidColorRow)),
    group('Поверх', noise.node, glow.node),
    group('Свои цвета',
      colorRow('accent', 'Акцент'), colorRow('text', 'Текст'), colorRow('bg', 'Фон'), colorRow('icon', 'Значки'),
      h('div', { class: 'zvs-row zvs-row-end' }, resetBtn)));

  function refresh() {
    const th = theme.get();
    const v = readVisualKey();
    if (!inkGrid.firstChild) buildInks();
    const own = ['accent', 'text', 'bg', 'icon'].some((k) => th[k]) && !th.preset;
    for (const b of presetGrid.children) {
      const id = b.dataset.preset;
      const on = id === '' ? !th.preset && !own && !th.ink : th.preset === id;
      b.classList.toggle('zvs-on', on);
      b.setAttribute('aria-pressed', String(on));
    }
    for (const b of inkGrid.children) b.classList.toggle('zvs-on', th.ink === b.dataset.ink);
    fx.querySelector('input').checked = v.fx;
    amt.value = String(Math.round(v.amt * 100));
    amtLabel.textContent = `${Math.round(v.amt * 100)} %`;
    amt.style.setProperty('--zvs-fill', `${((v.amt * 100 - 20) / 140) * 100}%`);
    for (const b of fluidColorRow.children) {
      if (b.dataset.fluid === undefined) continue;
      b.classList.toggle('zvs-on', b.dataset.fluid === v.color);
    }
    for (const [kind, ctl] of [['noise', noise], ['glow', glow]]) {
      const st = effectState(kind, th);
      ctl.sw.querySelector('input').checked = st.on;
      ctl.range.value = String(Math.round(st.strength * 100));
      ctl.range.disabled = !st.on;
      ctl.range.style.setProperty('--zvs-fill', `${((st.strength * 100 - 5) / 95) * 100}%`);
    }
    for (const [field, box] of Object.entries(colorRows)) {
      const cur = isColor(th[field]) ? th[field].toLowerCase() : '';
      for (const b of box.children) {
        if (b.dataset.color === undefined) continue;
        b.classList.toggle('zvs-on', b.dataset.color === cur);
      }
    }
    fluid.update(v, th, theme.inks());
  }

  window.addEventListener('zv-theme', () => refresh());

  return {
    sec: 'theme',
    title: 'Оформление',
    desc: 'Цвета, жидкость под играющим звуком и эффекты поверх окна',
    node,
    load() {
      refresh();
    },
    shown() {
      refresh();
      fluid.start();
    },
    hidden() {
      fluid.stop();
    },
  };
}
