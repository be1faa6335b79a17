// The name review's rules: which sounds are candidates, what the review offers for each, what a
// choice does to the library metadata, and the lines it shows.

import { saysNothing, soundsWord } from './names.js';

// Own sounds without a given name whose file name says nothing.
export function reviewCandidates(items) {
  return (items ?? []).filter((x) => x && !x.cloud && !x.given && saysNothing(x.name));
}

// The candidates the helper suggested names for, in list order, each with up to three names
// (the same name in another case counts once).
export function reviewSteps(candidates, answer) {
  const found = answer && typeof answer === 'object' && answer.items && typeof answer.items === 'object' ? answer.items : {};
  const steps = [];
  for (const item of candidates) {
    const rows = Array.isArray(found[item.path]) ? found[item.path] : [];
    const names = [];
    const seen = new Set();
    for (const r of rows) {
      const name = typeof r?.[0] === 'string' ? r[0].trim() : '';
      if (!name || seen.has(name.toLowerCase())) continue;
      seen.add(name.toLowerCase());
      names.push(name);
      if (names.length === 3) break;
    }
    if (names.length) steps.push({ item, names });
  }
  return steps;
}

// A choice: a name is stored (at most 80 characters), null removes the given name.
export function applyChoice(meta, key, name) {
  if (!meta.names || typeof meta.names !== 'object') meta.names = {};
  const clean = typeof name === 'string' ? name.trim().slice(0, 80) : '';
  if (clean) meta.names[key] = clean;
  else delete meta.names[key];
  return Boolean(clean);
}

export function givenCount(meta) {
  return Object.values(meta?.names ?? {}).filter((v) => typeof v === 'string' && v).length;
}

// The settings line: what the review would do, and the given names with their way back.
export function settingsLines(candidates, given) {
  const lead = candidates > 0
    ? `У ${candidates} ${soundsWord(candidates)} названия вроде «82» или «Audio_0034» — Studio послушает их и предложит варианты, вы выберете`
    : 'Непонятных названий нет — у всех звуков названия со смыслом';
  const own = given > 0 ? `Своё название у ${given} ${soundsWord(given)} — файлы на диске не менялись` : null;
  return { lead, own };
}

// The closing line of a review that gave `named` sounds a new name.
export function doneLine(named) {
  const head = named > 0 ? `Новое название у ${named} ${soundsWord(named)}` : 'Названия остались как были';
  return `${head}. Файлы на диске не менялись — вернуть исходное можно в меню звука`;
}

// Why the review cannot start, or null.
export function refusal({ mode, ready, candidates }) {
  if (mode === 'music') return 'Разбор названий — для звуков: у треков названия лучше не выдумывать';
  if (!ready) return 'Сначала дождитесь анализа звуков — по нему Studio понимает, что звучит';
  if (!candidates) return 'Непонятных названий нет';
  return null;
}
