// The account's parts of the pages against the fake command channel: the signed-in start (the
// account re-read, the dormant effect sync), the settings' profile and sign-out, the feedback
// form of the page "Помощь и данные", and the error toasts' "Сообщить".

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

const SIGNED_IN = {
  get_saved_email: { result: 'me@mail.ru' },
  get_nickname: { result: ' Nick ' },
  get_previews_path: { result: '' },
  get_disabled_effects: { result: [] },
  get_ui_flag: { result: true },
  show_at_mouse: { result: null },
  log_usage: { result: null },
  set_tray_lang: { result: null },
  is_vault_ready: { error: 'command is_vault_ready not found' },
  capture_window: { error: 'Снимок окна недоступен' },
  send_feedback: { result: null },
  logout: { result: null },
};

async function mainPage(commands = {}, storage = {}) {
  const page = await rig.open('/index.html', { commands: { ...SIGNED_IN, ...commands }, storage: { last_seen_version: projectVersion, ...storage } });
  await until(page, () => window.zvSettings && window.__zvFake.callsOf('show_at_mouse').length > 0, null, 'the start');
  return page;
}

// Lets every answer already given run its handlers (they are all queued before this task).
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
const toasts = (page) => page.evaluate(() => [...document.querySelectorAll('.zv-toast .zv-toast-text')].map((t) => t.textContent));
const calls = (page, name) => page.evaluate((n) => window.__zvFake.callsOf(n), name);

async function openSettingsPage(page, sec) {
  await page.click('#settingsBtn');
  await until(page, () => !document.getElementById('zvSettings').hidden, null, 'the settings dialog');
  await page.click(`.zvs-nav-btn[data-sec="${sec}"]`);
}

test('the signed-in start reads the account itself and shows the nickname', async () => {
  const page = await mainPage();
  await until(page, () => document.querySelector('#zv-account .zv-account-name')?.textContent === 'Nick', null, 'the nickname');
  assert.deepEqual(await calls(page, 'refresh_account'), []);
  assert.equal((await calls(page, 'get_nickname')).length, 1);
  assert.equal(await page.evaluate(() => document.body.classList.contains('zv-guest')), false);
  assert.deepEqual(page.zvErrors, []);
});

test('a failing get_saved_email starts as a guest for the reason "error"', async () => {
  const page = await mainPage({ get_saved_email: { error: 'boom' } });
  await until(page, () => window.__zvFake.callsOf('log_usage').some((a) => a.event === 'guest_open'), null, 'guest_open');
  assert.deepEqual((await calls(page, 'log_usage')).filter((a) => a.event === 'guest_open'), [{ event: 'guest_open', payload: 'error' }]);
  assert.deepEqual(await calls(page, 'show_at_mouse'), [{ center: true }]);
});

test('a dormant effect library is nothing to install; only a real failure says offline', async () => {
  const cases = [
    { name: 'no effect library in this build', commands: {}, last: 'is_vault_ready', offline: false, applied: 0 },
    { name: 'effects off', commands: { is_vault_ready: { result: false }, sync_effects: { error: 'effects off' } },
      last: 'sync_effects', offline: false, applied: 0 },
    { name: 'ready', commands: { is_vault_ready: { result: true }, apply_pending_changes: { result: 0 } },
      last: 'apply_pending_changes', offline: false, applied: 1 },
    { name: 'a failed sync', commands: { is_vault_ready: { result: false }, sync_effects: { error: 'Server error: 500' } },
      last: 'report_error', offline: true, applied: 0 },
  ];
  for (const c of cases) {
    const page = await mainPage(c.commands);
    await until(page, (name) => window.__zvFake.callsOf(name).length > 0, c.last, c.last);
    await settle(page);
    assert.equal((await toasts(page)).includes('Нет связи с сервером. Работаем оффлайн.'), c.offline, c.name);
    assert.equal((await calls(page, 'apply_pending_changes')).length, c.applied, c.name);
    const reports = await calls(page, 'report_error');
    assert.deepEqual(reports, c.offline ? [{ context: 'sync_effects:first_launch', message: 'Server error: 500' }] : [], c.name);
  }
});

