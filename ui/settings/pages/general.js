// Page "Основное": profile, language, hotkeys, start-up, DaVinci and the clients' switch.

import { h, group, row, toggle, button, clear } from '../dom.js';
import { invoke, usage, toast, t, getKey, setKey, language, changeLanguage, errorText, signInScreen } from '../services.js';
import { zvConfirm } from '../confirm.js';
import { recordKey, displayCombo, isMacPlatform } from '../logic/hotkey.js';

const AVATAR_KEY = 'zv_avatar';
const AVATAR_TYPES = 'image/png,image/jpeg,image/webp,image/gif,image/bmp';
const AVATAR_SIZE = 160;

// A hotkey field: a click records, Escape restores, a full combination is sent.
function hotkeyField({ id, command, usageName, fallback }) {
  const mac = isMacPlatform();
  let value = fallback;
  let recording = false;
  const btn = h('button', { type: 'button', class: 'zvs-hotkey', id, 'data-no-i18n': '' });

  const show = () => {
    btn.classList.toggle('zvs-recording', recording);
    btn.textContent = recording ? t('Нажмите клавиши…') : displayCombo(value, { mac });
  };

  const stop = () => {
    recording = false;
    document.removeEventListener('keydown', onKey, true);
    document.removeEventListener('pointerdown', onOutside, true);
    show();
  };

  const onOutside = (e) => {
    if (!btn.contains(e.target)) stop();
  };

  const onKey = (e) => {
    e.preventDefault();
    e.stopPropagation();
    const r = recordKey(e, { mac });
    if (r.state === 'continue') return;
    if (r.state === 'cancel') {
      stop();
      return;
    }
    const old = value;
    value = r.combo;
    stop();
    btn.disabled = true;
    invoke(command, { shortcutStr: r.combo }).then(
      () => usage('setting_change', usageName),
      (err) => {
        value = old;
        show();
        toast('error', t('Не удалось назначить горячую клавишу: {error}', { error: errorText(err) }));
      },
    ).finally(() => {
      btn.disabled = false;
    });
  };

  btn.addEventListener('click', () => {
    if (recording) return;
    recording = true;
    show();
    document.addEventListener('keydown', onKey, true);
    document.addEventListener('pointerdown', onOutside, true);
  });

  show();
  return {
    node: btn,
    set(v) {
      value = v || fallback;
      if (!recording) show();
    },
    get recording() {
      return recording;
    },
  };
}

// A chosen picture, scaled down to a square and kept as a data URL.
function readAvatar(file) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      const c = document.createElement('canvas');
      c.width = AVATAR_SIZE;
      c.height = AVATAR_SIZE;
      const side = Math.min(img.naturalWidth, img.naturalHeight);
      const sx = (img.naturalWidth - side) / 2;
      const sy = (img.naturalHeight - side) / 2;
      c.getContext('2d').drawImage(img, sx, sy, side, side, 0, 0, AVATAR_SIZE, AVATAR_SIZE);
      URL.revokeObjectURL(url);
      resolve(c.toDataURL('image/png'));
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('bad image'));
    };
    img.src = url;
  });
}

