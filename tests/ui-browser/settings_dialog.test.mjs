// The settings dialog in the main page against the fake command channel: opening, search,
// moving between pages, a theme change, the hotkey recorder, the zoom slider, English.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { projectVersion, startRig, until } from './rig.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

const COMMANDS = {
  get_saved_email: { result: '' },
  get_previews_path: { result: '' },
  get_disabled_effects: { result: [] },
  get_ui_flag: { result: true },
  show_at_mouse: { result: null },
  log_usage: { result: null },
  set_tray_lang: { result: null },
  get_current_shortcut: { result: 'Alt+Q' },
  get_quick_shortcut: { result: 'Alt+W' },
  get_autostart: { result: true },
  get_center_on_screen: { result: false },
  wi_autoconnect_state: { result: { available: false, on: true } },
  get_ui_zoom: { result: 1.1 },
  set_ui_zoom: { result: 1 },
  get_telemetry_enabled: { result: true },
  get_resolve_templates_path_config: { result: '' },
  update_shortcut: { result: null },
};

async function openMain(storage = {}) {
  const page = await rig.open('/index.html', { commands: COMMANDS, storage: { last_seen_version: projectVersion, ...storage } });
  await until(page, () => window.zvSettings && document.getElementById('settingsBtn'), null, 'the main page');
  await page.click('#settingsBtn');
  await until(page, () => {
    const d = document.getElementById('zvSettings');
    return d && !d.hidden && document.getElementById('zvsTitle').textContent === 'Основное';
  }, null, 'the settings dialog');
  return page;
}

const visibleNav = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.zvs-nav-btn')].filter((b) => !b.hidden).map((b) => b.dataset.sec + (b.dataset.mode ? `:${b.dataset.mode}` : '')));

test('search narrows the navigation, marks rows, and Escape closes', async () => {
  const page = await openMain();
  assert.equal((await visibleNav(page)).length, 11);

  await page.fill('#zvsSearch', 'масштаб');
  await until(page, () => document.querySelectorAll('.zvs-nav-btn:not([hidden])').length === 1, null, 'the search');
  assert.deepEqual(await visibleNav(page), ['window']);
  assert.equal(await page.isHidden('.zvs-nothing'), true);
  const heads = await page.evaluate(() => [...document.querySelectorAll('.zvs-nav-head')].map((h) => h.hidden));
  assert.deepEqual(heads, [true, true]);

  await page.fill('#zvsSearch', 'плейлисты');
  await until(page, () => document.querySelectorAll('.zvs-nav-btn:not([hidden])').length === 2, null, 'the search');
  assert.deepEqual(await visibleNav(page), ['folders:sfx', 'folders:music']);

  await page.fill('#zvsSearch', 'ничего такого');
  await until(page, () => !document.querySelector('.zvs-nothing').hidden, null, '"nothing found"');

  // A page's own text finds it, and the matching row of the shown page is marked.
  await page.fill('#zvsSearch', 'по центру');
  await until(page, () => document.querySelectorAll('.zvs-nav-btn:not([hidden])').length === 1, null, 'the search');
  assert.deepEqual(await visibleNav(page), ['general']);
  const hits = await page.evaluate(() => [...document.querySelectorAll('.zvs-hit .zvs-row-title')].map((n) => n.textContent));
  assert.deepEqual(hits, ['Открывать по центру экрана']);

  await page.fill('#zvsSearch', '');
  await until(page, () => document.querySelectorAll('.zvs-nav-btn:not([hidden])').length === 11, null, 'all pages again');
  await page.click('.zvs-nav-btn[data-sec="window"]');
  await until(page, () => document.getElementById('zvsTitle').textContent === 'Окно', null, 'the window page');
  const opened = await page.evaluate(() => window.__zvFake.callsOf('log_usage').filter((a) => a.event === 'view_open').map((a) => a.payload));
  assert.ok(opened.includes('settings_general') && opened.includes('settings_window'), String(opened));

  await page.keyboard.press('Escape');
  await until(page, () => document.getElementById('zvSettings').hidden, null, 'the dialog closed');
});

