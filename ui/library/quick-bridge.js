// The main page's side of the quick window: it answers "quick-query", "quick-scopes" and
// "quick-fav" from the sound view's lists (the quick page holds no library of its own).

import { invoke, listen, emit } from '../lib/zv-shell.js';
import { zvI18n } from '../lib/i18n.js';
import zvText from '../lib/zv-text.js';
import { zvUsage } from '../lib/usage.js';
import { answer, scopes } from './logic/quick-answer.js';
import { toggleFav, isFav } from './logic/meta.js';
import { meaningItems } from './logic/meaning.js';

let newest = 0;
let meaningTimer = 0;

export function initQuickBridge({ sectionList, saveMeta, current, refreshShown, aiReady = () => false }) {
  const sectionOf = (s) => (s === 'sfx' || s === 'music' || s === 'footage' ? s : current());

  listen('quick-query', async (e) => {
    const p = e.payload ?? {};
    const id = p.id;
    newest = id;
    const section = sectionOf(p.section);
    const q = String(p.q ?? '').trim();
    const scope = p.scopes?.[section] ?? null;
    const volume = Number(document.querySelector('.zvl-volume')?.value ?? 0.8);
    if (section === 'footage') {
      // The footage section, a later feature, adds quickAnswer to window.zvFootage (sections.js makes
      // the object); until then the quick window gets an empty footage answer.
      const fromFootage = await window.zvFootage?.quickAnswer?.(p).catch?.(() => null);
      emit('quick-results', fromFootage ?? { id, q: q.toLowerCase(), total: 0, section, vol: volume, lib: 0, lang: zvI18n.lang, sem: false, scanning: false, scope: scope ?? { k: 'all', id: '', name: '' }, items: [] });
      return;
    }
    let list;
    try {
      list = await sectionList(section);
    } catch {
      return;
    }
    if (id !== newest) return;
    const r = answer({ items: list.items, meta: list.meta, q, scope, section, search: zvText.search });
    const total = list.items.length;
    const sem = q.length >= 3 && (section === 'music' || (section === 'sfx' && aiReady('sfx')));
    emit('quick-results', { id, q: q.toLowerCase(), total, section, vol: volume, lib: r.lib, lang: zvI18n.lang, sem, scanning: false, scope: r.scope, items: r.items });
    clearTimeout(meaningTimer);
    if (sem) {
      meaningTimer = setTimeout(async () => {
        try {
          const listed = new Set(r.items.map((x) => x.key));
          let extra;
          if (section === 'music') {
            const rows = await invoke('music_smart_search', { mode: 'text', q, deep: false });
            if (id !== newest || !Array.isArray(rows)) return;
            const byFile = new Map(list.items.filter((x) => x.cloud).map((x) => [x.cloud.file, x]));
            extra = rows.map((row) => byFile.get(Array.isArray(row) ? row[0] : row?.file)).filter((x) => x && !listed.has(x.key));
          } else {
            const found = await invoke('sfx_ai_search', { text: q, limit: 200 });
            if (id !== newest) return;
            extra = meaningItems(found, list.items, 0.2).filter((x) => !listed.has(x.key));
          }
          const add = answer({ items: extra, meta: list.meta, q: '', scope: { k: 'x' }, section: 'sfx', search: zvText.search }).items;
          emit('quick-results', { id, q: q.toLowerCase(), section, append: true, lib: 0, items: add });
        } catch {
          // no meaning search: nothing to add
        }
      }, 350);
    }
  });

  listen('quick-scopes', async (e) => {
    const section = sectionOf(e.payload?.section);
    if (section === 'footage') {
      emit('quick-scopes-res', { section, total: 0, scopes: [] });
      return;
    }
    const list = await sectionList(section).catch(() => null);
    if (!list) return;
    emit('quick-scopes-res', { section, total: list.items.length, scopes: scopes(list.items, list.meta, list.sources) });
  });

  listen('quick-fav', async (e) => {
    const { key, section: s, on } = e.payload ?? {};
    const section = sectionOf(s);
    if (section === 'footage' || typeof key !== 'string') return;
    const list = await sectionList(section).catch(() => null);
    if (!list) return;
    if (Boolean(on) !== isFav(list.meta, key)) toggleFav(list.meta, key);
    zvUsage(on ? 'favorite_add' : 'favorite_remove', 'quick');
    await saveMeta(section, list.meta);
    if (section === current()) refreshShown();
  });
}
