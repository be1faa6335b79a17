// The sign-in screen: one card that changes its mode (login, reg, code, forgot, reset), the
// browser sign-in, and guest mode. Texts the service sends are shown as text only.

import { MODES, BACK, MSG, COOLDOWN_S, checkFields, submitCall, serviceMessage, loginError, digitsOnly, resendLabel } from './auth-core.js';
import { invoke } from '../lib/zv-shell.js';
import { animate } from '../lib/frames.js';
import { zvUsage } from '../lib/usage.js';
import { icon, el } from '../lib/icons.js';
import { logoMark } from './logo.js';
import { format } from '../lib/i18n-core.js';
import { zvI18n } from '../lib/i18n.js';

const FIELD_SPEC = {
  nickname: { label: 'Ник', type: 'text', placeholder: 'latin_nick', autocomplete: 'username', icon: 'user' },
  email: { label: 'Почта', type: 'email', placeholder: 'you@mail.ru', autocomplete: 'email', icon: 'mail' },
  password: { label: 'Пароль', type: 'password', placeholder: 'Минимум 6 символов', autocomplete: 'current-password', icon: 'lock' },
  code: { label: 'Код из письма', type: 'text', placeholder: '000000', autocomplete: 'one-time-code', icon: 'mail' },
};

let root = null;
let card = null;
let mode = 'login';
let email = '';
let soft = false;
let busy = false;
let cooldownEnd = 0;
let resentUntil = 0;
let tick = null;
let particles = null;
let handlers = { signedIn: () => {}, guest: () => {} };

function t(text) {
  return zvI18n.t(text);
}

export function isAuthOpen() {
  return Boolean(root && !root.hidden);
}

function fieldValues() {
  const out = {};
  for (const input of card.querySelectorAll('input[name]')) out[input.name] = input.value;
  return out;
}

function showError(message, field) {
  const line = card.querySelector('.zv-auth-error');
  line.textContent = message ? t(message) : '';
  line.hidden = !message;
  for (const input of card.querySelectorAll('input[name]')) input.classList.toggle('zv-bad', input.name === field);
  if (field) card.querySelector(`input[name="${field}"]`)?.focus();
}

function setBusy(on) {
  busy = on;
  const btn = card.querySelector('.zv-auth-submit');
  btn.disabled = on;
  btn.classList.toggle('zv-busy', on);
}

function startCooldown(seconds) {
  cooldownEnd = Date.now() + seconds * 1000;
  updateResend();
  clearInterval(tick);
  tick = setInterval(updateResend, 1000);
}

function updateResend() {
  const btn = card?.querySelector('.zv-auth-resend');
  if (!btn) return;
  const left = Math.max(0, Math.ceil((cooldownEnd - Date.now()) / 1000));
  const justSent = Date.now() < resentUntil;
  btn.textContent = t(resendLabel(left, justSent));
  btn.disabled = left > 0 || busy;
  if (left === 0 && !justSent) {
    clearInterval(tick);
    tick = null;
  }
}

function field(name) {
  const spec = FIELD_SPEC[name];
  const input = el('input', {
    class: 'zv-input zv-auth-input',
    name,
    type: spec.type,
    placeholder: spec.placeholder,
    autocomplete: mode === 'reg' && name === 'password' ? 'new-password' : spec.autocomplete,
    spellcheck: 'false',
  });
  // First, so that a check made by the code field's own submit below stays marked.
  input.addEventListener('input', () => input.classList.remove('zv-bad'));
  if (name === 'code') {
    input.inputMode = 'numeric';
    input.maxLength = 6;
    input.classList.add('zv-auth-code');
    input.addEventListener('input', () => {
      const digits = digitsOnly(input.value);
      if (digits !== input.value) input.value = digits;
      if (digits.length === 6 && mode === 'code') submit();
    });
  }
  if (name === 'email' || name === 'nickname') input.dataset.noI18n = '';
  return el('label', { class: 'zv-field' }, el('span', { text: spec.label }),
    el('div', { class: 'zv-input-wrap' }, el('span', { class: 'zv-input-icon' }, icon(spec.icon, 16)), input));
}