test('a ready theme recolours the page and keeps the effects; "Обычная" brings back the built-in colours', async () => {
  const page = await openMain({ zv_theme: JSON.stringify({ noise: 0.3 }) });
  await page.click('.zvs-nav-btn[data-sec="theme"]');
  await until(page, () => document.getElementById('zvsTitle').textContent === 'Оформление', null, 'the theme page');
  await page.click('.zvs-chip[data-preset="pink"]');
  await until(page, () => getComputedStyle(document.documentElement).getPropertyValue('--zv-accent').trim() === '#ff5fa2', null, 'the pink accent');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('zv_theme')));
  assert.equal(stored.preset, 'pink');
  assert.equal(stored.accent, '#ff5fa2');
  assert.equal(stored.text, '#ffdfec');
  assert.equal(stored.noise, 0.3);
  assert.equal(await page.getAttribute('.zvs-chip[data-preset="pink"]', 'aria-pressed'), 'true');
  const usage = await page.evaluate(() => window.__zvFake.callsOf('log_usage').filter((a) => a.event === 'theme_preset'));
  assert.deepEqual(usage, [{ event: 'theme_preset', payload: 'pink' }]);

  await page.click('.zvs-chip[data-preset=""]');
  await until(page, () => getComputedStyle(document.documentElement).getPropertyValue('--zv-accent').trim() === '', null, 'the built-in accent');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('zv_theme') ?? '{}')), { noise: 0.3 });
});

test('hotkey recorder, zoom slider and English', async () => {
  const page = await openMain();
  await until(page, () => document.getElementById('zvsHotkeyMain').textContent === 'Alt+Q', null, 'the stored hotkey');
  await page.click('#zvsHotkeyMain');
  await page.keyboard.down('Shift');
  assert.equal(await page.textContent('#zvsHotkeyMain'), 'Нажмите клавиши…');
  await page.keyboard.press('F5');
  await page.keyboard.up('Shift');
  await until(page, () => window.__zvFake.callsOf('update_shortcut').length === 1, null, 'update_shortcut');
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('update_shortcut')), [{ shortcutStr: 'Shift+F5' }]);
  assert.equal(await page.textContent('#zvsHotkeyMain'), 'Shift+F5');

  // A refused combination restores the old value and says why.
  await page.evaluate(() => window.__zvFake.respond('update_shortcut', { error: 'занято' }));
  await page.click('#zvsHotkeyMain');
  await page.keyboard.press('Control+KeyK');
  await until(page, () => document.getElementById('zvsHotkeyMain').textContent === 'Shift+F5', null, 'the old hotkey back');
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((n) => n.textContent === 'Не удалось назначить горячую клавишу: занято'), null, 'the error toast');

  await page.click('.zvs-nav-btn[data-sec="window"]');
  await until(page, () => document.getElementById('uiZoomRange').value === '110', null, 'the zoom from the program');
  for (let i = 0; i < 2; i++) {
    await page.evaluate(() => {
      const r = document.getElementById('uiZoomRange');
      r.value = '100';
      r.dispatchEvent(new Event('input'));
      r.dispatchEvent(new Event('change'));
    });
  }
  // Both changes were handled inside the evaluate; once the first request's answer is in (recorded as a
  // setting change) nothing is pending that could still send a second one.
  await until(page, () => window.__zvFake.callsOf('log_usage').some((a) => a.event === 'setting_change' && a.payload === 'ui_zoom'),
    null, 'the zoom answered');
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('set_ui_zoom')), [{ zoom: 1 }]);

  await page.click('.zvs-nav-btn[data-sec="general"]');
  await page.selectOption('#languageSelect', 'en');
  await until(page, () => document.querySelector('.zvs-nav-btn[data-sec="theme"] span').textContent === 'Appearance', null, 'English navigation');
  assert.equal(await page.getAttribute('#zvsSearch', 'placeholder'), 'Search settings');
  assert.equal(await page.textContent('#zvsTitle'), 'General');
  // The guest's avatar letter follows the language both ways.
  assert.equal(await page.textContent('.zvs-avatar'), 'G');
  await page.selectOption('#languageSelect', 'ru');
  await until(page, () => document.querySelector('.zvs-nav-btn[data-sec="theme"] span').textContent === 'Оформление', null, 'Russian again');
  assert.equal(await page.textContent('.zvs-avatar'), 'Г');
  assert.deepEqual(page.zvErrors, []);
});

