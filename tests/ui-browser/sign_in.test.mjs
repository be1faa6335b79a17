import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startRig, until } from './rig.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

// A first start as a guest (no account stored) shows the sign-in screen.
async function signIn(commands = {}) {
  const page = await rig.open('/index.html', { commands: { get_saved_email: { result: null }, ...commands } });
  await until(page, () => document.querySelector('#zv-auth:not([hidden]) .zv-auth-card[data-mode="login"]'), null, 'the sign-in screen');
  return page;
}

const card = (page) => page.evaluate(() => {
  const c = document.querySelector('.zv-auth-card');
  const err = c.querySelector('.zv-auth-error');
  return {
    mode: c.dataset.mode,
    title: c.querySelector('.zv-auth-title').textContent,
    sub: c.querySelector('.zv-auth-sub').textContent,
    button: c.querySelector('.zv-auth-submit').textContent,
    fields: [...c.querySelectorAll('input[name]')].map((i) => i.name),
    error: err.hidden ? null : err.textContent,
    bad: [...c.querySelectorAll('input.zv-bad')].map((i) => i.name),
  };
});

async function fill(page, values) {
  for (const [name, value] of Object.entries(values)) await page.fill(`.zv-auth-card input[name="${name}"]`, value);
}
const submit = (page) => page.click('.zv-auth-card .zv-auth-submit');

test('card modes and their transitions', async () => {
  const page = await signIn();
  assert.deepEqual(await card(page), { mode: 'login', title: 'Вход в Zelvo', sub: 'Тот же аккаунт, что и на сайте Zelvo', button: 'Войти', fields: ['email', 'password'], error: null, bad: [] });
  await page.click('.zv-auth-forgot');
  assert.deepEqual(await card(page), { mode: 'forgot', title: 'Восстановление пароля', sub: 'Пришлём код на почту вашего аккаунта', button: 'Получить код', fields: ['email'], error: null, bad: [] });
  await page.click('.zv-auth-back');
  await page.click('.zv-auth-register');
  assert.deepEqual(await card(page), { mode: 'reg', title: 'Создать аккаунт', sub: 'Ник, почта и пароль — и код придёт на почту', button: 'Получить код', fields: ['nickname', 'email', 'password'], error: null, bad: [] });
  await page.click('.zv-auth-back');
  assert.equal((await card(page)).mode, 'login');
  // Guest mode works: the screen closes and the main page stays.
  await page.click('.zv-auth-guest');
  assert.equal(await page.$('#zv-auth:not([hidden])'), null);
  assert.equal(await page.evaluate(() => document.body.classList.contains('zv-guest')), true);
});

test('field checks before sending', async () => {
  const page = await signIn();
  const cases = [
    ['login', {}, 'Введите почту и пароль', ['email']],
    ['login', { email: 'me@mail', password: 'secret1' }, 'В почте ошибка — проверьте адрес', ['email']],
    ['reg', { nickname: 'ab', email: 'me@mail.ru', password: 'secret1' }, 'Ник — от 3 до 15 символов: латинские буквы, цифры и _', ['nickname']],
    ['reg', { nickname: 'Ник_кириллица', email: 'me@mail.ru', password: 'secret1' }, 'Ник — от 3 до 15 символов: латинские буквы, цифры и _', ['nickname']],
    ['reg', { nickname: 'good_nick', email: 'nope', password: 'secret1' }, 'В почте ошибка — проверьте адрес', ['email']],
    ['reg', { nickname: 'good_nick', email: 'me@mail.ru', password: '12345' }, 'Пароль — минимум 6 символов', ['password']],
    ['forgot', { email: 'x@' }, 'В почте ошибка — проверьте адрес', ['email']],
  ];
  for (const [mode, values, message, bad] of cases) {
    await page.evaluate(() => document.querySelector('.zv-auth-back')?.click());
    if (mode === 'reg') await page.click('.zv-auth-register');
    if (mode === 'forgot') await page.click('.zv-auth-forgot');
    await fill(page, { ...Object.fromEntries((await card(page)).fields.map((f) => [f, ''])), ...values });
    await submit(page);
    const c = await card(page);
    assert.deepEqual([c.mode, c.error, c.bad], [mode, message, bad], JSON.stringify(values));
  }
  assert.deepEqual(await page.evaluate(() => window.__zvFake.calls.filter((c) => c.cmd === 'login_user' || c.cmd === 'account_api')), []);
});

