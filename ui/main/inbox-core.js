// Service messages without the DOM: the queue, the time line and the clickable links.

export const TEXT_LIMIT = 2000;
export const VENDOR_HOST = 'zelvo.studio';

const MONTHS_SHORT = ['янв', 'фев', 'мар', 'апр', 'мая', 'июн', 'июл', 'авг', 'сен', 'окт', 'ноя', 'дек'];

// New messages from an inbox_fetch reply (the service's items), skipping ids already queued or
// shown, items without a non-zero numeric id and blank texts.
export function newMessages(reply, known) {
  const list = Array.isArray(reply) ? reply : [];
  const out = [];
  for (const m of list) {
    if (!m || typeof m.id !== 'number' || !Number.isFinite(m.id) || m.id === 0) continue;
    if (String(m.text ?? '').trim() === '') continue;
    const id = String(m.id);
    if (known.has(id)) continue;
    known.add(id);
    out.push({ id: m.id, text: String(m.text ?? '').slice(0, TEXT_LIMIT), at: m.at });
  }
  return out;
}

// Hours and minutes for today, else the day and the short month.
export function messageTime(at, now = new Date()) {
  const d = typeof at === 'number' ? new Date(at < 1e12 ? at * 1000 : at) : new Date(String(at ?? ''));
  if (Number.isNaN(d.getTime())) return '';
  const sameDay = d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
  if (sameDay) return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  return `${d.getDate()} ${MONTHS_SHORT[d.getMonth()]}`;
}

// The text split into plain parts and links to the vendor's website: [{text} | {text, url}].
export function linkParts(text, host = VENDOR_HOST) {
  const parts = [];
  const re = /https:\/\/[^\s<>"']+/g;
  let at = 0;
  for (const m of text.matchAll(re)) {
    let url = m[0].replace(/[.,;:!?)»]+$/, '');
    let ok = false;
    try {
      const u = new URL(url);
      ok = u.protocol === 'https:' && (u.hostname === host || u.hostname.endsWith('.' + host)) && !u.username && !u.password;
    } catch {
      ok = false;
    }
    if (!ok) continue;
    if (m.index > at) parts.push({ text: text.slice(at, m.index) });
    parts.push({ text: url, url });
    at = m.index + url.length;
  }
  if (at < text.length) parts.push({ text: text.slice(at) });
  return parts;
}
