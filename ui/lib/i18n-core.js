// Russian-to-English translation of page texts, without the DOM.
//
// A dictionary maps Russian texts to English. An entry whose Russian side holds numbered
// placeholders ("{0}", "{1}" …) and at least three Cyrillic letters besides is also a pattern;
// patterns are tried longest first, and each captured part is translated in turn.

const CYRILLIC = /[А-Яа-яЁё]/;
const CYRILLIC_ALL = /[А-Яа-яЁё]/g;
const PLACEHOLDER = /\{(\d+)\}/g;
const NUMBER = /\d+(?:[.,]\d+)?/g;

export function hasCyrillic(text) {
  return typeof text === 'string' && CYRILLIC.test(text);
}

export function collapse(text) {
  return text.replace(/\s+/g, ' ').trim();
}

function escapeRegExp(s) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function fill(template, parts) {
  return template.replace(PLACEHOLDER, (m, i) => (parts[Number(i)] !== undefined ? parts[Number(i)] : m));
}

export function createTranslator() {
  const exact = new Map();
  let patterns = [];
  let sorted = true;
  // Dictionaries are taken in at the first lookup: a Russian page never needs them.
  const pending = [];

  function add(dict) {
    pending.push(dict);
  }

  function takePending() {
    while (pending.length) takeIn(pending.shift());
  }

  function takeIn(dict) {
    for (const [ruRaw, en] of Object.entries(dict ?? {})) {
      if (typeof en !== 'string') continue;
      const ru = collapse(ruRaw);
      exact.set(ru, en);
      const letters = ru.replace(PLACEHOLDER, '').match(CYRILLIC_ALL)?.length ?? 0;
      if (/\{\d+\}/.test(ru) && letters >= 3) {
        const order = [];
        const source = ru
          .split(/(\{\d+\})/)
          .map((piece) => {
            const m = /^\{(\d+)\}$/.exec(piece);
            if (!m) return escapeRegExp(piece);
            order.push(Number(m[1]));
            return '(.+?)';
          })
          .join('');
        patterns = patterns.filter((p) => p.ru !== ru);
        patterns.push({ ru, en, order, re: new RegExp(`^${source}$`, 's') });
        sorted = false;
      }
    }
  }

  function core(text, depth) {
    const found = exact.get(text);
    if (found !== undefined) return found;
    // Numbers become placeholders in order of appearance.
    const numbers = [];
    const numbered = text.replace(NUMBER, (n) => `{${numbers.push(n) - 1}}`);
    if (numbers.length) {
      const t = exact.get(numbered);
      if (t !== undefined) return fill(t, numbers);
    }
    if (depth > 3) return null;
    if (!sorted) {
      patterns.sort((a, b) => b.ru.length - a.ru.length);
      sorted = true;
    }
    for (const p of patterns) {
      const m = p.re.exec(text);
      if (!m) continue;
      const parts = [];
      p.order.forEach((index, k) => {
        const part = m[k + 1];
        parts[index] = hasCyrillic(part) ? (translateAt(part, depth + 1) ?? part) : part;
      });
      return fill(p.en, parts);
    }
    return null;
  }

  // The English of a text, or null when the dictionary has none.
  function translateAt(text, depth) {
    if (!hasCyrillic(text)) return null;
    const lead = /^\s*/.exec(text)[0];
    const trail = /\s*$/.exec(text.slice(lead.length))[0];
    const body = collapse(text);
    if (!body) return null;
    const en = core(body, depth);
    return en === null ? null : lead + en + trail;
  }

  return {
    add,
    lookup: (text) => {
      takePending();
      return translateAt(text, 0);
    },
    translate: (text) => {
      takePending();
      return translateAt(text, 0) ?? text;
    },
    get size() {
      takePending();
      return exact.size;
    },
  };
}

// Fills "{name}" or "{0}" placeholders of a template from an object or a list.
export function format(template, params) {
  if (!params) return template;
  return template.replace(/\{(\w+)\}/g, (m, k) => (params[k] !== undefined && params[k] !== null ? String(params[k]) : m));
}
