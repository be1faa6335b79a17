// What the settings pages use of the page around them. The page library's objects (theme,
// language, toasts, usage) are looked up when used, so the dialog also runs in a page without them.

import { INKS } from '../lib/theme-core.js';
import { invoke as shellInvoke, listen as shellListen, version as shellVersion, openDialog as shellOpenDialog } from '../lib/zv-shell.js';

export const invoke = (cmd, args = {}) => shellInvoke(cmd, args);
export const listen = (event, handler) => shellListen(event, handler);
export const version = () => shellVersion();
export const openDialog = (opts) => shellOpenDialog(opts);

export function usage(event, payload = '') {
  try {
    if (typeof window.zvUsage === 'function') return window.zvUsage(event, payload);
    return invoke('log_usage', { event, payload: String(payload).slice(0, 255) }).catch(() => null);
  } catch {
    return null;
  }
}

export function toast(kind, text, action) {
  if (typeof window.showToast === 'function') return window.showToast(kind, text, action);
  console[kind === 'error' ? 'error' : 'log']('[toast]', text);
  return null;
}

// The Russian text in the interface's language (placeholders {name} filled).
export function t(ru, params) {
  const fill = (s) => String(s).replace(/\{(\w+)\}/g, (m, k) => (params && k in params ? String(params[k]) : m));
  if (window.zvI18n?.t) return window.zvI18n.t(ru, params);
  return fill(ru);
}

// A node just built, translated in place when the page is in English.
export function applyLanguage(node) {
  window.zvI18n?.apply?.(node);
}

// The main page's sign-in screen (window.zvNeedLogin, from ui/main/auth.js), or null without one.
export function signInScreen() {
  return typeof window.zvNeedLogin === 'function' ? window.zvNeedLogin : null;
}

export function getKey(name, fallback = null) {
  try {
    const v = localStorage.getItem(name);
    return v === null ? fallback : v;
  } catch {
    return fallback;
  }
}

export function setKey(name, value) {
  try {
    if (value === null || value === undefined) localStorage.removeItem(name);
    else localStorage.setItem(name, String(value));
  } catch {
    // a storage that refuses to write keeps the old state
  }
}

// The colour theme: through zvTheme where the page has it, else the stored record alone.
export const theme = {
  get() {
    if (window.zvTheme?.get) return window.zvTheme.get();
    try {
      return JSON.parse(getKey('zv_theme', '{}')) ?? {};
    } catch {
      return {};
    }
  },
  set(record) {
    if (window.zvTheme?.set) return window.zvTheme.set(record);
    setKey('zv_theme', JSON.stringify(record));
    window.dispatchEvent(new CustomEvent('zv-theme', { detail: record }));
    return record;
  },
  inks() {
    return window.zvTheme?.INKS ?? INKS;
  },
};

export function language() {
  return window.zvI18n?.lang ?? getKey('app_lang', 'ru');
}

export function changeLanguage(lang) {
  if (typeof window.changeLanguage === 'function') return window.changeLanguage(lang);
  if (window.zvI18n?.set) return window.zvI18n.set(lang);
  setKey('app_lang', lang);
  invoke('set_tray_lang', { lang }).catch(() => {});
  return lang;
}

export function errorText(e) {
  if (e instanceof Error) return e.message;
  if (typeof e === 'string') return e;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}