function render(next, { keepEmail = true } = {}) {
  mode = next;
  const m = MODES[mode];
  const body = [];
  body.push(el('div', { class: 'zv-auth-head' },
    BACK[mode] ? el('button', { class: 'zv-icon-btn zv-auth-back', type: 'button', 'aria-label': 'Назад', onclick: () => render(BACK[mode]) }, icon('back', 18)) : null,
    el('div', {},
      el('h2', { class: 'zv-auth-title', text: m.title }),
      el('p', { class: 'zv-auth-sub', text: format(m.sub, { email }) }))));
  const form = el('form', { class: 'zv-auth-form', novalidate: true }, m.fields.map(field));
  form.append(
    el('p', { class: 'zv-auth-error', role: 'alert', hidden: true }),
    el('button', { class: 'zv-btn zv-btn-primary zv-auth-submit', type: 'submit', text: m.button }));
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    submit();
  });
  body.push(form);

  const links = el('div', { class: 'zv-auth-links' });
  if (mode === 'login') {
    links.append(
      el('button', { class: 'zv-btn-link zv-auth-forgot', type: 'button', text: 'Забыли пароль?', onclick: () => render('forgot') }),
      el('button', { class: 'zv-btn-link zv-auth-register', type: 'button', text: 'Создать аккаунт', onclick: () => render('reg') }));
  } else if (mode === 'reg') {
    links.append(el('span', { class: 'zv-auth-muted', text: 'Уже есть аккаунт?' }),
      el('button', { class: 'zv-btn-link', type: 'button', text: 'Войти', onclick: () => render('login') }));
  } else if (mode === 'code' || mode === 'reset') {
    links.append(el('button', { class: 'zv-btn-link zv-auth-resend', type: 'button', onclick: resend }));
  }
  body.push(links);

  if (mode === 'login') {
    body.push(el('div', { class: 'zv-auth-or' }, el('span', { text: 'или' })));
    body.push(el('button', { class: 'zv-btn zv-btn-ghost zv-auth-browser', type: 'button', onclick: browserLogin },
      icon('globe', 16), el('span', { text: 'Войти через браузер' })));
  }
  body.push(el('button', { class: 'zv-btn-link zv-auth-guest', type: 'button', text: soft ? 'Не сейчас' : 'Продолжить без входа', onclick: continueAsGuest }));

  card.replaceChildren(...body);
  card.dataset.mode = mode;
  if (keepEmail && email) {
    const input = card.querySelector('input[name="email"]');
    if (input) input.value = email;
  }
  updateResend();
  card.querySelector('input')?.focus();
}

async function call(cmd, args) {
  try {
    return { ok: true, value: await invoke(cmd, args) };
  } catch (error) {
    return { ok: false, error };
  }
}

async function submit() {
  if (busy) return;
  const values = fieldValues();
  const problem = checkFields(mode, values);
  if (problem) {
    showError(problem.message, problem.field);
    return;
  }
  showError('');
  if (values.email) email = values.email.trim();
  const [cmd, args] = submitCall(mode, values, email);
  setBusy(true);
  const reply = await call(cmd, args);
  setBusy(false);
  updateResend();

  if (mode === 'login') {
    if (reply.ok) return finish('password');
    const { message, field: f } = loginError(reply.error);
    return showError(message, f);
  }
  if (!reply.ok) return showError(MSG.network);
  const answer = serviceMessage(reply.value, mode);
  if (answer.message) {
    if (answer.wait) startCooldown(answer.wait);
    return showError(answer.message, answer.field);
  }
  if (mode === 'reg') {
    zvUsage('auth_register_start', '');
    render('code');
    startCooldown(COOLDOWN_S);
  } else if (mode === 'forgot') {
    zvUsage('auth_forgot', 'start');
    render('reset');
    startCooldown(COOLDOWN_S);
  } else if (mode === 'code' || mode === 'reset') {
    const done = mode;
    zvUsage(done === 'code' ? 'auth_register_done' : 'auth_forgot', done === 'code' ? '' : 'done');
    // Signs in at once with the password just chosen.
    const pass = done === 'reset' ? values.password : resendFields.password ?? '';
    render('login');
    card.querySelector('input[name="password"]').value = pass;
    setBusy(true);
    const login = await call('login_user', { email, pass });
    setBusy(false);
    if (login.ok) return finish(done === 'code' ? 'register' : 'reset');
    const { message, field: f } = loginError(login.error);
    showError(message, f);
  }
}

