// File names of downloads: the safe form of a name, the default name of a card and its extension.

import { nameTime } from './cut.js';
import { hostOf } from './links.js';

export const MAX_NAME = 180;

const KEYCAP = /[0-9#*]\uFE0F?\u20E3/gu;
const EMOJI = /[\p{Extended_Pictographic}\p{Regional_Indicator}\p{Emoji_Modifier}\u200D\u20E3\uFE00-\uFE0F\u{E0020}-\u{E007F}\u{E0100}-\u{E01EF}]/gu;
const FORBIDDEN = /[<>:"/\\|?*\p{Cc}]/gu;

/**
 * A name safe for a file: compatibility-normalised (NFKC); emoji, flags, skin tones, joiners,
 * variation selectors, keycaps and tag characters, the characters < > : " / \ | ? * and control
 * characters become blanks; blanks collapse; no leading or trailing points or blanks.
 */
export function safeName(text) {
  return String(text ?? '')
    .normalize('NFKC')
    .replace(KEYCAP, ' ')
    .replace(EMOJI, ' ')
    .replace(FORBIDDEN, ' ')
    .replace(/\s+/gu, ' ')
    .replace(/^[.\s]+|[.\s]+$/gu, '');
}

const YOUTUBE = /^(?:www\.|m\.|music\.)?youtube\.com$/i;

/** The link form of a name: host, the decoded path with blanks for slashes, YouTube's "v=". */
export function linkName(link) {
  let u;
  try {
    u = new URL(String(link ?? ''));
  } catch {
    return safeName(link);
  }
  let path = u.pathname.replace(/\/+$/, '');
  try {
    path = decodeURIComponent(path);
  } catch {
    // keep the encoded path
  }
  let name = `${hostOf(link)} ${path.replace(/\//g, ' ')}`;
  const v = u.searchParams.get('v');
  if (YOUTUBE.test(u.hostname) && v) name += ` v=${v}`;
  return safeName(name);
}

/**
 * The default name of a card, without extension: by `mode` the title ("title") or the link
 * ("link"), made safe; a cut adds " {start}–{end}".
 */
export function defaultName(probe, mode, cut = null) {
  const base = (mode === 'link' ? linkName(probe?.url) : safeName(probe?.title)) || linkName(probe?.url);
  const span = cut ? ` ${nameTime(cut.from)}–${nameTime(cut.to)}` : '';
  return safeName(`${base}${span}`).slice(0, MAX_NAME);
}

/** The extension of a choice: ".mp3" for an mp3 sound track, ".m4a" for other sound, else ".mp4". */
export function extensionOf(probe, value) {
  if (value !== 'audio') return '.mp4';
  return String(probe?.audio?.codec ?? '').toLowerCase() === 'mp3' ? '.mp3' : '.m4a';
}

/** The name sent with a start: the user's name made safe when typed, else the default. */
export function startName(typed, fallback) {
  const own = safeName(typed).slice(0, MAX_NAME);
  return own || fallback;
}
