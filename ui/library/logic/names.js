// Shown names of library items, the name review's "says nothing" rule and the library's counted
// words (the plural rule itself is ui/lib/plural.js).

import { pluralIndex, plural } from '../../lib/plural.js';

const SITE_TLDS = 'com|net|org|io|app|me|is|cc|to|ru|biz|info|co|tv|cx|ch|lol|xyz|site|online|pro|top|vip';
const SITE = `(?:[a-z0-9-]+\\.)+(?:${SITE_TLDS})`;
const LEADING_SITE = new RegExp(`^\\s*${SITE}\\s*[-_|:]`, 'i');
const BRACKET_SITE = new RegExp(`[\\(\\[]\\s*${SITE}\\s*[\\)\\]]`, 'gi');
const EN_LABEL = '(?:(?:official\\s*)?(?:music\\s*)?(?:lyrics? video|video|audio|lyrics?|visuali[sz]er|clip|hd|hq|4k|full\\s?hd|1080p|720p))';
const BRACKET_EN = new RegExp(`[\\(\\[]\\s*${EN_LABEL}\\s*[\\)\\]]`, 'gi');
const RU_LABEL = '(?:официальн(?:ое|ый)\\s+(?:видео|клип|аудио)|премьера клипа|премьера|клип|текст песни)';
const BRACKET_RU = new RegExp(`[\\(\\[]\\s*${RU_LABEL}\\s*[\\)\\]]`, 'gi');
const BITRATE = /(?:[\s_-]\(?\d{2,4}\s?kbps\)?|[\(\[]\s*\d{2,4}\s?kbps\s*[\)\]])/gi;
const BRACKET_K = /[\(\[]\s*\d{2,4}k\s*[\)\]]/gi;
// What the folding of spaces and the trimming of the ends would change: a run of spaces, a space
// other than " ", or a character trimmed at the start or the end.
const SPACES_OR_ENDS = /\s\s|[^\S ]|^[\s\-_|.]|[\s\-_|]$/;

// The name an own file shows: site names, video labels and bit-rates taken away. A result shorter
// than two characters leaves the name as it was.
// Each pattern is tried only when the name holds the character or word it needs (a list of
// 100,000 names is cleaned before the first rows show).
export function cleanName(name) {
  const raw = String(name ?? '');
  let s = raw;
  const brackets = s.includes('(') || s.includes('[');
  if (s.includes('.')) {
    s = s.replace(LEADING_SITE, ' ');
    if (brackets) s = s.replace(BRACKET_SITE, ' ');
  }
  if (brackets) s = s.replace(BRACKET_EN, ' ').replace(BRACKET_RU, ' ');
  if (/kbps/i.test(s)) s = s.replace(BITRATE, ' ');
  if (brackets) s = s.replace(BRACKET_K, ' ');
  // Most names have no spaces to fold and nothing to trim at either end.
  if (SPACES_OR_ENDS.test(s)) s = s.replace(/\s+/g, ' ').replace(/^[\s\-_|.]+/, '').replace(/[\s\-_|]+$/, '');
  return s.length < 2 ? raw : s;
}

const EMPTY_WORDS = new Set(('audio sound sounds track file new record recording untitled sample final copy take clip ' +
  'export mix master version img vid rec dsc mov zvuk zvuki звук звуки файл запись новый новая копия трек дубль').split(' '));

// A name says nothing when none of its words of three or more letters lies outside the list.
export function saysNothing(name) {
  const words = String(name ?? '').toLowerCase().match(/[a-zа-яё]+/g) ?? [];
  return !words.some((w) => w.length >= 3 && !EMPTY_WORDS.has(w));
}

export const SOUND_FORMS = ['звук', 'звука', 'звуков'];
export const TRACK_FORMS = ['трек', 'трека', 'треков'];
export const FOLDER_FORMS = ['папка', 'папки', 'папок'];
export const BAR_FORMS = ['такт', 'такта', 'тактов'];

export function countText(n, forms) {
  return `${n} ${plural(n, forms)}`;
}

// "звука" when n takes the form for 1, else "звуков" (the name review's lines).
export function soundsWord(n) {
  return pluralIndex(n) === 0 ? 'звука' : 'звуков';
}

// Characters a file name cannot carry, removed from a cloud item's shown name.
export function safeFileName(name) {
  return String(name ?? '').replace(/[\\/:*?"<>|]/g, '');
}
