// Library text search speed: index build and per-keystroke search over a generated library.
// Run: node bench/search.mjs [items=20000] [rounds=20]
//
// Every query is typed letter by letter ("в", "вз", "взр", …); each prefix is one keystroke and
// one search, as the sound view runs it on every change. The index is built once per list (the
// first search after dirty()).

import { performance } from 'node:perf_hooks';

import { dirty, search } from '../ui/lib/zv-text.js';

const COUNT = Number(process.argv[2] ?? 20000);
const ROUNDS = Number(process.argv[3] ?? 20);

// A small deterministic generator, so that runs compare.
let seed = 12345;
const rand = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32);
const pick = (list) => list[Math.floor(rand() * list.length)];

const RU = ['взрыв', 'удар', 'шаги', 'дверь', 'скрип', 'ветер', 'дождь', 'гром', 'огонь', 'дым', 'вода', 'капли',
  'стекло', 'металл', 'щелчок', 'звонок', 'машина', 'мотор', 'толпа', 'смех', 'аплодисменты', 'птицы', 'лес',
  'город', 'улица', 'кухня', 'бумага', 'клавиатура', 'мышь', 'телефон', 'уведомление', 'переход', 'свист',
  'глухой', 'тяжелый', 'короткий', 'длинный', 'далекий', 'близкий', 'мягкий', 'резкий', 'большой', 'малый'];
const EN = ['whoosh', 'hit', 'impact', 'boom', 'swoosh', 'riser', 'glitch', 'click', 'pop', 'ding', 'cash',
  'shutter', 'typing', 'footsteps', 'door', 'creak', 'wind', 'rain', 'thunder', 'fire', 'water', 'drops',
  'glass', 'metal', 'bell', 'phone', 'crowd', 'laugh', 'applause', 'birds', 'forest', 'city', 'street',
  'paper', 'keyboard', 'mouse', 'transition', 'cinematic', 'deep', 'heavy', 'short', 'long', 'soft', 'hard'];
const KINDS = ['whoosh', 'hit', 'pop', 'shutter', 'typing', 'click', 'ding', 'notification', 'glitch', 'cash',
  'error', 'like', 'riser', '', '', ''];
const TAGS = ['взрывы', 'переходы', 'интерфейс', 'природа', 'город', 'атмосфера', 'удары', 'мультяшные'];
const COLLECTIONS = ['Любимое', 'Для влогов', 'Реклама', 'Трейлер'];
const MOODS = ['calm', 'happy', 'epic', 'dark', 'sad', 'tense', 'uplifting', 'chill'];
const GENRES = ['hip hop', 'lo-fi', 'electronic', 'rock', 'ambient', 'cinematic orchestral', 'pop'];
const INSTR = ['piano', 'drums', 'strings', 'bass', 'synthesizer', 'acoustic guitar'];

function makeLibrary(count) {
  const items = [];
  const meta = { folders: [], tags: [], tag_associations: {}, folder_associations: {}, kind_overrides: {} };
  for (let i = 0; i < count; i++) {
    const words = Array.from({ length: 1 + Math.floor(rand() * 3) }, () => pick(rand() < 0.5 ? RU : EN));
    const name = `${words.join(rand() < 0.5 ? ' ' : '_')}${rand() < 0.4 ? `_${String(i % 100).padStart(2, '0')}` : ''}`;
    const folder = `/home/user/Sounds/${pick(['SFX', 'Packs', 'Downloads'])}/${pick(EN)} ${pick(['pack', 'vol 2', 'kit'])}`;
    const key = `${folder.slice(17)}/${name}.wav`.toLowerCase();
    const isMusic = rand() < 0.1;
    const item = {
      name,
      orig: `${name}.wav`,
      raw: rand() < 0.2 ? `freesound_${i}_${name}` : name,
      key,
      kind: isMusic ? '' : pick(KINDS),
      sub: pick(['', 'Удары', 'Atmos', 'UI']),
      dir: folder,
      music: isMusic
        ? { moods: [pick(MOODS), pick(MOODS)], genres: [pick(GENRES)], instr: [pick(INSTR)], bpm: 60 + Math.floor(rand() * 100), energy: 1 + Math.floor(rand() * 5) }
        : null,
      cloud: rand() < 0.15 ? { genres: 'sfx,foley', descr: `${pick(EN)} ${pick(EN)} recorded close`, moods: [], en: pick(EN) } : null,
      last_used: rand() < 0.1 ? 1_700_000_000 + i : 0,
      score: rand() < 0.1 ? rand() * 50 : 0,
      idx: i,
    };
    items.push(item);
    if (rand() < 0.2) meta.tag_associations[key] = [pick(TAGS)];
    if (rand() < 0.05) meta.folder_associations[key] = [pick(COLLECTIONS)];
  }
  return { items, meta };
}

const QUERIES = [
  'взрыв', // Russian, typed in full
  'удары тяжелые', // two words, endings
  'whoosh', // English
  'whosh', // typo
  'crfxrb', // wrong layout ("скачки", not in the library: the retry runs and finds nothing)
  'ldthm', // wrong layout of "дверь"
  'дым без огня', // exclusion
  'спокойная', // Russian word of a mood
  'notification ding', // kind and name
  'zzzz', // nothing at all
];

const stats = (ms) => {
  const s = [...ms].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
};
const f = (x) => x.toFixed(2).padStart(8);

const { items, meta } = makeLibrary(COUNT);

const builds = [];
for (let r = 0; r < Math.max(3, Math.min(ROUNDS, 10)); r++) {
  dirty();
  const t0 = performance.now();
  search(items, meta, 'x'); // builds the index, then one cheap search
  builds.push(performance.now() - t0);
}
const b = stats(builds);

console.log(`library: ${COUNT} sounds; node ${process.version}`);
console.log(`index build (first search after dirty()), ms: median ${f(b.median)}  max ${f(b.max)}`);
console.log('per keystroke, ms (each prefix of the query is one search):');
console.log(`${'query'.padEnd(20)} ${'found'.padStart(6)} ${'median'.padStart(8)} ${'p95'.padStart(8)} ${'max'.padStart(8)}`);
const everything = [];
for (const q of QUERIES) {
  const times = [];
  let found = 0;
  for (let r = 0; r < ROUNDS; r++) {
    for (let n = 1; n <= q.length; n++) {
      const t0 = performance.now();
      const res = search(items, meta, q.slice(0, n));
      times.push(performance.now() - t0);
      if (n === q.length) found = res.scores.size;
    }
  }
  everything.push(...times);
  const s = stats(times);
  console.log(`${q.padEnd(20)} ${String(found).padStart(6)} ${f(s.median)} ${f(s.p95)} ${f(s.max)}`);
}
const all = stats(everything);
console.log(`${'all keystrokes'.padEnd(20)} ${''.padStart(6)} ${f(all.median)} ${f(all.p95)} ${f(all.max)}`);
