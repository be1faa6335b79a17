// Links in pasted text: finding the web address, the host shown for it and its short form.

export const MAX_TEXT = 4000;

const SCHEMED = /https?:\/\/[^\s<>"'«»]+/i;
const TRAILING = /[),.;!?]+$/;
const BARE = /^(?:www\.)?(?:[\p{L}\p{N}-]+\.)+[\p{L}]{2,}\/\S*$/u;

function webUrl(text) {
  try {
    const u = new URL(text);
    return (u.protocol === 'http:' || u.protocol === 'https:') && u.hostname ? u : null;
  } catch {
    return null;
  }
}

/**
 * The link in a text, or null: the first http(s) address (ending at white space, an angle
 * bracket, a quote or a guillemet, without trailing closing parentheses and punctuation), else
 * the whole text when it is an address without scheme (then https is put in front).
 */
export function findLink(text) {
  const s = String(text ?? '').trim();
  if (!s || s.length > MAX_TEXT) return null;
  const m = SCHEMED.exec(s);
  if (m) {
    const link = m[0].replace(TRAILING, '');
    return webUrl(link) ? link : null;
  }
  if (BARE.test(s)) {
    const link = `https://${s}`;
    return webUrl(link) ? link : null;
  }
  return null;
}

/** Whether a link may be opened in the browser: http and https only. */
export function isWebLink(link) {
  return webUrl(String(link ?? '')) !== null;
}

/** The host shown for a link: its host name without a leading "www." or "m.". */
export function hostOf(link) {
  const u = webUrl(String(link ?? ''));
  if (!u) return '';
  return u.hostname.toLowerCase().replace(/^(?:www|m)\./, '');
}

/** Host, path and query, cut to 57 characters and "…" when longer than 60. */
export function shortLink(link) {
  const u = webUrl(String(link ?? ''));
  if (!u) return String(link ?? '').slice(0, 60);
  let path = u.pathname === '/' ? '' : u.pathname;
  try {
    path = decodeURI(path);
  } catch {
    // keep the encoded form
  }
  const s = `${hostOf(link)}${path}${u.search}`;
  return s.length > 60 ? `${s.slice(0, 57)}…` : s;
}

/** The seen links with `link` added last, at most the last 40. */
export function addSeen(seen, link) {
  const list = (Array.isArray(seen) ? seen : []).filter((s) => typeof s === 'string' && s !== link);
  list.push(link);
  return list.slice(-40);
}

/** The link a clipboard text offers, unless seen before or already in the list. */
export function clipboardOffer(text, seen, items) {
  const link = findLink(text);
  if (!link) return null;
  if (Array.isArray(seen) && seen.includes(link)) return null;
  if (Array.isArray(items) && items.some((i) => i?.url === link)) return null;
  return link;
}