// closeDialog: closes the settings dialog (before the sign-in screen opens over the page).
export function generalPage({ closeDialog }) {
  const hotkeys = {
    main: hotkeyField({ id: 'zvsHotkeyMain', command: 'update_shortcut', usageName: 'shortcut', fallback: 'Alt+Q' }),
    quick: hotkeyField({ id: 'zvsHotkeyQuick', command: 'update_quick_shortcut', usageName: 'quick_shortcut', fallback: 'Alt+W' }),
  };

  // Profile: the signed-in account (nickname, else e-mail), or the guest.
  const account = { email: '', nickname: '' };
  const signedIn = () => account.email !== '';
  const avatar = h('button', { type: 'button', class: 'zvs-avatar', 'aria-label': 'Выбрать фото' });
  const fileInput = h('input', { type: 'file', accept: AVATAR_TYPES, hidden: true });
  const removePhoto = button('Убрать фото', () => {
    setKey(AVATAR_KEY, null);
    drawAvatar();
    window.dispatchEvent(new CustomEvent('zv-avatar'));
  }, 'link');
  const drawAvatar = () => {
    clear(avatar);
    const data = getKey(AVATAR_KEY);
    if (data && data.startsWith('data:image/')) avatar.append(h('img', { src: data, alt: '' }));
    else if (signedIn()) avatar.append(h('span', { 'data-no-i18n': '', text: (account.nickname || account.email).slice(0, 1).toUpperCase() }));
    else avatar.append(h('span', { text: 'Г' }));
    removePhoto.hidden = !data;
  };
  avatar.addEventListener('click', () => fileInput.click());
  fileInput.addEventListener('change', async () => {
    const file = fileInput.files?.[0];
    fileInput.value = '';
    if (!file) return;
    try {
      setKey(AVATAR_KEY, await readAvatar(file));
      drawAvatar();
      window.dispatchEvent(new CustomEvent('zv-avatar'));
    } catch {
      toast('error', t('Не получилось открыть картинку'));
    }
  });
  drawAvatar();

  const signIn = button('Войти', () => {
    usage('login_prompt', 'settings');
    const openSignIn = signInScreen();
    if (!openSignIn) {
      console.error('[settings] no sign-in screen (window.zvNeedLogin) in this page');
      return;
    }
    closeDialog();
    openSignIn();
  }, 'primary');

  const detailNick = h('div', { class: 'zvs-path', 'data-no-i18n': '' });
  const detailEmail = h('div', { class: 'zvs-path', 'data-no-i18n': '' });
  const details = h('div', { class: 'zvs-account-details', id: 'zvsAccountDetails', hidden: true },
    row('Ник', null, detailNick), row('Почта', null, detailEmail));
  const openAccount = button('Открыть аккаунт', () => {
    details.hidden = !details.hidden;
  }, 'ghost', { id: 'zvsOpenAccount' });

  const profileName = h('div', { class: 'zvs-profile-name' });
  const profileSub = h('div', { class: 'zvs-profile-sub' });
  const profile = h('div', { class: 'zvs-profile' },
    avatar, fileInput,
    h('div', { class: 'zvs-profile-text' }, profileName, profileSub, removePhoto),
    signIn, openAccount);

  const signOut = button('Выйти', async () => {
    const sure = await zvConfirm(t('Выйти из аккаунта?'),
      t('Studio продолжит работать без аккаунта. Библиотека Zelvo и подбор нейросетью — снова после входа'), t('Выйти'));
    if (!sure) return;
    try {
      await invoke('logout');
    } catch (err) {
      toast('error', errorText(err));
      return;
    }
    showAccount('', '');
    window.dispatchEvent(new CustomEvent('zv-logout'));
  }, 'ghost', { id: 'zvsSignOut' });
  const accountGroup = group('Аккаунт', row('Выйти', 'Ваши звуки, музыка и подборки останутся на месте', signOut));

  // Names the user chose are shown as they are, never translated.
  function showAccount(email, nickname) {
    account.email = typeof email === 'string' ? email.trim() : '';
    account.nickname = typeof nickname === 'string' ? nickname.trim() : '';
    const on = signedIn();
    profileName.textContent = on ? account.nickname || account.email : 'Гость';
    profileName.toggleAttribute('data-no-i18n', on);
    profileSub.textContent = on ? account.email : 'Войдите — это бесплатно: откроются Библиотека Zelvo и подбор музыки нейросетью';
    profileSub.toggleAttribute('data-no-i18n', on);
    detailNick.textContent = account.nickname || '—';
    detailEmail.textContent = account.email;
    signIn.hidden = on || !signInScreen();
    openAccount.hidden = !on;
    if (!on) details.hidden = true;
    accountGroup.hidden = !on;
    drawAvatar();
  }
  showAccount('', '');
  window.addEventListener('zv-account', (e) => {
    const d = e.detail ?? {};
    showAccount(d.guest ? '' : d.email, d.guest ? '' : d.nickname);
  });

  const lang = h('select', { id: 'languageSelect', class: 'zvs-select', 'data-no-i18n': '' },
    h('option', { value: 'ru', text: 'Русский' }), h('option', { value: 'en', text: 'English' }));
  lang.addEventListener('change', () => changeLanguage(lang.value));

  const autostart = toggle({
    id: 'autostartCheck',
    label: 'Запускать при входе в систему',
    onchange: (on, input) => {
      invoke('set_autostart', { enabled: on }).catch(async (err) => {
        input.checked = !on;
        if (errorText(err) === 'move') {
          const where = await invoke('app_location_issue').catch(() => '');
          toast('info', where === 'dmg'
            ? t('Zelvo Studio открыта прямо из образа диска. Перетащите её в папку «Программы» и откройте оттуда — иначе не будут работать автозапуск и обновления')
            : t('Zelvo Studio открыта прямо из «Загрузок». Перетащите её в папку «Программы» и откройте оттуда — иначе не будут работать автозапуск и обновления'),
          { label: t('Понятно'), run: () => {} });
        } else {
          console.error('set_autostart', err);
        }
      });
    },
  });
  const center = toggle({
    id: 'centerOnScreenCheck',
    label: 'Открывать по центру экрана',
    onchange: (on, input) => invoke('set_center_on_screen', { enabled: on }).catch((err) => {
      input.checked = !on;
      console.error('set_center_on_screen', err);
    }),
  });

  const davinci = toggle({
    id: 'wiAutoconnectCheck',
    label: 'Подключаться к DaVinci автоматически',
    onchange: (on, input) => invoke('set_ui_flag', { key: 'wi_autoconnect_off', value: !on }).then(
      () => usage('setting_change', `wi_autoconnect_${on ? 'on' : 'off'}`),
      (err) => {
        input.checked = !on;
        console.error('set_ui_flag', err);
      },
    ),
  });
  const davinciGroup = group('DaVinci', row('Подключаться к DaVinci автоматически', null, davinci));
  davinciGroup.hidden = true;

  const lessEdits = toggle({
    id: 'lessEditsCheck',
    label: 'Меньше правок от заказчиков',
    checked: getKey('lessEdits') === '1',
    onchange: (on, input) => {
      setKey('lessEdits', on ? '1' : '0');
      if (on) {
        ripple(input.closest('.zvs-switch'));
        toast('success', t('Магический запрос отправлен ✨'));
      } else {
        toast('info', t('Режим "Терпила" активирован 🗿'));
      }
    },
  });

  const node = h('div', {},
    profile,
    details,
    group(null, row('Язык интерфейса', 'Меняется сразу, без перезапуска', lang)),
    group('Быстрый вызов',
      row('Открыть Studio', 'Всё окно у курсора', hotkeys.main.node),
      row('Быстрое меню', 'Маленькое окно у курсора: найти звук и перетащить на таймлайн', hotkeys.quick.node)),
    group('Запуск',
      row('Запускать при входе в систему', null, autostart),
      row('Открывать по центру экрана', 'Иначе окно появляется у курсора', center)),
    davinciGroup,
    group('Заказчики', row('Меньше правок от заказчиков', null, lessEdits)),
    accountGroup);

  return {
    sec: 'general',
    title: 'Основное',
    node,
    busy: () => hotkeys.main.recording || hotkeys.quick.recording,
    async load() {
      lang.value = language() === 'en' ? 'en' : 'ru';
      lessEdits.querySelector('input').checked = getKey('lessEdits') === '1';
      drawAvatar();
      const [main, quick, auto, centre, wi, email, nickname] = await Promise.allSettled([
        invoke('get_current_shortcut'), invoke('get_quick_shortcut'), invoke('get_autostart'),
        invoke('get_center_on_screen'), invoke('wi_autoconnect_state'), invoke('get_saved_email'), invoke('get_nickname'),
      ]);
      showAccount(email.status === 'fulfilled' ? email.value : '', nickname.status === 'fulfilled' ? nickname.value : '');
      if (main.status === 'fulfilled') hotkeys.main.set(main.value);
      if (quick.status === 'fulfilled') hotkeys.quick.set(quick.value);
      if (auto.status === 'fulfilled') autostart.querySelector('input').checked = !!auto.value;
      if (centre.status === 'fulfilled') center.querySelector('input').checked = !!centre.value;
      const state = wi.status === 'fulfilled' ? wi.value : null;
      davinciGroup.hidden = !state?.available;
      davinci.querySelector('input').checked = !!state?.on;
    },
  };
}

function ripple(anchor) {
  if (!anchor) return;
  const r = h('span', { class: 'zvs-ripple', 'aria-hidden': 'true' });
  anchor.append(r);
  setTimeout(() => r.remove(), 900);
}
