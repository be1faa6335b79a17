// The item's context menu (kind, best moment and loop, given name, rights, trimming, collections,
// tags, showing in the folder) and the item commands the list, the player bar and the sidebar use
// too: favourites, new collections and tags.

import { session } from '../main/start.js';
import { invoke } from '../lib/zv-shell.js';
import zvText from '../lib/zv-text.js';
import { kindLabel } from '../lib/kinds.js';
import { fmtDur } from '../lib/duration.js';
import { plural } from '../lib/plural.js';
import { toggleFav, toggleColl, toggleTag, createCategory, addedToast, FAV } from './logic/meta.js';
import { clock } from './logic/rights.js';
import { BAR_FORMS } from './logic/names.js';
import { openRights, openClaim } from './rights.js';
import { openMenu, promptName } from './menu.js';
import { S, usage, toast, signal } from './state.js';
import { saveMeta, reload } from './lists.js';
import { refresh } from './shown.js';
import { redrawRow, itemAt } from './rows.js';
import { ensureLocal, play, renderPlayer } from './player.js';
import { needsLogin, askLogin } from './pointer.js';
import { trimFile, revertFile } from './trim.js';
import { renderSide } from './sidebar.js';
import { findSimilar, isAnalysed, reanalyse } from './similar.js';

export function favToggle(item) {
  const on = toggleFav(S.meta, item.key);
  if (on) signal(item, 'favorite');
  usage(on ? 'favorite_add' : 'favorite_remove', 'list');
  saveMeta(S.mode, S.meta, [item.key]);
  renderSide();
  redrawRow(item);
  renderPlayer();
}

function kindWord(kind) {
  return kindLabel(S.meta, kind);
}

export function onContext(e) {
  const item = itemAt(e.target);
  if (!item) return;
  e.preventDefault();
  if (e.target.closest('.zvl-wave')) return; // the right button marks pieces there
  const entries = [];
  const kind = zvText.kindOf(item, S.meta);
  if (kind) {
    entries.push({ label: `Это не «${kindWord(kind)}»`, run: () => {
      S.meta.kind_overrides[item.key] = 'none';
      saveMeta(S.mode, S.meta, [item.key]);
      refresh();
    } });
  }
  if (isAnalysed(item) || (item.cloud && S.mode === 'music')) {
    entries.push({ label: 'Найти похожие по звучанию', run: () => findSimilar(item) });
  }
  if (S.mode === 'music') {
    entries.push({ label: 'Лучший момент', sub: [[15, '15 секунд'], [30, '30 секунд'], [60, '1 минута']].map(([sec, label]) => ({ label, run: () => segment(item, 'best', sec) })) });
    entries.push({ label: 'Петля для продления', sub: [[30, '~30 секунд'], [60, '~1 минута']].map(([sec, label]) => ({ label, run: () => segment(item, 'loop', sec) })) });
  }
  if (item.given) {
    const file = item.given;
    entries.push({ label: `Вернуть название «${file}»`, run: async () => {
      delete S.meta.names[item.key];
      await saveMeta();
      await reload();
      toast('success', `Название «${file}» возвращено`);
    } });
  }
  if (item.cloud) {
    const music = S.mode === 'music';
    entries.push({ label: music ? 'Откуда трек и права' : 'Откуда звук и права', run: () => openRights(item, music) });
    entries.push({ label: 'Пришла претензия?', run: () => openClaim(item, music) });
  }
  if (!item.cloud && S.aiReady[S.mode]) {
    entries.push({ label: isAnalysed(item) ? 'Проанализировать заново' : 'Проанализировать', run: () => reanalyse(item) });
  }
  if (!item.cloud && S.mode === 'sfx') {
    if (item.trim?.path) entries.push({ label: 'Вернуть оригинал', run: () => revertFile(item) });
    else entries.push({ label: 'Обрезать тишину', run: () => trimFile(item) });
  }
  const collItems = [{ label: '+ Новая подборка', run: () => newCategory('coll', item) },
    ...S.meta.folders.filter((c) => c.name !== FAV).map((c) => ({
      label: c.name, raw: true, checked: (S.meta.folder_associations[item.key] ?? []).includes(c.name),
      run: () => {
        const on = toggleColl(S.meta, item.key, c.name);
        if (on) usage('collection_add', 'menu');
        saveMeta(S.mode, S.meta, [item.key]);
        renderSide();
        redrawRow(item);
      },
    }))];
  entries.push({ label: 'Добавить в подборку', sub: collItems });
  const tagItems = [{ label: '+ Новый тег', run: () => newCategory('tag', item) },
    ...S.meta.tags.map((t) => ({
      label: t.name, raw: true, dot: t.color, checked: (S.meta.tag_associations[item.key] ?? []).includes(t.name),
      run: () => {
        toggleTag(S.meta, item.key, t.name);
        saveMeta(S.mode, S.meta, [item.key]);
        renderSide();
        redrawRow(item);
      },
    }))];
  entries.push({ label: 'Добавить тег', sub: tagItems });
  entries.push({ label: 'Показать в папке', run: async () => {
    if (needsLogin(item)) {
      askLogin();
      return;
    }
    const path = await ensureLocal(item);
    if (path) invoke('reveal_in_explorer', { path }).catch((err) => toast('error', String(err)));
  } });
  openMenu(e.clientX, e.clientY, entries);
}

// "Лучший момент" and "Петля для продления": music_segment finds the part, which plays and is
// marked as a piece carrying the prepared file.
async function segment(item, mode, sec) {
  const what = mode === 'loop' ? 'Петля' : 'Лучший момент';
  if (item.cloud && session.guest) {
    askLogin('Войдите — и треки Библиотеки Zelvo ваши. Бесплатно, за минуту');
    return;
  }
  const path = await ensureLocal(item);
  if (!path) return;
  try {
    const bpm = item.music?.bpm > 0 ? item.music.bpm : null;
    const r = await invoke('music_segment', { path, mode, sec, bpm, title: item.cloud ? item.name : null });
    await play(item, r.start);
    S.piece = { item, start: r.start, end: r.end, out: r.out };
    redrawRow(item);
    if (mode === 'loop') {
      toast('success', `Петля ${r.bars} ${plural(r.bars, BAR_FORMS)} (${fmtDur(r.end - r.start)}, ${Math.round(r.bpm)} BPM) — перетащите выделение на таймлайн и вставьте подряд сколько нужно: стык не слышен`);
    } else {
      toast('success', `Лучший момент ${clock(r.start)}–${clock(r.end)} — перетащите выделение на таймлайн`);
    }
  } catch (e) {
    toast('error', `${what}: ${e}`);
  }
}

export async function newCategory(kind, item) {
  const coll = kind === 'coll';
  const name = await promptName({
    title: coll ? 'Новая подборка' : 'Новый тег',
    label: coll ? 'Название подборки' : 'Название тега',
    placeholder: coll ? 'Например: Удары, Атмосфера…' : '',
    button: '+ Создать',
    taken: (n) => (coll ? S.meta.folders : S.meta.tags).some((c) => c.name === n),
  });
  if (!name) return;
  const entry = createCategory(S.meta, kind, name);
  if (!entry) return;
  if (coll) usage('collection_create', S.mode);
  if (item) {
    if (coll) toggleColl(S.meta, item.key, entry.name);
    else toggleTag(S.meta, item.key, entry.name);
    toast('success', addedToast(kind, entry.name));
    if (coll) usage('collection_add', 'menu');
  }
  await saveMeta(S.mode, S.meta, item ? [item.key] : []);
  renderSide();
  if (item) redrawRow(item);
}
