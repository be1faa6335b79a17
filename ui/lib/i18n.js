// zvI18n: the page is written in Russian; English is made by translating it in place. Switching
// back restores every remembered Russian text still shown.
//
//   zvI18n.register({ 'Русский текст': 'English text', 'Осталось {0}': '{0} left' })
//   zvI18n.registerKeys({ 'toast.saved': { ru: 'Сохранено', en: 'Saved' } }); zvI18n.key('toast.saved')
//   zvI18n.t('Русский текст')   the text in the current language
//   zvI18n.set('en' | 'ru')     switch (stores app_lang, retitles the tray)

import { createTranslator, format, hasCyrillic } from './i18n-core.js';
import { KEYS, getKey, setKey } from './keys.js';
import { invoke } from './zv-shell.js';

const translator = createTranslator();
const keyTable = new Map();
const ATTRS = ['title', 'placeholder', 'aria-label', 'data-zv-tip'];
const SKIP_TAGS = new Set(['SCRIPT', 'STYLE', 'TEXTAREA', 'NOSCRIPT', 'TEMPLATE']);

let lang = 'ru';
let observer = null;
// What was replaced: text node -> {ru, en}; element -> Map(attribute -> {ru, en}).
const textDone = new Map();
const attrDone = new Map();
const langListeners = new Set();

function skipped(el) {
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    if (SKIP_TAGS.has(e.tagName)) return true;
    if (e.isContentEditable) return true;
    if (e.hasAttribute('data-no-i18n')) return true;
  }
  return false;
}

function translateText(node) {
  const value = node.data;
  if (!hasCyrillic(value)) return;
  if (skipped(node.parentElement)) return;
  const en = translator.lookup(value);
  if (en === null || en === value) return;
  textDone.set(node, { ru: value, en });
  node.data = en;
}

function translateAttrs(el) {
  if (skipped(el)) return;
  for (const name of ATTRS) {
    const value = el.getAttribute(name);
    if (!hasCyrillic(value)) continue;
    const en = translator.lookup(value);
    if (en === null || en === value) continue;
    let map = attrDone.get(el);
    if (!map) attrDone.set(el, (map = new Map()));
    map.set(name, { ru: value, en });
    el.setAttribute(name, en);
  }
}

function walk(rootNode) {
  if (!rootNode) return;
  if (rootNode.nodeType === 3) {
    translateText(rootNode);
    return;
  }
  if (rootNode.nodeType !== 1 && rootNode.nodeType !== 9 && rootNode.nodeType !== 11) return;
  if (rootNode.nodeType === 1) {
    if (skipped(rootNode)) return;
    translateAttrs(rootNode);
  }
  const walker = document.createTreeWalker(rootNode, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode(n) {
      if (n.nodeType === 1 && (SKIP_TAGS.has(n.tagName) || n.hasAttribute('data-no-i18n') || n.isContentEditable)) {
        return NodeFilter.FILTER_REJECT;
      }
      return NodeFilter.FILTER_ACCEPT;
    },
  });
  const texts = [];
  const elements = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === 3) texts.push(n);
    else elements.push(n);
  }
  for (const el of elements) translateAttrs(el);
  for (const t of texts) translateText(t);
}

function startObserver() {
  if (observer || typeof MutationObserver === 'undefined') return;
  observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'childList') r.addedNodes.forEach(walk);
      else if (r.type === 'characterData') translateText(r.target);
      else if (r.type === 'attributes') translateAttrs(r.target);
    }
  });
  observer.observe(document.documentElement, {
    subtree: true,
    childList: true,
    characterData: true,
    attributes: true,
    attributeFilter: ATTRS,
  });
}

function restore() {
  observer?.disconnect();
  observer = null;
  for (const [node, { ru, en }] of textDone) {
    if (node.data === en) node.data = ru;
  }
  for (const [el, map] of attrDone) {
    for (const [name, { ru, en }] of map) {
      if (el.getAttribute(name) === en) el.setAttribute(name, ru);
    }
  }
  textDone.clear();
  attrDone.clear();
}

function set(next, { store = true, tray = true } = {}) {
  const target = next === 'en' ? 'en' : 'ru';
  const changed = target !== lang;
  lang = target;
  if (typeof document !== 'undefined') {
    document.documentElement.lang = target;
    if (target === 'en') {
      walk(document.documentElement);
      startObserver();
    } else {
      restore();
    }
  }
  if (store) setKey(KEYS.lang, target);
  if (tray) invoke('set_tray_lang', { lang: target }).catch(() => {});
  if (changed) {
    for (const fn of [...langListeners]) {
      try {
        fn(target);
      } catch (e) {
        console.error(e);
      }
    }
  }
  return target;
}

export const zvI18n = {
  get lang() {
    return lang;
  },
  register(dict) {
    translator.add(dict);
    if (lang === 'en' && typeof document !== 'undefined') walk(document.documentElement);
  },
  registerKeys(table) {
    for (const [k, v] of Object.entries(table ?? {})) keyTable.set(k, v);
  },
  // A key-table label in the current language ("{name}" placeholders filled from params).
  key(name, params) {
    const entry = keyTable.get(name);
    if (!entry) return name;
    return format(entry[lang] ?? entry.ru ?? name, params);
  },
  // A Russian text (with its placeholders filled) in the current language.
  t(ru, params) {
    const text = format(ru, params);
    return lang === 'en' ? translator.translate(text) : text;
  },
  translate: (text) => translator.translate(text),
  apply(node) {
    if (lang === 'en') walk(node);
  },
  set,
  onChange(fn) {
    langListeners.add(fn);
    return () => langListeners.delete(fn);
  },
  stored() {
    return getKey(KEYS.lang) === 'en' ? 'en' : 'ru';
  },
};

// Also stores app_lang and updates the language selector (id "languageSelect") where there is one.
export function changeLanguage(next) {
  const target = set(next);
  const select = typeof document !== 'undefined' ? document.getElementById('languageSelect') : null;
  if (select && select.value !== target) select.value = target;
  return target;
}

// The settings dialog, a module of its own, and its dictionary reach the translator through these.
if (typeof window !== 'undefined') {
  window.zvI18n = zvI18n;
  window.changeLanguage = changeLanguage;
}

export default zvI18n;