test('settings profile: the account, its details, and "Выйти" back to guest mode', async () => {
  const page = await mainPage();
  await openSettingsPage(page, 'general');
  await until(page, () => document.querySelector('.zvs-profile-name').textContent === 'Nick', null, 'the profile');
  const profile = () => page.evaluate(() => ({
    name: document.querySelector('.zvs-profile-name').textContent,
    sub: document.querySelector('.zvs-profile-sub').textContent,
    open: !document.getElementById('zvsOpenAccount').hidden,
    account: !document.getElementById('zvsSignOut').closest('.zvs-group').hidden,
    details: !document.getElementById('zvsAccountDetails').hidden,
  }));
  assert.deepEqual(await profile(), { name: 'Nick', sub: 'me@mail.ru', open: true, account: true, details: false });
  await page.click('#zvsOpenAccount');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#zvsAccountDetails .zvs-path')].map((n) => n.textContent)),
    ['Nick', 'me@mail.ru']);

  await page.click('#zvsSignOut');
  await until(page, () => document.querySelector('.zvs-confirm h3')?.textContent === 'Выйти из аккаунта?', null, 'the question');
  await page.click('.zvs-confirm .zvs-btn-danger');
  await until(page, () => document.body.classList.contains('zv-guest'), null, 'guest mode');
  assert.equal((await calls(page, 'logout')).length, 1);
  assert.deepEqual(await profile(), {
    name: 'Гость', sub: 'Войдите — это бесплатно: откроются Библиотека Zelvo и подбор музыки нейросетью', open: false, account: false, details: false,
  });
  assert.equal(await page.textContent('#zv-account .zv-account-name'), 'Гость');
  assert.deepEqual(page.zvErrors, []);
});

test('feedback: the kind, Ctrl+Enter, what goes with it, the thanks and the failures', async () => {
  const page = await mainPage();
  await openSettingsPage(page, 'more');
  await page.click('.zvs-fb-kinds [data-kind="bug"]');
  await until(page, () => document.querySelector('.zvs-fb-attached').textContent.includes('me@mail.ru'), null, 'what goes with it');
  assert.equal(await page.textContent('.zvs-fb-attached'), `Приложится само: версия ${projectVersion} · Sound FX, настройки · Linux · me@mail.ru`);
  assert.equal(await page.getAttribute('#zvsFeedbackText', 'placeholder'), 'Что случилось и что вы делали перед этим?');
  assert.equal(await page.isHidden('.zvs-fb-shot'), true, 'no picture of the window on this system');
  await page.fill('#zvsFeedbackText', `  ${'Звук не играет '.repeat(7)}\nподробности`);
  await page.press('#zvsFeedbackText', 'Control+Enter');
  await until(page, () => document.querySelector('.zvs-fb-status')?.textContent === 'Спасибо! Сообщение отправлено', null, 'the thanks');
  const line = 'Звук не играет '.repeat(7);
  assert.deepEqual(await calls(page, 'send_feedback'), [{
    topic: `Ошибка: ${[...line].slice(0, 79).join('')}…`, message: `${line}\nподробности`.trim(), email: 'me@mail.ru', kind: 'bug',
    context: 'Sound FX, настройки', screenshot: null,
  }]);
  assert.equal(await page.inputValue('#zvsFeedbackText'), '');
  const usage = (await calls(page, 'log_usage')).filter((a) => a.event.startsWith('feedback_'));
  assert.deepEqual(usage, [{ event: 'feedback_open', payload: 'bug' }, { event: 'feedback_sent', payload: 'bug' }]);

  for (const [error, shown] of [['Нет связи с сервером. Проверьте интернет.', 'Нет связи с сервером. Проверьте интернет.'], ['', 'Не удалось отправить']]) {
    await page.evaluate((e) => window.__zvFake.respond('send_feedback', { error: e }), error);
    await page.fill('#zvsFeedbackText', 'ещё раз');
    await page.click('#zvsFeedbackSend');
    await until(page, (s) => document.querySelector('.zvs-fb-status')?.textContent === s, shown, shown);
    assert.equal(await page.inputValue('#zvsFeedbackText'), 'ещё раз', 'the text stays for another try');
  }
});

