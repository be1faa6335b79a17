// The sign-in card without the DOM: modes, field checks, and the service's answers in words.

export const MODES = Object.freeze({
  login: { title: 'Вход в Zelvo', sub: 'Тот же аккаунт, что и на сайте Zelvo', button: 'Войти', fields: ['email', 'password'] },
  reg: { title: 'Создать аккаунт', sub: 'Ник, почта и пароль — и код придёт на почту', button: 'Получить код', fields: ['nickname', 'email', 'password'] },
  code: { title: 'Подтвердите почту', sub: 'Отправили код на {email}', button: 'Создать аккаунт', fields: ['code'] },
  forgot: { title: 'Восстановление пароля', sub: 'Пришлём код на почту вашего аккаунта', button: 'Получить код', fields: ['email'] },
  reset: { title: 'Новый пароль', sub: 'Отправили код на {email}', button: 'Сохранить и войти', fields: ['code', 'password'] },
});

// Where the back link of a mode leads.
export const BACK = Object.freeze({ reg: 'login', forgot: 'login', code: 'reg', reset: 'forgot' });

export const MSG = Object.freeze({
  nickname: 'Ник — от 3 до 15 символов: латинские буквы, цифры и _',
  email: 'В почте ошибка — проверьте адрес',
  code: 'Введите 6 цифр из письма',
  password: 'Пароль — минимум 6 символов',
  loginEmpty: 'Введите почту и пароль',
  network: 'Нет связи с сайтом Zelvo. Проверьте интернет и попробуйте снова.',
  loginNetwork: 'Нет связи с сервером. Проверьте интернет и попробуйте снова.',
  other: 'Что-то пошло не так на сайте. Попробуйте ещё раз',
  browserTimeout: 'Вход в браузере не подтвердили. Нажмите кнопку ещё раз',
});

export const COOLDOWN_S = 60;

const NICK = /^[A-Za-z0-9_]{3,15}$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/;

export function digitsOnly(text) {
  return String(text ?? '').replace(/\D/g, '').slice(0, 6);
}

// The first problem with the fields of a mode: {field, message} or null.
export function checkFields(mode, f) {
  const v = (k) => String(f[k] ?? '').trim();
  if (mode === 'login') {
    if (!v('email') || !String(f.password ?? '')) return { field: !v('email') ? 'email' : 'password', message: MSG.loginEmpty };
    if (!EMAIL.test(v('email'))) return { field: 'email', message: MSG.email };
    return null;
  }
  if (mode === 'reg') {
    if (!NICK.test(v('nickname'))) return { field: 'nickname', message: MSG.nickname };
    if (!EMAIL.test(v('email'))) return { field: 'email', message: MSG.email };
    if (String(f.password ?? '').length < 6) return { field: 'password', message: MSG.password };
    return null;
  }
  if (mode === 'forgot') return EMAIL.test(v('email')) ? null : { field: 'email', message: MSG.email };
  if (mode === 'code') return /^\d{6}$/.test(v('code')) ? null : { field: 'code', message: MSG.code };
  if (mode === 'reset') {
    if (!/^\d{6}$/.test(v('code'))) return { field: 'code', message: MSG.code };
    if (String(f.password ?? '').length < 6) return { field: 'password', message: MSG.password };
    return null;
  }
  return null;
}

// The command call a mode submits: [command, args].
export function submitCall(mode, f, email) {
  const e = String(f.email ?? email ?? '').trim();
  switch (mode) {
    case 'login':
      return ['login_user', { email: e, pass: String(f.password ?? '') }];
    case 'reg':
      return ['account_api', { action: 'register_start', fields: { email: e, nickname: String(f.nickname).trim(), password: String(f.password) } }];
    case 'code':
      return ['account_api', { action: 'register_confirm', fields: { email: String(email ?? ''), code: digitsOnly(f.code) } }];
    case 'forgot':
      return ['account_api', { action: 'reset_start', fields: { email: e } }];
    case 'reset':
      return ['account_api', { action: 'reset_confirm', fields: { email: String(email ?? ''), code: digitsOnly(f.code), password: String(f.password) } }];
    default:
      return null;
  }
}

// A service answer {ok, code, left, wait} in words: {message, field, wait} (message null when ok).
export function serviceMessage(answer, mode) {
  if (answer && answer.ok) return { message: null, field: null, wait: 0 };
  const code = answer?.code;
  const emailField = mode === 'code' || mode === 'reset' ? null : 'email';
  switch (code) {
    case 'taken':
      return { message: 'Эта почта уже зарегистрирована. Войдите или восстановите пароль', field: emailField, wait: 0 };
    case 'no_user':
      return { message: 'Аккаунта с этой почтой нет. Проверьте адрес или создайте аккаунт', field: emailField, wait: 0 };
    case 'expired':
      return { message: 'Код устарел — отправьте новый', field: 'code', wait: 0 };
    case 'too_many':
      return { message: 'Слишком много попыток подряд. Попробуйте через час', field: null, wait: 0 };
    case 'mail':
      return { message: 'Не получилось отправить письмо. Попробуйте чуть позже', field: null, wait: 0 };
    case 'bad_code':
      return { message: `Неверный код. Осталось попыток: ${Number.isFinite(answer.left) ? answer.left : 0}`, field: 'code', wait: 0 };
    case 'wait': {
      const wait = Number.isFinite(answer.wait) && answer.wait > 0 ? Math.ceil(answer.wait) : COOLDOWN_S;
      return { message: `Новый код можно отправить через ${wait} с`, field: null, wait };
    }
    default:
      return { message: MSG.other, field: null, wait: 0 };
  }
}

// A login_user failure: "code|message" shows the message and marks the field it speaks of.
export function loginError(error) {
  const text = typeof error === 'string' ? error : '';
  const bar = text.indexOf('|');
  if (bar <= 0) return { message: MSG.loginNetwork, field: null };
  const message = text.slice(bar + 1).trim() || MSG.other;
  const low = message.toLowerCase();
  if (low.includes('парол')) return { message, field: 'password' };
  if (low.includes('почт') || low.includes('аккаунт') || low.includes('e-mail') || low.includes('email')) return { message, field: 'email' };
  return { message, field: null };
}

// The resend button's text for the seconds left of the cooldown.
export function resendLabel(left, justSent) {
  if (justSent) return 'Отправили новый код';
  return left > 0 ? `Отправить код ещё раз через ${left} с` : 'Отправить код ещё раз';
}
