// The start of the main page: with an account or as a guest, the release notes, the first-start
// rules, and the page-wide events (hotkeys that failed, the tray's settings item, dropped files).

import { invoke, listen, currentWindow } from '../lib/zv-shell.js';
import { zvUsage } from '../lib/usage.js';
import { zvNews } from '../lib/news.js';
import { showToast } from '../lib/toast.js';
import { KEYS, getKey } from '../lib/keys.js';
import { readDrop } from './sections-core.js';
import { switchView, routeDrop } from './sections.js';
import { openAuth, isAuthOpen, close as closeAuth, initAuth } from './auth.js';
import { startModules } from './modules.js';
import { startInbox } from './inbox.js';
import { openSettings, loadSettings } from './settings-link.js';
import { zvI18n } from '../lib/i18n.js';

export const session = { email: '', nickname: '', guest: true, ai: false, previewsPath: '', disabledEffects: [] };

function t(text, params) {
  return zvI18n.t(text, params);
}

async function read(cmd, args, fallback) {
  try {
    return await invoke(cmd, args);
  } catch {
    return fallback;
  }
}

function later(ms, fn) {
  setTimeout(() => {
    Promise.resolve()
      .then(fn)
      .catch(() => {});
  }, ms);
}

function showWindow(center) {
  return invoke('show_at_mouse', { center }).catch(() => {});
}

// First start: start at login is turned on once; a program in the wrong place retries later.
async function autostartRules() {
  if (await read('get_ui_flag', { key: 'autostart_retry' }, false)) {
    const issue = await read('app_location_issue', {}, 'unknown');
    if (issue === '') {
      try {
        await invoke('set_autostart', { enabled: true });
        await invoke('set_ui_flag', { key: 'autostart_retry', value: false });
        await invoke('set_ui_flag', { key: 'autostart_auto', value: true });
      } catch {
        // tried again at the next start
      }
    }
    return;
  }
  if (await read('get_ui_flag', { key: 'autostart_auto' }, true)) return;
  await read('set_ui_flag', { key: 'autostart_auto', value: true }, null);
  try {
    await invoke('set_autostart', { enabled: true });
  } catch (error) {
    if (error === 'move') {
      await read('set_ui_flag', { key: 'autostart_auto', value: false }, null);
      await read('set_ui_flag', { key: 'autostart_retry', value: true }, null);
    }
  }
}

function setGuest(on) {
  session.guest = on;
  document.body.classList.toggle('zv-guest', on);
  window.dispatchEvent(new CustomEvent('zv-account', { detail: { guest: on, email: session.email, nickname: session.nickname } }));
}

// The signed-in account as stored: the e-mail and nickname read again and the profile redrawn.
export async function refreshAccount() {
  const [saved, nickname] = await Promise.all([invoke('get_saved_email'), read('get_nickname', {}, null)]);
  if (session.guest) return;
  const email = typeof saved === 'string' ? saved.trim() : '';
  if (email) session.email = email;
  session.nickname = typeof nickname === 'string' ? nickname.trim() : '';
  setGuest(false);
}

// After `logout` (the settings' "Выйти"): guest mode, the window where it is.
export function signedOut() {
  session.email = '';
  session.nickname = '';
  setGuest(true);
}

// A dormant effect library has nothing to install: a build without it has no is_vault_ready,
// and sync_effects answers "effects off".
async function installPendingEffects(email) {
  let ready;
  try {
    ready = await invoke('is_vault_ready');
  } catch (error) {
    if (error === 'command is_vault_ready not found') return;
    throw error;
  }
  if (!ready) {
    try {
      await invoke('sync_effects', { email });
    } catch (error) {
      if (error === 'effects off') return;
      throw error;
    }
  }
  await invoke('apply_pending_changes');
}