async function resend() {
  if (Date.now() < cooldownEnd || busy) return;
  const start = mode === 'code' ? 'reg' : 'forgot';
  const args = start === 'reg'
    ? { action: 'register_start', fields: { email, nickname: resendFields.nickname ?? '', password: resendFields.password ?? '' } }
    : { action: 'reset_start', fields: { email } };
  setBusy(true);
  const reply = await call('account_api', args);
  setBusy(false);
  if (!reply.ok) {
    updateResend();
    return showError(MSG.network);
  }
  const answer = serviceMessage(reply.value, start);
  if (answer.message) {
    if (answer.wait) startCooldown(answer.wait);
    else updateResend();
    return showError(answer.message, null);
  }
  resentUntil = Date.now() + 3000;
  startCooldown(COOLDOWN_S);
}

// What register_start needs again for a resend.
const resendFields = {};

async function browserLogin() {
  if (busy) return;
  showError('');
  const btn = card.querySelector('.zv-auth-browser');
  const label = btn.querySelector('span');
  setBusy(true);
  btn.classList.add('zv-waiting');
  label.textContent = t('Ждём подтверждения в браузере…');
  const cancel = el('button', { class: 'zv-btn-link zv-auth-browser-cancel', type: 'button', text: 'Отмена', onclick: () => invoke('browser_login_cancel').catch(() => {}) });
  btn.after(cancel);
  const reply = await call('browser_login');
  cancel.remove();
  btn.classList.remove('zv-waiting');
  label.textContent = t('Войти через браузер');
  setBusy(false);
  if (reply.ok) {
    const saved = await call('get_saved_email');
    if (saved.ok && saved.value) email = String(saved.value);
    return finish('browser');
  }
  const text = typeof reply.error === 'string' ? reply.error : '';
  if (text === 'cancel') return;
  if (text === 'timeout') return showError(MSG.browserTimeout);
  const bar = text.indexOf('|');
  if (bar > 0) return showError(text.slice(bar + 1).trim() || MSG.other);
  return showError(MSG.loginNetwork);
}

function finish(way) {
  zvUsage('auth_login', way);
  close();
  handlers.signedIn({ email, way });
}

function continueAsGuest() {
  const wasSoft = soft;
  close();
  if (!wasSoft) handlers.guest();
}

const PARTICLES_REST_MS = 8000;

