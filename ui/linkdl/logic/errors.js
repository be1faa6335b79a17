// Failure codes of the link downloader and how a failure reaches the user: the message of each
// code, and the reading of whatever a failed command hands back.

export const MESSAGES = Object.freeze({
  no_tools: 'Не скачался загрузчик — проверьте интернет и попробуйте ещё раз',
  no_engine: 'Нужен свежий движок — откройте «Настройки → Модули», он обновится сам',
  network: 'Нет связи с сайтом — проверьте интернет',
  slow: 'Похоже, ютуб замедлен — включите VPN',
  bot: 'YouTube просит войти в аккаунт — так он проверяет, что вы не робот. Войдите в YouTube в браузере Firefox (на Windows Chrome, Edge и Opera свой вход другим программам не отдают; на Mac подойдёт и Safari или Chrome) и нажмите «Повторить». Или попробуйте через час-другой',
  private: 'Это закрытое видео — скачать его нельзя',
  unavailable: 'Видео недоступно — его удалили или скрыли',
  age: 'Видео 18+ — сайт показывает его только после входа',
  geo: 'Видео недоступно в вашей стране — попробуйте с VPN',
  drm: 'Видео защищено от скачивания',
  live: 'Это прямой эфир — скачать можно, когда он закончится',
  playlist: 'Это плейлист или канал — вставьте ссылку на одно видео',
  unsupported: 'Этот сайт не поддерживается',
  disk: 'На диске не хватает места',
  interrupted: 'Загрузку прервало закрытие Studio',
  canceled: 'Отменено',
  bad_url: 'Это не похоже на ссылку на видео',
  gone: 'Разбор ссылки устарел — вставьте ссылку ещё раз',
  login: 'Сайт отдаёт это видео только после входа в аккаунт — так Studio пока не умеет',
  unknown: 'Не получилось — попробуйте ещё раз',
});

const known = (code) => typeof code === 'string' && Object.hasOwn(MESSAGES, code);
const text = (v) => (typeof v === 'string' ? v.trim() : '');

/** The message of a failure: its own text when it has one, else the code's, else "unknown"'s. */
export function failureMessage(code, errText = '') {
  return text(errText) || (known(code) ? MESSAGES[code] : MESSAGES.unknown);
}

/** The message of a failed download (an `LdItem` in "error" or "canceled"). */
export function itemMessage(item) {
  if (item?.state === 'canceled') return MESSAGES.canceled;
  return failureMessage(item?.err, item?.err_text);
}

function fromObject(o) {
  const code = known(o.err) ? o.err : 'unknown';
  return { code, text: failureMessage(code, o.err_text), why: text(o.why) };
}

/**
 * A command's failure as {code, text, why}: an object (or the JSON text of one) with `err`,
 * `err_text` and `why`; a bare code; a known code, then ":" or "|" and the text to show; anything
 * else is "unknown" with that text.
 */
export function readFailure(reason) {
  let v = reason instanceof Error ? reason.message : reason;
  if (v && typeof v === 'object') return fromObject(v);
  const s = text(typeof v === 'string' ? v : v == null ? '' : String(v));
  if (s.startsWith('{')) {
    try {
      const o = JSON.parse(s);
      if (o && typeof o === 'object' && !Array.isArray(o)) return fromObject(o);
    } catch {
      // not JSON: read as text below
    }
  }
  if (known(s)) return { code: s, text: MESSAGES[s], why: '' };
  const m = /^([a-z_]+)\s*[:|]([\s\S]*)$/.exec(s);
  if (m && known(m[1])) return { code: m[1], text: failureMessage(m[1], m[2]), why: '' };
  return { code: 'unknown', text: s || MESSAGES.unknown, why: '' };
}
