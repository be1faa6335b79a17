// The feedback form of the page "Помощь и данные": a kind, the message, a picture of the window
// when one can be taken, what goes with the message, and "Отправить" (also Ctrl or ⌘ + Enter).

import { h, button } from '../dom.js';
import { invoke, usage, t, version } from '../services.js';
import { FEEDBACK_KINDS, kindInfo, feedbackTopic, feedbackPlace, feedbackContext, attachedParts, sendFailure } from '../logic/feedback.js';

export function feedbackForm() {
  const state = { kind: 'idea', error: '', fromSettings: true, mode: 'sfx', email: '', version: '', screenshot: null, sending: false };

  const chips = FEEDBACK_KINDS.map((k) => h('button', {
    type: 'button', class: 'zvs-chip', role: 'radio', dataset: { kind: k.kind }, onclick: () => open({ kind: k.kind, fromSettings: true }),
  }, k.label));
  // The translator leaves text fields alone, so the placeholder is put in the page's language here.
  const text = h('textarea', { class: 'zv-input zvs-fb-text', id: 'zvsFeedbackText', rows: 5 });
  const shotImage = h('img', { class: 'zvs-fb-thumb', alt: '' });
  const shotOn = h('input', { type: 'checkbox', id: 'zvsFeedbackShot', checked: true });
  const shot = h('label', { class: 'zvs-fb-shot', hidden: true }, shotImage, shotOn, h('span', { text: 'Снимок окна' }));
  const attached = h('div', { class: 'zvs-fb-attached' });
  const status = h('p', { class: 'zvs-fb-status', role: 'status', hidden: true });
  const send = button('Отправить', () => submit(), 'primary', { id: 'zvsFeedbackSend' });
  const form = h('div', { class: 'zvs-fb-form', hidden: true }, text, shot, attached, h('div', { class: 'zvs-fb-actions' }, status, send));
  const node = h('div', { class: 'zvs-fb', id: 'zvsFeedback' }, h('div', { class: 'zvs-chips zvs-fb-kinds', role: 'radiogroup' }, chips), form);

  text.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      submit();
    }
  });

  function showStatus(message, kind) {
    status.textContent = message;
    status.dataset.kind = kind;
    status.hidden = !message;
  }

  function drawKind() {
    for (const c of chips) {
      const on = c.dataset.kind === state.kind;
      c.classList.toggle('zvs-on', on);
      c.setAttribute('aria-checked', String(on));
    }
    const prompt = kindInfo(state.kind).prompt;
    text.placeholder = prompt ? t(prompt) : '';
  }

  // The error and the e-mail are shown as they are; the rest is the page's own text.
  function drawAttached() {
    const parts = attachedParts({ error: state.error, version: state.version, place: feedbackPlace(state), email: state.email });
    attached.replaceChildren(h('span', { text: 'Приложится само:' }), ...parts.flatMap((p, i) => [
      i ? h('span', { 'data-no-i18n': '', text: ' · ' }) : h('span', { 'data-no-i18n': '', text: ' ' }),
      h('span', { 'data-no-i18n': p.user ? '' : null, text: p.text }),
    ]));
  }

  // kind, error (the text of the error it was opened from), fromSettings (opened with the settings open).
  async function open({ kind = 'idea', error = '', fromSettings = true } = {}) {
    state.kind = kindInfo(kind).kind;
    state.error = String(error ?? '');
    state.fromSettings = fromSettings;
    state.mode = document.body.dataset.audio === 'music' ? 'music' : 'sfx';
    form.hidden = false;
    showStatus('', '');
    drawKind();
    drawAttached();
    usage('feedback_open', state.kind);
    text.focus();
    const [picture, email, ver] = await Promise.allSettled([invoke('capture_window'), invoke('get_saved_email'), version()]);
    state.screenshot = picture.status === 'fulfilled' && typeof picture.value === 'string' && picture.value.startsWith('data:image/')
      ? picture.value : null;
    state.email = email.status === 'fulfilled' && typeof email.value === 'string' ? email.value.trim() : '';
    state.version = ver.status === 'fulfilled' && ver.value ? String(ver.value) : '';
    shot.hidden = !state.screenshot;
    if (state.screenshot) shotImage.src = state.screenshot;
    drawAttached();
  }

  async function submit() {
    if (state.sending || form.hidden) return;
    const message = text.value.trim();
    state.sending = true;
    send.disabled = true;
    showStatus('', '');
    try {
      await invoke('send_feedback', {
        topic: feedbackTopic(state.kind, message),
        message,
        email: state.email,
        kind: state.kind,
        context: feedbackContext(state),
        screenshot: state.screenshot && shotOn.checked ? state.screenshot : null,
      });
      text.value = '';
      showStatus('Спасибо! Сообщение отправлено', 'ok');
      usage('feedback_sent', state.kind);
    } catch (error) {
      showStatus(sendFailure(error), 'error');
    } finally {
      state.sending = false;
      send.disabled = false;
    }
  }

  return { node, open };
}
