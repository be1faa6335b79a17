// Where a cloud item comes from, and the texts of the rights and claim dialogs.

// "freesound:{id}:{author}" -> {id, author}; anything else -> null.
export function freesoundOf(src) {
  const m = /^freesound:(\d+):(.+)$/.exec(String(src ?? '').trim());
  return m ? { id: m[1], author: m[2].trim() } : null;
}

export function itemPage(item) {
  const fs = freesoundOf(item?.cloud?.src);
  if (fs) return { url: `https://freesound.org/s/${fs.id}/`, author: `https://freesound.org/people/${encodeURIComponent(fs.author)}/` };
  return null;
}

// The ready text for a dispute, English then Russian.
export function disputeText(item, music) {
  const fs = freesoundOf(item?.cloud?.src);
  const name = item?.name ?? '';
  if (!music && fs) {
    return `The sound "${name}" used in this video is in the public domain under the Creative Commons CC0 1.0 licence ` +
      `(source: https://freesound.org/s/${fs.id}/, author: ${fs.author}). Nobody holds exclusive rights to it, ` +
      'so this claim has no basis. Please release the claim.\n\n' +
      `Звук «${name}» в этом ролике находится в общественном достоянии по лицензии Creative Commons CC0 1.0 ` +
      `(источник: https://freesound.org/s/${fs.id}/, автор: ${fs.author}). Исключительных прав на него ни у кого нет, ` +
      'поэтому у претензии нет оснований. Прошу отозвать претензию.';
  }
  return `The ${music ? 'track' : 'sound'} "${name}" used in this video was made for the Zelvo library; its creation date is ` +
    'attested by an RFC 3161 time stamp, earlier than any third-party upload. The matched content is not yours. Please release the claim.\n\n' +
    `${music ? 'Трек' : 'Звук'} «${name}» в этом ролике создан для библиотеки Zelvo; дата его создания подтверждена ` +
    'меткой времени RFC 3161 — раньше любых загрузок третьих лиц. Совпавший материал вам не принадлежит. Прошу отозвать претензию.';
}

export const CLAIM_ERRORS = Object.freeze({
  limit: 'Сегодня уже 3 сообщения — попробуйте завтра или напишите в поддержку',
  bad_token: 'Вход устарел — откройте аккаунт в настройках и нажмите «Обновить»',
  no_login: 'Войдите в аккаунт, чтобы сообщить о претензии',
  no_track: 'Этот трек уже убран из библиотеки',
});

export function claimError(error) {
  const key = typeof error === 'string' ? error : error?.error ?? String(error);
  return CLAIM_ERRORS[key] ?? `Не удалось отправить: ${key}`;
}

// Times of segments: "m:ss" cut down to whole seconds.
export function clock(sec) {
  const s = Math.max(0, Math.floor(sec));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