test('offline: a failed sign-in shows the network message; service codes map to their texts', async () => {
  const page = await signIn({
    account_api: { result: { ok: false, code: 'taken' } },
  });
  await fill(page, { email: 'me@mail.ru', password: 'secret1' });
  await submit(page);
  await until(page, () => !document.querySelector('.zv-auth-error').hidden, null, 'the error');
  assert.equal((await card(page)).error, 'Нет связи с сервером. Проверьте интернет и попробуйте снова.');
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('login_user')), [{ email: 'me@mail.ru', pass: 'secret1' }]);

  // "code|message" from login_user: the message, and the field it speaks of.
  await page.evaluate(() => window.__zvFake.respond('login_user', { error: 'bad_pass|Неверный пароль' }));
  await submit(page);
  await until(page, () => document.querySelector('.zv-auth-error').textContent === 'Неверный пароль', null, 'the service message');
  assert.deepEqual((await card(page)).bad, ['password']);

  await page.click('.zv-auth-register');
  await fill(page, { nickname: 'editor_1', email: 'me@mail.ru', password: 'secret1' });
  await submit(page);
  await until(page, () => !document.querySelector('.zv-auth-error').hidden, null, 'the taken message');
  assert.deepEqual([(await card(page)).error, (await card(page)).bad], ['Эта почта уже зарегистрирована. Войдите или восстановите пароль', ['email']]);
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('account_api')),
    [{ action: 'register_start', fields: { email: 'me@mail.ru', nickname: 'editor_1', password: 'secret1' } }]);
});

test('registration goes to the code, which keeps digits only and sends itself at the sixth', async () => {
  const page = await signIn({
    account_api: { result: { ok: true } },
    login_user: { result: null },
  });
  await page.click('.zv-auth-register');
  await fill(page, { nickname: 'editor_1', email: 'me@mail.ru', password: 'secret1' });
  await submit(page);
  await until(page, () => document.querySelector('.zv-auth-card').dataset.mode === 'code', null, 'code mode');
  const c = await card(page);
  assert.deepEqual([c.title, c.sub, c.button], ['Подтвердите почту', 'Отправили код на me@mail.ru', 'Создать аккаунт']);
  assert.match(await page.textContent('.zv-auth-resend'), /^Отправить код ещё раз через (60|59) с$/);
  assert.equal(await page.isDisabled('.zv-auth-resend'), true);

  await page.evaluate(() => window.__zvFake.respond('account_api', { result: { ok: false, code: 'bad_code', left: 2 } }));
  await page.type('.zv-auth-card input[name="code"]', '12a3-45');
  assert.equal(await page.inputValue('.zv-auth-card input[name="code"]'), '12345');
  await page.type('.zv-auth-card input[name="code"]', '6');
  await until(page, () => document.querySelector('.zv-auth-error').textContent.startsWith('Неверный'), null, 'the bad code message');
  assert.deepEqual([(await card(page)).error, (await card(page)).bad], ['Неверный код. Осталось попыток: 2', ['code']]);

  await page.evaluate(() => window.__zvFake.respond('account_api', { result: { ok: true } }));
  await submit(page);
  // Confirmed: signs in at once and runs the account start.
  await until(page, () => document.getElementById('zv-auth').hidden, null, 'the screen closed');
  const calls = await page.evaluate(() => ({
    api: window.__zvFake.callsOf('account_api').map((a) => a.action),
    login: window.__zvFake.callsOf('login_user'),
    usage: window.__zvFake.callsOf('log_usage').map((a) => a.event).filter((e) => e.startsWith('auth_')),
    guest: document.body.classList.contains('zv-guest'),
  }));
  assert.deepEqual(calls, {
    api: ['register_start', 'register_confirm', 'register_confirm'],
    login: [{ email: 'me@mail.ru', pass: 'secret1' }],
    usage: ['auth_register_start', 'auth_register_done', 'auth_login'],
    guest: false,
  });
});