test('a picture of the window goes with the message unless it is switched off', async () => {
  const shot = 'data:image/jpeg;base64,/9j/4AAQ';
  const page = await mainPage({ capture_window: { result: shot } });
  await openSettingsPage(page, 'more');
  await page.click('.zvs-fb-kinds [data-kind="idea"]');
  await until(page, () => !document.querySelector('.zvs-fb-shot').hidden, null, 'the thumbnail');
  assert.equal(await page.getAttribute('.zvs-fb-thumb', 'src'), shot);
  await page.fill('#zvsFeedbackText', 'Добавьте тёмную тему');
  await page.click('#zvsFeedbackSend');
  await until(page, () => window.__zvFake.callsOf('send_feedback').length === 1, null, 'the first send');
  await page.uncheck('#zvsFeedbackShot');
  await page.fill('#zvsFeedbackText', 'И ещё одну');
  await page.click('#zvsFeedbackSend');
  await until(page, () => window.__zvFake.callsOf('send_feedback').length === 2, null, 'the second send');
  assert.deepEqual((await calls(page, 'send_feedback')).map((a) => [a.topic, a.screenshot]),
    [['Идея: Добавьте тёмную тему', shot], ['Идея: И ещё одну', null]]);
});

test('an error toast offers "Сообщить", which opens the form with the error', async () => {
  const page = await mainPage();
  await page.evaluate(() => window.showToast('error', 'Не удалось скачать звук'));
  const ours = page.locator('.zv-toast', { hasText: 'Не удалось скачать звук' });
  assert.equal(await ours.locator('.zv-toast-action').textContent(), 'Сообщить');
  await ours.locator('.zv-toast-action').click();
  await until(page, () => document.getElementById('zvsTitle')?.textContent === 'Помощь и данные'
    && !document.querySelector('.zvs-fb-form').hidden, null, 'the form');
  await until(page, () => document.querySelector('.zvs-fb-attached').textContent.includes('me@mail.ru'), null, 'what goes with it');
  assert.equal(await page.textContent('.zvs-fb-attached'),
    `Приложится само: «Не удалось скачать звук» · версия ${projectVersion} · Sound FX · Linux · me@mail.ru`);
  await page.fill('#zvsFeedbackText', 'Нажал на облако');
  await page.click('#zvsFeedbackSend');
  await until(page, () => window.__zvFake.callsOf('send_feedback').length === 1, null, 'the send');
  const [sent] = await calls(page, 'send_feedback');
  assert.deepEqual([sent.kind, sent.context, sent.topic], ['bug', 'Sound FX, ошибка: «Не удалось скачать звук»', 'Ошибка: Нажал на облако']);
  assert.deepEqual(page.zvErrors, []);
});

test('the account parts of the settings in English', async () => {
  const page = await mainPage({}, { app_lang: 'en' });
  await openSettingsPage(page, 'general');
  await until(page, () => document.querySelector('.zvs-profile-name').textContent === 'Nick', null, 'the profile');
  await page.click('#zvsOpenAccount');
  await page.click('.zvs-nav-btn[data-sec="more"]');
  await page.click('.zvs-fb-kinds [data-kind="idea"]');
  await until(page, () => document.querySelector('.zvs-fb-attached').textContent.includes('me@mail.ru'), null, 'what goes with it');
  const left = await page.evaluate(() => {
    const out = [];
    const walker = document.createTreeWalker(document.getElementById('zvSettings'), NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (/[А-Яа-яЁё]/.test(n.data) && !n.parentElement.closest('[data-no-i18n]') && n.parentElement.offsetParent !== null) out.push(n.data.trim());
    }
    return out;
  });
  assert.deepEqual(left, []);
  assert.equal(await page.getAttribute('#zvsFeedbackText', 'placeholder'), 'What is missing? What would you add or do differently?');
  assert.equal(await page.textContent('.zvs-fb-attached'), `Attached automatically: version ${projectVersion} · Sound FX, settings · Linux · me@mail.ru`);
});
