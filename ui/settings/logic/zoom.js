// The interface-size control, apart from the DOM: 75 to 150 % in steps of 5; a value is sent to
// set_ui_zoom only when it differs from the one in force.

export const ZOOM_MIN = 0.75;
export const ZOOM_MAX = 1.5;
export const ZOOM_STEP = 0.05;

// A factor (or a percentage above 5) clamped to the range and rounded to the step.
export function normalizeZoom(value) {
  let v = Number(value);
  if (!Number.isFinite(v)) return 1;
  if (v > 5) v /= 100;
  v = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, v));
  return Math.round(Math.round(v / ZOOM_STEP) * ZOOM_STEP * 100) / 100;
}

export function zoomPercent(z) {
  return Math.round(normalizeZoom(z) * 100);
}

// invoke(cmd, args) -> Promise; usage(event, payload); onChange(z) after a value is in force.
export function createZoomControl({ invoke, usage = () => {}, onChange = () => {} }) {
  let current = null; // the factor in force, as the program answered it
  let pending = Promise.resolve();
  let changes = 0; // a start value read before a change is out of date

  const same = (a, b) => a !== null && b !== null && Math.abs(a - b) < 0.001;

  function set(value) {
    const z = normalizeZoom(value);
    if (same(z, current)) return Promise.resolve({ sent: false, zoom: current });
    const before = current;
    changes++;
    current = z; // a second request for the same value while this one runs is not sent
    pending = Promise.resolve(invoke('set_ui_zoom', { zoom: z })).then(
      (stored) => {
        const n = Number(stored);
        if (Number.isFinite(n) && same(current, z)) current = n;
        usage('setting_change', 'ui_zoom');
        onChange(current);
        return { sent: true, zoom: current };
      },
      (err) => {
        if (same(current, z)) current = before;
        onChange(current);
        throw err;
      },
    );
    return pending;
  }

  return {
    get zoom() {
      return current;
    },
    // The start value, read with get_ui_zoom.
    load() {
      const seen = changes;
      return Promise.resolve(invoke('get_ui_zoom', {})).then((z) => {
        const n = Number(z);
        if (seen === changes) current = Number.isFinite(n) ? n : 1;
        onChange(current);
        return current;
      });
    },
    set,
    step(direction) {
      const base = current ?? 1;
      return set(base + Math.sign(direction) * ZOOM_STEP);
    },
    reset() {
      return set(1);
    },
  };
}

// Ctrl (or Cmd on macOS) with plus, minus or 0: the zoom action of a key press, or null.
export function zoomKeyAction(e, { mac = false } = {}) {
  const mod = mac ? e.metaKey : e.ctrlKey;
  if (!mod || e.altKey) return null;
  const k = e.key;
  if (k === '+' || k === '=' || e.code === 'NumpadAdd') return 'in';
  if (k === '-' || k === '_' || e.code === 'NumpadSubtract') return 'out';
  if (k === '0' || e.code === 'Digit0' || e.code === 'Numpad0') return 'reset';
  return null;
}

// The app's alpha for a transparency of t per cent (0 to 70 allowed), three decimals.
export function appAlpha(t) {
  const clamped = Math.min(70, Math.max(0, Number(t) || 0));
  return (1 - clamped / 100).toFixed(3);
}
