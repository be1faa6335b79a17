// The page's own small state in browser local storage. A missing or unreadable key gives the
// default; a storage that refuses to write (private mode, quota) is ignored.

export const KEYS = Object.freeze({
  lang: 'app_lang',
  theme: 'zv_theme',
  lastSeenVersion: 'last_seen_version',
  updates: 'zv_upd',
  authMusic: 'zv_auth_music',
  authVolume: 'zv_auth_vol',
  introV2Seen: 'intro_v2_seen',
});

function store() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function getKey(name, fallback = null) {
  try {
    const v = store()?.getItem(name);
    return v === null || v === undefined ? fallback : v;
  } catch {
    return fallback;
  }
}

export function setKey(name, value) {
  try {
    store()?.setItem(name, String(value));
    return true;
  } catch {
    return false;
  }
}

export function removeKey(name) {
  try {
    store()?.removeItem(name);
  } catch {
    // nothing to do
  }
}

export function getJSON(name, fallback = null) {
  const text = getKey(name);
  if (text === null) return fallback;
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

export function setJSON(name, value) {
  return setKey(name, JSON.stringify(value));
}
