// The texts of the sound-folder finder ("Найти на компьютере"), without the DOM.

import { plural } from '../../lib/plural.js';

// "{n} файлов" in its Russian plural form, the count still a placeholder for the translator.
export function filesPattern(n) {
  return plural(n, ['{n} файл', '{n} файла', '{n} файлов']);
}

// The label of a folder kind from audio_find_kind.
export function kindLabel(kind) {
  if (kind === 'music') return 'Музыка';
  if (kind === 'mix') return 'Звуки и музыка';
  return 'Звуки';
}

// The rows of the found folders, each marked when it was added as a source during the dialog.
export function foundRows(found, added) {
  return (Array.isArray(found) ? found : []).map((f) => ({
    path: String(f.path ?? ''),
    name: String(f.name ?? ''),
    parent: String(f.parent ?? ''),
    count: Number(f.count) || 0,
    sample: typeof f.sample === 'string' ? f.sample : null,
    likely: f.likely === true,
    added: added.has(String(f.path ?? '')),
  }));
}

// The last name of a path, for the sample file.
export function baseName(path) {
  const parts = String(path ?? '').split('/').filter(Boolean);
  return parts[parts.length - 1] ?? '';
}
