// Searches by likeness ("Найти похожие по звучанию") and the re-analysis of one file, both through
// the helper service; the analysis state of each section (what its load answered) lives in S.

import { invoke } from '../lib/zv-shell.js';
import { getKey } from '../lib/keys.js';
import { el } from '../lib/icons.js';
import { kindLabel } from '../lib/kinds.js';
import { dirOf } from './logic/items.js';
import { meaningItems } from './logic/meaning.js';
import { S, dom, log, toast } from './state.js';
import { refresh } from './shown.js';

let pauseSent = false;

// The helper's saved analysis of a section's folders; searches by meaning start once it answered.
export async function loadAnalysis(section) {
  try {
    if (!(await invoke('sfx_ai_available'))) return;
    // The user's pause of the analysis outlasts the run of the page.
    if (!pauseSent && ['1', 'true'].includes(getKey('sfxAiPaused'))) {
      pauseSent = true;
      invoke('sfx_ai_pause', { paused: true }).catch(log);
    }
    const roots = S.sources.map((s) => (typeof s === 'string' ? s : s?.path)).filter((p) => typeof p === 'string');
    const answer = await invoke('sfx_ai_load', { roots, music: section === 'music' });
    const rows = Array.isArray(answer?.items) ? answer.items.filter((r) => Array.isArray(r) && typeof r[0] === 'string') : [];
    S.analysed[section] = new Map(rows.map((r) => [r[0], r]));
    S.aiReady[section] = true;
  } catch (e) {
    log(e);
  }
}

export function isAnalysed(item) {
  return Boolean(S.analysed[S.mode]?.has(item.path));
}

// The list replaced by the item and its neighbours, in the order found.
export async function findSimilar(item) {
  const music = S.mode === 'music';
  try {
    let found;
    if (item.cloud && music) {
      const hits = await invoke('music_smart_search', { mode: 'similar', file: item.cloud.file });
      const byFile = new Map(S.items.filter((x) => x.cloud).map((x) => [x.cloud.file, x]));
      found = (Array.isArray(hits) ? hits : []).map((h) => byFile.get(Array.isArray(h) ? h[0] : null)).filter(Boolean);
    } else {
      const answer = await invoke(music ? 'music_ai_similar' : 'sfx_ai_similar', { path: item.path, limit: 100 });
      found = meaningItems(answer, S.items, -Infinity);
    }
    found = found.filter((x) => x !== item);
    if (!found.length && music && !item.cloud) {
      toast('info', 'Похожие появятся, когда папка с этим треком разберётся');
      return;
    }
    S.similar = { of: item, items: [item, ...found] };
    S.query = '';
    dom.search.value = '';
    refresh({ keepScroll: false });
  } catch (e) {
    toast('error', `Не удалось найти похожие: ${e?.message ?? e}`);
  }
}

// The bar over the list while it shows similar items.
export function similarBar() {
  if (!S.similar) return null;
  const close = el('button', { type: 'button', class: 'zvl-similar-close', title: 'Вернуть весь список', 'aria-label': 'Вернуть весь список',
    onclick: () => {
      S.similar = null;
      refresh({ keepScroll: false });
    }, text: '×' });
  return el('div', { class: 'zvl-similar' }, el('span', { text: `Похожие по звучанию на «${S.similar.of.name}»` }), close);
}

function outcomeLine(row, music) {
  if (music) {
    const tags = [...(Array.isArray(row?.[2]) ? row[2] : []), ...(Array.isArray(row?.[3]) ? row[3] : [])];
    if (!tags.length) return 'Анализ не дал тегов этому треку';
    return `Теги: ${tags.join(', ')}${Number(row?.[4]) > 0 ? ` · ${Math.round(row[4])} BPM` : ''}`;
  }
  const kind = typeof row?.[4] === 'string' ? row[4] : '';
  if (kind) return `ИИ: ${kindLabel(S.meta, kind)}`;
  if (Number(row?.[1]) > 12) return 'Звуки длиннее 12 секунд ИИ не размечает';
  return 'Проанализирован, но вид звука ИИ уверенно не определил';
}

// Forgets the file's analysis and analyses it alone again.
export async function reanalyse(item) {
  if (S.indexing) {
    toast('info', 'Сейчас идёт анализ — дождитесь, пока он закончится');
    return;
  }
  const music = S.mode === 'music';
  const section = S.mode;
  S.indexing = true;
  try {
    await invoke('sfx_ai_forget', { path: item.path, music });
    const done = await invoke('sfx_ai_index', { roots: [dirOf(item.path)], music, only: [item.path] }).then(() => true, (e) => {
      if (String(e?.message ?? e).includes('cancelled')) return false;
      throw e;
    });
    if (!done) return;
    await loadAnalysis(section);
    toast('success', outcomeLine(S.analysed[section]?.get(item.path), music));
  } catch (e) {
    toast('error', `${e?.message ?? e}`);
  } finally {
    S.indexing = false;
  }
}
