// Settings search, apart from the DOM. A page entry: {id, label, keywords: [...], text, group}
// (`text` is the page's visible text, given for the shared pages only; `group` names the heading
// a per-mode page sits under).

export function normalizeQuery(q) {
  return String(q ?? '').trim().toLowerCase();
}

function holds(hay, q) {
  return String(hay ?? '').toLowerCase().includes(q);
}

export function entryMatches(entry, q) {
  if (!q) return true;
  if (holds(entry.label, q)) return true;
  if ((entry.keywords ?? []).some((k) => holds(k, q))) return true;
  return entry.text != null && holds(entry.text, q);
}

// {query, visible: Set of ids, groups: {group: shown}, nothing: bool}
export function searchSettings(entries, query) {
  const q = normalizeQuery(query);
  const visible = new Set();
  const groups = {};
  for (const e of entries) {
    const ok = entryMatches(e, q);
    if (ok) visible.add(e.id);
    if (e.group) groups[e.group] = (groups[e.group] ?? false) || ok;
  }
  return { query: q, visible, groups, nothing: q !== '' && visible.size === 0 };
}

// Rows of the shown page to highlight: indexes of rows whose text or group heading holds it.
export function matchingRows(rows, query) {
  const q = normalizeQuery(query);
  if (!q) return [];
  const out = [];
  rows.forEach((r, i) => {
    if (holds(r.text, q) || holds(r.heading, q)) out.push(i);
  });
  return out;
}

// Keywords are kept in data-k as one comma-separated list.
export function parseKeywords(text) {
  return String(text ?? '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
}
