// Page "Окно": the interface size.

import { h, group, row } from '../dom.js';
import { invoke, usage } from '../services.js';
import { createZoomControl, zoomPercent, zoomKeyAction, appAlpha } from '../logic/zoom.js';
import { isMacPlatform } from '../logic/hotkey.js';

// The interface's transparency, set once when the page starts.
export const TRANSPARENCY = 4;

export function applyTransparency(t = TRANSPARENCY) {
  document.documentElement.style.setProperty('--zv-app-alpha', appAlpha(t));
  return invoke('set_window_transparent', { transparent: Number(t) > 0 }).catch(() => {});
}

export function windowPage() {
  const slider = h('input', {
    type: 'range', id: 'uiZoomRange', class: 'zvs-range', min: '75', max: '150', step: '5', value: '100',
    'aria-label': 'Размер интерфейса',
  });
  const label = h('span', { class: 'zvs-range-value', 'data-no-i18n': '' }, '100 %');
  const showValue = (pct) => {
    label.textContent = `${pct} %`;
    slider.value = String(pct);
    slider.style.setProperty('--zvs-fill', `${((pct - 75) / 75) * 100}%`);
  };
  const zoom = createZoomControl({
    invoke,
    usage,
    onChange: (z) => showValue(zoomPercent(z ?? 1)),
  });
  slider.addEventListener('input', () => showValue(Number(slider.value)));
  slider.addEventListener('change', () => zoom.set(Number(slider.value) / 100).catch((e) => console.error('set_ui_zoom', e)));

  // Ctrl (Cmd on macOS) with plus, minus and 0, anywhere in the page.
  const mac = isMacPlatform();
  document.addEventListener('keydown', (e) => {
    const action = zoomKeyAction(e, { mac });
    if (!action) return;
    e.preventDefault();
    const run = action === 'in' ? zoom.step(1) : action === 'out' ? zoom.step(-1) : zoom.reset();
    run.catch((err) => console.error('set_ui_zoom', err));
  });
  zoom.load().catch(() => {});

  const node = h('div', {},
    group(null, row('Размер интерфейса', mac ? '⌘ + / ⌘ − / ⌘ 0' : 'Ctrl + / Ctrl − / Ctrl 0',
      h('div', { class: 'zvs-range-wrap' }, slider, label))));

  return {
    sec: 'window',
    title: 'Окно',
    desc: 'Как окно Studio выглядит поверх DaVinci',
    node,
    zoom,
    load: () => zoom.load(),
  };
}