// Signed in (at start or after the sign-in screen).
export async function startWithAccount(email) {
  session.email = email;
  setGuest(false);
  closeAuth();
  switchView('sfx');
  showWindow(false);
  startModules();
  autostartRules().catch(() => {});
  refreshAccount().catch(() => {});
  later(1000, async () => {
    try {
      await installPendingEffects(email);
    } catch (error) {
      showToast('error', t('Нет связи с сервером. Работаем оффлайн.'));
      invoke('report_error', { context: 'sync_effects:first_launch', message: String(error) }).catch(() => {});
    }
  });
  later(1000, () => loadSettings().then(() => zvNews.check()));
  later(5000, () => invoke('sync_sfx_cloud', { email }));
}

export async function startAsGuest(reason) {
  session.email = '';
  session.nickname = '';
  setGuest(true);
  session.ai = Boolean(await read('get_ai_enabled', {}, false));
  switchView('sfx');
  showWindow(true);
  startModules();
  autostartRules().catch(() => {});
  later(1000, () => loadSettings().then(() => zvNews.check()));
  zvUsage('guest_open', reason);
}

const hotkeyShown = new Set();
const hotkeyWaiting = [];

async function showHotkeyFailures() {
  if (!hotkeyWaiting.length) return;
  let visible = false;
  try {
    visible = await currentWindow.isVisible();
  } catch {
    visible = false;
  }
  if (!visible || isAuthOpen()) {
    setTimeout(showHotkeyFailures, 2000);
    return;
  }
  while (hotkeyWaiting.length) {
    const text = hotkeyWaiting.shift();
    showToast('error', text, { label: t('Настройки'), run: () => openSettings('general') });
  }
}

// The payload is a list of [number, keys] pairs: 1 the main window's hotkey, 2 the quick one's.
function onHotkeyFailed(payload) {
  let list = payload;
  if (typeof list === 'string') {
    try {
      list = JSON.parse(list);
    } catch {
      return;
    }
  }
  if (!Array.isArray(list)) return;
  for (const item of list) {
    if (!Array.isArray(item) || item.length < 2) continue;
    const quick = Number(item[0]) === 2;
    const keys = String(item[1]);
    const what = quick ? 'быстрое меню по нему не открывается' : 'Studio по нему не открывается';
    const text = t(`Сочетание ${keys} занято другой программой — ${what}. Выберите другое в настройках`);
    const id = `${quick ? 2 : 1}|${text}`;
    if (hotkeyShown.has(id)) continue;
    hotkeyShown.add(id);
    hotkeyWaiting.push(text);
  }
  showHotkeyFailures();
}

function pageEvents() {
  listen('hotkey-failed', (e) => onHotkeyFailed(e.payload));
  listen('show-anim', (e) => {
    const x = Number(e.payload?.x);
    const y = Number(e.payload?.y);
    document.body.style.setProperty('--zv-show-x', x > 0 ? `${x}px` : '50%');
    document.body.style.setProperty('--zv-show-y', y > 0 ? `${y}px` : '50%');
    document.body.classList.remove('zv-show-anim');
    void document.body.offsetWidth;
    document.body.classList.add('zv-show-anim');
    showHotkeyFailures();
  });
  listen('tray-settings', () => {
    if (!isAuthOpen()) openSettings('general');
  });
  listen('zv-drop', (e) => {
    const drop = readDrop(e.payload);
    if (drop) routeDrop(drop);
  });
  window.addEventListener('zv-logout', signedOut);
}

export async function startPage() {
  pageEvents();
  startInbox();
  initAuth({
    signedIn: ({ email }) => startWithAccount(email),
    guest: () => {},
  });
  try {
    const firstStart = getKey(KEYS.lastSeenVersion) === null;
    // A failing get_saved_email fails the start: guest mode for the reason "error".
    const [previews, disabled, saved] = await Promise.all([
      read('get_previews_path', {}, ''),
      read('get_disabled_effects', {}, []),
      invoke('get_saved_email'),
    ]);
    session.previewsPath = typeof previews === 'string' ? previews : '';
    session.disabledEffects = Array.isArray(disabled) ? disabled : [];
    const email = typeof saved === 'string' ? saved.trim() : '';
    if (email) {
      await startWithAccount(email);
    } else {
      await startAsGuest('start');
      if (firstStart) openAuth({ soft: false });
    }
  } catch {
    try {
      await startAsGuest('error');
    } catch {
      showWindow(true);
    }
  }
}
