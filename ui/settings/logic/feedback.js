// The feedback form without the DOM: its kinds, the topic, where it was opened from, and the line
// of what goes with the message.

export const FEEDBACK_KINDS = Object.freeze([
  { kind: 'idea', label: 'Идея', prompt: 'Чего не хватает? Что бы вы добавили или сделали по-другому?' },
  { kind: 'bug', label: 'Ошибка', prompt: 'Что случилось и что вы делали перед этим?' },
  { kind: 'small', label: 'Мелочь', prompt: '' },
]);

export const TOPIC_LINE_MAX = 80;

export function kindInfo(kind) {
  return FEEDBACK_KINDS.find((k) => k.kind === kind) ?? FEEDBACK_KINDS[1];
}

// "{kind}: {the message's first line}", a line longer than 80 characters cut to 79 and "…".
export function feedbackTopic(kind, message) {
  const first = String(message ?? '').trim().split('\n')[0].trim();
  const chars = [...first];
  const line = chars.length > TOPIC_LINE_MAX ? `${chars.slice(0, TOPIC_LINE_MAX - 1).join('')}…` : first;
  return `${kindInfo(kind).label}: ${line}`;
}

const PLACES = Object.freeze({ sfx: ['Sound FX', 'Sound FX, настройки'], music: ['Music', 'Music, настройки'] });

// Where the form was opened: the sound mode, and ", настройки" from the settings.
export function feedbackPlace({ mode, fromSettings }) {
  return PLACES[mode === 'music' ? 'music' : 'sfx'][fromSettings ? 1 : 0];
}

// The context sent: the place, and the error the form was opened from.
export function feedbackContext({ mode, fromSettings, error }) {
  const place = feedbackPlace({ mode, fromSettings });
  return error ? `${place}, ошибка: «${error}»` : place;
}

// What goes with the message, after "Приложится само:", in order: the error in «», the version,
// the place, the system and the e-mail (those there are). `user`: a text of the user's or the
// program's own, shown as it is.
export function attachedParts({ error, version, place, email }) {
  const parts = [];
  if (error) parts.push({ text: `«${error}»`, user: true });
  if (version) parts.push({ text: `версия ${version}`, user: false });
  parts.push({ text: place, user: false }, { text: 'Linux', user: true });
  if (email) parts.push({ text: email, user: true });
  return parts;
}

// The text a failed send shows.
export function sendFailure(error) {
  return typeof error === 'string' && error.trim() !== '' ? error : 'Не удалось отправить';
}
