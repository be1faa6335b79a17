import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkFields, submitCall, serviceMessage, loginError, digitsOnly, resendLabel, MSG } from '../../ui/main/auth-core.js';
import { clickAction, resolveView, readDrop, dropTarget, SECTIONS, badgeKey } from '../../ui/main/sections-core.js';
import { newMessages, messageTime, linkParts } from '../../ui/main/inbox-core.js';

test('sign-in field checks', () => {
  const cases = [
    ['login', { email: '', password: '' }, MSG.loginEmpty],
    ['login', { email: 'a@b.ru', password: 'x' }, null],
    ['reg', { nickname: 'abc', email: 'a@b.ru', password: '123456' }, null],
    ['reg', { nickname: 'a'.repeat(16), email: 'a@b.ru', password: '123456' }, MSG.nickname],
    ['reg', { nickname: 'a-b', email: 'a@b.ru', password: '123456' }, MSG.nickname],
    ['reg', { nickname: 'abc', email: 'a b@c.ru', password: '123456' }, MSG.email],
    ['reg', { nickname: 'abc', email: 'a@b.ru', password: '12345' }, MSG.password],
    ['code', { code: '12345' }, MSG.code],
    ['code', { code: '123456' }, null],
    ['reset', { code: '123456', password: '12' }, MSG.password],
    ['forgot', { email: 'a@b' }, MSG.email],
  ];
  for (const [mode, fields, message] of cases) {
    assert.equal(checkFields(mode, fields)?.message ?? null, message, `${mode} ${JSON.stringify(fields)}`);
  }
  assert.equal(digitsOnly('1a2 3-4567'), '123456');
});

test('submit calls of each mode', () => {
  assert.deepEqual(submitCall('login', { email: ' a@b.ru ', password: 'p' }), ['login_user', { email: 'a@b.ru', pass: 'p' }]);
  assert.deepEqual(submitCall('code', { code: '12-34-56' }, 'a@b.ru'), ['account_api', { action: 'register_confirm', fields: { email: 'a@b.ru', code: '123456' } }]);
  assert.deepEqual(submitCall('reset', { code: '123456', password: 'newpass' }, 'a@b.ru'),
    ['account_api', { action: 'reset_confirm', fields: { email: 'a@b.ru', code: '123456', password: 'newpass' } }]);
  assert.deepEqual(submitCall('forgot', { email: 'a@b.ru' }), ['account_api', { action: 'reset_start', fields: { email: 'a@b.ru' } }]);
});

test('service answers and login errors in words', () => {
  assert.equal(serviceMessage({ ok: true }).message, null);
  assert.equal(serviceMessage({ ok: false, code: 'bad_code', left: 3 }).message, 'Неверный код. Осталось попыток: 3');
  assert.deepEqual(serviceMessage({ ok: false, code: 'wait', wait: 42 }), { message: 'Новый код можно отправить через 42 с', field: null, wait: 42 });
  assert.equal(serviceMessage({ ok: false, code: 'no_user' }, 'forgot').field, 'email');
  assert.equal(serviceMessage({ ok: false, code: 'weird' }).message, MSG.other);
  assert.deepEqual(loginError('x|Неверный пароль'), { message: 'Неверный пароль', field: 'password' });
  assert.deepEqual(loginError('x|Аккаунт не найден'), { message: 'Аккаунт не найден', field: 'email' });
  assert.deepEqual(loginError('command login_user not found'), { message: MSG.loginNetwork, field: null });
  assert.equal(resendLabel(12, false), 'Отправить код ещё раз через 12 с');
  assert.equal(resendLabel(0, false), 'Отправить код ещё раз');
  assert.equal(resendLabel(57, true), 'Отправили новый код');
});

test('navigation decisions', () => {
  const state = { active: 'sfx' };
  assert.deepEqual(clickAction(state, 'sfx'), { type: 'none' });
  assert.deepEqual(clickAction(state, 'music'), { type: 'audio', mode: 'music' });
  assert.deepEqual(clickAction(state, 'fonts'), { type: 'open', tab: 'fonts' });
  assert.deepEqual(clickAction({ active: 'fonts' }, 'fonts'), { type: 'none' });
  assert.deepEqual(clickAction(state, 'presets'), { type: 'view', view: 'presets' });
  assert.equal(resolveView('presets', () => true), 'sfx');
  assert.equal(resolveView('store', () => false), 'store');
  assert.equal(SECTIONS.length, 14);
  assert.equal(badgeKey(SECTIONS.find((s) => s.tab === 'linkdl')), 'linkdl_new_seen');
});

test('drops: payloads read, routed to a section that takes them', () => {
  assert.deepEqual(readDrop('{"kind":"drop","paths":["/a",3]}'), { kind: 'drop', paths: ['/a'] });
  assert.equal(readDrop('{bad'), null);
  assert.equal(readDrop({ kind: 'other' }), null);
  assert.equal(dropTarget('cutout'), 'cutout');
  assert.equal(dropTarget('footage'), 'footage');
  assert.equal(dropTarget('fonts'), 'sfx');
  assert.equal(dropTarget(null), 'sfx');
});

test('service messages: queue without repeats, cut text, times, vendor links only', () => {
  const known = new Set();
  const first = newMessages([{ id: 1, text: 'x'.repeat(2500), at: 0 }, { id: 2, text: 'b' }, { text: 'no id' }], known);
  assert.deepEqual(first.map((m) => [m.id, m.text.length]), [[1, 2000], [2, 1]]);
  assert.deepEqual(newMessages([{ id: 2, text: 'b' }, { id: 3, text: 'c' }], known).map((m) => m.id), [3]);
  // Only a non-zero numeric id and a text with something in it make a message.
  const kept = newMessages([{ id: '4', text: 'string id' }, { id: 0, text: 'zero' }, { id: 5, text: '  \n' }, { id: 6 },
    { id: -7, text: 'negative' }, { id: 8.5, text: 'odd' }], new Set());
  assert.deepEqual(kept.map((m) => m.id), [-7, 8.5]);
  assert.deepEqual(newMessages({ ok: true, items: [{ id: 9, text: 'x' }] }, new Set()), []);
  const now = new Date(2026, 11, 19, 15, 0);
  assert.equal(messageTime(new Date(2026, 11, 19, 9, 5).toISOString(), now), '09:05');
  assert.equal(messageTime(new Date(2026, 10, 2, 9, 5).toISOString(), now), '2 ноя');
  assert.deepEqual(linkParts('См. https://zelvo.studio/news. И https://evil.example/x, https://a.zelvo.studio'), [
    { text: 'См. ' }, { text: 'https://zelvo.studio/news', url: 'https://zelvo.studio/news' },
    { text: '. И https://evil.example/x, ' }, { text: 'https://a.zelvo.studio', url: 'https://a.zelvo.studio' },
  ]);
});