test('the sign-in screen is translated to English', async () => {
  const page = await rig.open('/index.html', { storage: { app_lang: 'en' }, commands: { get_saved_email: { result: null } } });
  await until(page, () => document.querySelector('#zv-auth:not([hidden]) .zv-auth-card'), null, 'the sign-in screen');
  await until(page, () => document.querySelector('.zv-auth-title').textContent === 'Sign in to Zelvo', null, 'English');
  await page.click('.zv-auth-submit');
  await until(page, () => document.querySelector('.zv-auth-error').textContent === 'Enter your e-mail and password', null, 'the English check message');
  assert.deepEqual(page.zvErrors, []);
});

test('browser sign-in: timeout and service messages shown, cancel silent, success signs in', async () => {
  const page = await signIn({ browser_login: { error: 'timeout' } });
  await page.click('.zv-auth-browser');
  await until(page, () => !document.querySelector('.zv-auth-error').hidden, null, 'the timeout message');
  assert.equal((await card(page)).error, 'Вход в браузере не подтвердили. Нажмите кнопку ещё раз');
  await page.evaluate(() => window.__zvFake.respond('browser_login', { error: 'cancel' }));
  await page.click('.zv-auth-browser');
  await until(page, () => !document.querySelector('.zv-auth-submit').disabled, null, 'the call ended');
  assert.equal((await card(page)).error, null);
  await page.evaluate(() => {
    window.__zvFake.respond('browser_login', { result: null });
    window.__zvFake.respond('get_saved_email', { result: 'me@mail.ru' });
  });
  await page.click('.zv-auth-browser');
  await until(page, () => document.getElementById('zv-auth').hidden, null, 'signed in');
  assert.equal(await page.textContent('#zv-account .zv-account-name'), 'me@mail.ru');
  const usage = await page.evaluate(() => window.__zvFake.callsOf('log_usage').filter((a) => a.event === 'auth_login'));
  assert.deepEqual(usage, [{ event: 'auth_login', payload: 'browser' }]);
});

test('the dots behind the card: a capped rate, at rest without input, still while hidden', async () => {
  const page = await signIn();
  await page.evaluate(() => {
    window.__frames = 0;
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function counted(...a) {
      if (this.canvas.classList.contains('zv-auth-particles')) window.__frames += 1;
      return clear.apply(this, a);
    };
    let hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    window.__setHidden = (h) => {
      hidden = h;
      document.dispatchEvent(new Event('visibilitychange'));
    };
  });
  const frames = () => page.evaluate(() => window.__frames);
  const during = async (ms) => {
    const a = await frames();
    await page.waitForTimeout(ms);
    return (await frames()) - a;
  };
  await page.mouse.move(100, 100);
  const moving = await during(1000);
  assert.ok(moving >= 5 && moving <= 22, `frames in a second of input: ${moving}`);
  // Eight seconds after the last input the dots rest, and the empty field gives up the focus; the
  // next key brings both back and lands in the field.
  assert.equal(await page.evaluate(() => document.activeElement?.name), 'email');
  await page.waitForTimeout(8000);
  assert.equal(await during(1000), 0);
  assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
  await page.keyboard.type('a@b');
  assert.equal(await page.inputValue('.zv-auth-card input[name="email"]'), 'a@b');
  assert.ok((await during(600)) > 0, 'moving again after input');
  await page.evaluate(() => window.__setHidden(true));
  await page.waitForTimeout(100);
  assert.equal(await during(800), 0);
  await page.evaluate(() => window.__setHidden(false));
  assert.ok((await during(600)) > 0, 'moving again when shown');
  assert.deepEqual(page.zvErrors, []);
});
