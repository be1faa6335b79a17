// The hotkey recorder's notation, apart from the DOM. A key press while recording either keeps
// recording (only a modifier), cancels (Escape) or ends with a combination such as "Ctrl+Shift+F5".

const MODIFIER_KEYS = new Set(['Control', 'Alt', 'AltGraph', 'Shift', 'Meta', 'OS', 'Super', 'Hyper']);
const MODIFIER_CODES = /^(Control|Alt|Shift|Meta|OS)(Left|Right)?$/;

const MAC_SYMBOLS = { Ctrl: '⌃', Alt: '⌥', Shift: '⇧', Cmd: '⌘' };

// The key part of a combination, taken from the physical code where it names the key.
export function keyName(code, key) {
  const c = String(code ?? '');
  if (/^Key[A-Z]$/.test(c)) return c.slice(3);
  if (/^Digit[0-9]$/.test(c)) return c.slice(5);
  if (/^Arrow(Up|Down|Left|Right)$/.test(c)) return c.slice(5);
  const k = String(key ?? '');
  if (k === ' ' || c === 'Space') return 'SPACE';
  return k.toUpperCase();
}

export function isModifierOnly(e) {
  return MODIFIER_KEYS.has(e.key) || MODIFIER_CODES.test(String(e.code ?? ''));
}

// What a key press does while recording: {state: 'continue' | 'cancel' | 'done', combo}.
// Modifiers come in the order Ctrl, Alt, Shift, Cmd; Cmd only on macOS.
export function recordKey(e, { mac = false } = {}) {
  if (e.key === 'Escape' || e.code === 'Escape') return { state: 'cancel' };
  if (isModifierOnly(e)) return { state: 'continue' };
  const key = keyName(e.code, e.key);
  if (!key) return { state: 'continue' };
  const parts = [];
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (mac && e.metaKey) parts.push('Cmd');
  parts.push(key);
  return { state: 'done', combo: parts.join('+') };
}

// How a combination is shown: as stored, or on macOS with symbols and no separators.
export function displayCombo(combo, { mac = false } = {}) {
  const text = String(combo ?? '');
  if (!mac || !text) return text;
  return text
    .split('+')
    .map((p) => MAC_SYMBOLS[p] ?? (p === 'Option' ? MAC_SYMBOLS.Alt : p === 'Command' || p === 'Meta' ? MAC_SYMBOLS.Cmd : p))
    .join('');
}

export function isMacPlatform(nav = globalThis.navigator) {
  return /Mac/i.test(String(nav?.platform ?? ''));
}
