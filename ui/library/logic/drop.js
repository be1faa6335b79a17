// The drop overlay's texts and the import of dropped files, with its undo.

import { countText, SOUND_FORMS, TRACK_FORMS, FOLDER_FORMS } from './names.js';
import { baseName } from './items.js';

export const SOUND_EXT = ['wav', 'mp3', 'ogg', 'flac', 'm4a'];
export const VIDEO_EXT = ['mp4', 'mov', 'm4v'];
export const SECTION_NAME = { sfx: 'Sound FX', music: 'Music' };

function forms(section) {
  return section === 'music' ? TRACK_FORMS : SOUND_FORMS;
}

// The new parts of a scan answer.
export function newParts(scan) {
  const folders = (scan?.folders ?? []).filter((f) => !f.known);
  const files = scan?.files ?? [];
  return { folders, files, videos: scan?.videos ?? 0 };
}

export function nothingNew(scan) {
  const { folders, files } = newParts(scan);
  if (folders.length || files.length) return null;
  const known = (scan?.known_files ?? 0) > 0 || (scan?.folders ?? []).some((f) => f.known);
  return known ? { title: 'Уже в библиотеке', note: 'Добавлять нечего' }
    : { title: 'Здесь нет звуков', note: 'Подойдут wav, mp3, ogg, flac, m4a, видео mp4 и mov — или папки с ними' };
}

// The overlay's line for a target {kind: "section", section} | {kind: "coll", name} | {kind: "disk", name}.
export function describeDrop(scan, target, shownSection) {
  const none = nothingNew(scan);
  if (none) return { ...none, suggest: null };
  const section = target?.kind === 'section' ? target.section : shownSection;
  const f = forms(section);
  const { folders, files, videos } = newParts(scan);
  const n = folders.reduce((s, x) => s + (x.n ?? 0), 0) + files.length;
  let what;
  if (folders.length === 1 && files.length === 0) what = `Папка «${folders[0].name}» · ${countText(n, f)}`;
  else if (folders.length === 0 && files.length === 1) what = `«${baseName(files[0])}»`;
  else if (folders.length > 0) what = `${countText(folders.length, FOLDER_FORMS)} · ${countText(n, f)}`;
  else what = countText(n, f);
  let title;
  if (target?.kind === 'coll') title = `${what} → в подборку «${target.name}»`;
  else if (target?.kind === 'disk') title = `${what} → в папку «${target.name}»`;
  else title = `${what} → в ${SECTION_NAME[section] ?? SECTION_NAME.sfx}`;
  let note;
  if (files.length === 0) {
    note = folders.length === 1 ? `Папка останется на месте — Studio будет брать ${section === 'music' ? 'треки' : 'звуки'} оттуда` : 'Папки останутся на месте.';
  } else if (videos > 0 && videos >= files.length) {
    note = 'Из видео достану звук, сами ролики останутся на месте';
  } else {
    note = target?.kind === 'disk' ? 'Копии лягут в эту папку, оригиналы останутся на месте' : 'Копии лягут в библиотеку, оригиналы останутся на месте';
    if (videos > 0) note += ', из видео — только звук';
  }
  let suggest = null;
  if (target?.kind !== 'coll' && target?.kind !== 'disk') {
    const long = scan?.long ?? 0;
    const short = scan?.short ?? 0;
    if (section === 'sfx' && long > short) suggest = { text: 'Похоже на музыку — бросьте на вкладку Music сверху', tab: 'music' };
    if (section === 'music' && short > long) suggest = { text: 'Похоже на звуки — бросьте на вкладку Sound FX сверху', tab: 'sfx' };
  }
  return { title, note, suggest };
}

export function progressText(done, total, videos) {
  return `${videos ? 'Добавляю' : 'Копирую'} ${done} из ${total}`;
}

// The result toast's text; null parts are left out.
export function resultText({ added, same = 0, failed = 0, section, target, joined = 0 }) {
  if (added === 0 && joined === 0) {
    if (failed > 0) return `Не удалось добавить: ${failed}`;
    if (target?.kind === 'coll') return `Уже в подборке «${target.name}»`;
    return 'Уже в библиотеке — добавлять нечего';
  }
  let s = added > 0 ? `Добавлено: ${countText(added, forms(section))}` : `В подборку: ${joined}`;
  if (target?.kind === 'coll') s += ` · в подборку «${target.name}»`;
  else if (target?.kind === 'disk') s += ` · в папку «${target.name}»`;
  else s += ` · в ${SECTION_NAME[section] ?? SECTION_NAME.sfx}`;
  if (same > 0) s += ` · уже были: ${same}`;
  if (failed > 0) s += ` · не удалось: ${failed}`;
  return s;
}

// Runs a drop: new folders become sources, loose files are copied. `target` decides the section,
// the collection and the destination. Returns {section, added, same, failed, newPaths, folders,
// keys (collection members added), text, undo: {paths, folders, section, collection, keys} | null}.
//   invoke(cmd, args); keysOf(paths, folders) -> library keys of the new items (for a collection)
export async function runDrop(invoke, scan, { target, shown, meta, keysOf = async () => [] }) {
  const section = target?.kind === 'section' ? target.section : shown;
  const { folders, files } = newParts(scan);
  const addedFolders = [];
  let added = 0;
  let same = 0;
  let failed = 0;
  let newPaths = [];
  for (const f of folders) {
    try {
      await invoke('add_sfx_path', { path: f.path, section });
      addedFolders.push(f.path);
      added += f.n ?? 0;
    } catch {
      failed += f.n ?? 0;
    }
  }
  if (files.length) {
    const dest = target?.kind === 'disk' ? target.path : null;
    const r = await invoke('sfx_import_files', { files, section, dest });
    added += r?.added ?? 0;
    same += r?.same ?? 0;
    failed += r?.failed ?? 0;
    newPaths = Array.isArray(r?.new_paths) ? r.new_paths : [];
  }
  let keys = [];
  if (target?.kind === 'coll' && meta) {
    keys = (await keysOf(newPaths, addedFolders)).filter((k) => !(meta.folder_associations?.[k] ?? []).includes(target.name));
    for (const k of keys) meta.folder_associations[k] = [...(meta.folder_associations[k] ?? []), target.name];
  }
  const text = resultText({ added, same, failed, section, target, joined: keys.length });
  const undo = added > 0 || keys.length > 0
    ? { paths: newPaths, folders: addedFolders, section, collection: target?.kind === 'coll' ? target.name : null, keys } : null;
  return { section, added, same, failed, newPaths, folders: addedFolders, keys, text, undo };
}

// "Отменить": the copies removed, the folders taken off the sources, the collection entries gone.
export async function undoDrop(invoke, undo, meta) {
  if (undo.paths.length) await invoke('sfx_import_undo', { paths: undo.paths, section: undo.section });
  for (const path of undo.folders) await invoke('remove_sfx_path', { path, section: undo.section });
  if (undo.collection && meta) {
    for (const k of undo.keys) {
      const left = (meta.folder_associations?.[k] ?? []).filter((n) => n !== undo.collection);
      if (left.length) meta.folder_associations[k] = left;
      else delete meta.folder_associations[k];
    }
  }
}

// Which of the two sections the dragged files look like: used for the hint only.
export function acceptedPath(path) {
  const ext = String(path).toLowerCase().split('.').pop();
  return SOUND_EXT.includes(ext) || VIDEO_EXT.includes(ext);
}