// The slowly rising dots behind the sign-in card, drawn at a modest rate: the canvas covers the
// window, and each frame is painted in software on most machines.
function startParticles(canvas) {
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  const reduced = window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
  const dots = Array.from({ length: 70 }, () => ({
    x: Math.random(), y: Math.random(), r: 0.6 + Math.random() * 1.8,
    vx: (Math.random() - 0.5) * 0.00012, vy: -0.00005 - Math.random() * 0.00016, a: 0.15 + Math.random() * 0.5,
  }));
  let rgb = '';
  let rgbAt = -Infinity;
  const draw = (now, elapsed) => {
    const dt = Math.min(64, elapsed);
    const w = Math.round(canvas.clientWidth * devicePixelRatio);
    const h = Math.round(canvas.clientHeight * devicePixelRatio);
    // Setting the size reallocates the canvas: only when it changed.
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    ctx.clearRect(0, 0, w, h);
    if (now - rgbAt > 1000) {
      rgb = getComputedStyle(document.documentElement).getPropertyValue('--sp-accent-rgb').trim() || '187 134 252';
      rgbAt = now;
    }
    for (const d of dots) {
      if (!reduced) {
        d.x = (d.x + d.vx * dt + 1) % 1;
        d.y = (d.y + d.vy * dt + 1) % 1;
      }
      ctx.beginPath();
      ctx.fillStyle = `rgb(${rgb} / ${d.a})`;
      ctx.arc(d.x * w, d.y * h, d.r * devicePixelRatio, 0, Math.PI * 2);
      ctx.fill();
    }
  };
  // Without motion the dots stand still; a slow redraw keeps them sharp after a resize. The dots
  // also rest once nobody has touched the window for a while, and move again on the next input:
  // a screen left open all day costs nothing.
  // A blinking caret repaints as much as the dots do, so at rest the field gives up the focus too;
  // the next key hands it back before the key's text arrives.
  let stop = null;
  let rest = 0;
  let resting = null;
  const wake = (e) => {
    stop ??= animate(draw, { fps: reduced ? 2 : 20 });
    if (resting && e?.type === 'keydown' && resting.isConnected && document.activeElement === document.body) resting.focus();
    resting = null;
    clearTimeout(rest);
    rest = setTimeout(() => {
      stop?.();
      stop = null;
      const field = document.activeElement;
      if (field?.matches?.('.zv-auth-card input') && !field.value) {
        resting = field;
        field.blur();
      }
    }, PARTICLES_REST_MS);
  };
  const inputs = ['pointermove', 'pointerdown', 'keydown', 'wheel'];
  for (const name of inputs) window.addEventListener(name, wake, { passive: true });
  wake();
  return () => {
    for (const name of inputs) window.removeEventListener(name, wake);
    clearTimeout(rest);
    stop?.();
    stop = null;
  };
}

function build() {
  card = el('div', { class: 'zv-auth-card' });
  const canvas = el('canvas', { class: 'zv-auth-particles', 'aria-hidden': 'true' });
  root = el('div', { id: 'zv-auth', class: 'zv-auth', hidden: true },
    canvas,
    el('div', { class: 'zv-auth-glow', 'aria-hidden': 'true' }),
    el('div', { class: 'zv-auth-inner' },
      el('div', { class: 'zv-auth-brand' }, logoMark(56),
        el('div', {}, el('div', { class: 'zv-auth-name' }, el('span', { text: 'Zelvo' }), el('b', { text: ' Studio' })),
          el('p', { class: 'zv-auth-tagline', text: 'Звуки и музыка для монтажа' }))),
      card));
  root.canvas = canvas;
  document.body.appendChild(root);
  card.addEventListener('input', (e) => {
    if (e.target.name === 'nickname' || e.target.name === 'password') resendFields[e.target.name] = e.target.value;
  });
  root.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && soft) continueAsGuest();
  });
}

// Opens the screen. `soft`: asked for by a feature; it closes again without signing in.
export function openAuth({ soft: isSoft = false, mode: startMode = 'login', email: knownEmail = '' } = {}) {
  if (!root) build();
  soft = isSoft;
  if (knownEmail) email = knownEmail;
  root.hidden = false;
  document.body.classList.add('zv-auth-open');
  particles?.();
  particles = startParticles(root.canvas);
  render(startMode);
}

export function close() {
  if (!root || root.hidden) return;
  root.hidden = true;
  document.body.classList.remove('zv-auth-open');
  particles?.();
  particles = null;
  clearInterval(tick);
  tick = null;
  window.dispatchEvent(new CustomEvent('zv-auth-closed'));
}

export function initAuth(h) {
  handlers = { ...handlers, ...h };
  // The settings dialog, a module of its own, opens the screen through window.zvNeedLogin.
  window.zvNeedLogin = () => openAuth({ soft: true });
}