test('the sound-library pages follow the library mode and save through their commands', async () => {
  const page = await rig.open('/index.html', {
    commands: {
      ...COMMANDS,
      get_sfx_paths: { result: ['/home/u/Музыка/Lo-fi', '/home/u/Музыка/Score'] },
      remove_sfx_path: { result: ['/home/u/Музыка/Score'] },
      get_import_dir: { result: '/home/u/Music/Zelvo Studio/Добавленная музыка' },
      get_sfx_cloud_lib: { result: { enabled: true, count: 12 } },
      load_sfx_metadata: {
        result: { folders: [{ name: 'Трейлер', color: '#ff5fa2', icon: '' }], tags: [], folder_associations: { a: ['Трейлер'] }, tag_associations: {} },
      },
      save_sfx_metadata: { result: null },
    },
    storage: { last_seen_version: projectVersion },
  });
  await until(page, () => window.zvSettings && window.setAudioSection, null, 'the main page');
  await page.evaluate(() => {
    window.setAudioSection('music');
    window.sfxsOpen('sources');
  });
  await until(page, () => document.querySelectorAll('#zvsSourceList .zvs-list-item').length === 2, null, 'the music folders');
  assert.equal(await page.getAttribute('.zvs-nav-btn.zvs-active', 'data-mode'), 'music');
  // The library view asks for its folders too; the dialog's own question is the last one.
  assert.deepEqual((await page.evaluate(() => window.__zvFake.callsOf('get_sfx_paths'))).at(-1), { section: 'music' });
  assert.equal(await page.isVisible('#cloudLibToggle'), true);
  assert.equal(await page.textContent('.zvs-desc'), 'Папки с музыкой на диске (вместе с подпапками) и Библиотека Zelvo');

  // Removing asks first; Escape keeps the folder, the confirm button removes it.
  await page.click('#zvsSourceList .zvs-list-item:first-child [aria-label="Убрать"]');
  await until(page, () => document.querySelector('.zvs-confirm'), null, 'the confirmation');
  await page.keyboard.press('Escape');
  await until(page, () => !document.querySelector('.zvs-confirm'), null, 'the confirmation closed');
  assert.equal(await page.isHidden('#zvSettings'), false); // Escape answered the confirmation only
  await page.click('#zvsSourceList .zvs-list-item:first-child [aria-label="Убрать"]');
  await page.click('.zvs-confirm .zvs-btn-danger');
  await until(page, () => document.querySelectorAll('#zvsSourceList .zvs-list-item').length === 1, null, 'the folder removed');
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('remove_sfx_path')), [{ path: '/home/u/Музыка/Lo-fi', section: 'music' }]);

  await page.click('.zvs-nav-btn[data-sec="folders"][data-mode="music"]');
  await until(page, () => document.querySelectorAll('#zvs-folders-list .zvs-list-item').length === 1, null, 'the collections');
  await page.click('text=Новая подборка');
  await until(page, () => window.__zvFake.callsOf('save_sfx_metadata').length === 1, null, 'the save');
  const saved = await page.evaluate(() => window.__zvFake.callsOf('save_sfx_metadata')[0]);
  assert.equal(saved.section, 'music');
  assert.deepEqual(saved.data.folders.map((f) => f.name), ['Трейлер', 'Новая подборка']);
  assert.deepEqual(saved.data.folder_associations, { a: ['Трейлер'] });
  assert.deepEqual(page.zvErrors, []);
});
