import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findLink, hostOf, shortLink, addSeen, clipboardOffer } from '../../ui/linkdl/logic/links.js';
import { offeredQualities, startQuality, qualityText, expectedSize, recodeNote, recodeTime, qfavWord } from '../../ui/linkdl/logic/quality.js';
import { safeName, linkName, defaultName, extensionOf, startName } from '../../ui/linkdl/logic/names.js';
import { readFailure, failureMessage, itemMessage, MESSAGES } from '../../ui/linkdl/logic/errors.js';
import {
  shownItems, orderItems, formatSize, progressText, addedText, qualityColumn, countText, levelTarget, itemWish, throwsDrops,
} from '../../ui/linkdl/logic/list.js';

test('link page: the link in a text', () => {
  const cases = [
    ['Посмотри (https://youtu.be/abc?t=5?)', 'https://youtu.be/abc?t=5'],
    ['  HTTPS://Example.com/v/1.  ', 'HTTPS://Example.com/v/1'],
    ['see <http://a.org/x> now', 'http://a.org/x'],
    ['«https://vk.com/video-1_2»', 'https://vk.com/video-1_2'],
    ['"https://x.com/a/status/1",', 'https://x.com/a/status/1'],
    ['www.youtube.com/watch?v=abc', 'https://www.youtube.com/watch?v=abc'],
    ['rutube.ru/video/42/', 'https://rutube.ru/video/42/'],
    ['example.com', null],               // no slash after the host
    ['just words here', null],
    ['ftp://files.org/a', null],
    ['https://', null],
    ['', null],
    [`https://a.org/${'x'.repeat(3986)}`, `https://a.org/${'x'.repeat(3986)}`], // 4,000 characters
    [`https://a.org/${'x'.repeat(3987)}`, null],                              // 4,001 characters
  ];
  for (const [text, want] of cases) assert.equal(findLink(text), want, text.slice(0, 40));
});

test('link page: the shown host, the short form, seen links and the clipboard offer', () => {
  assert.equal(hostOf('https://www.youtube.com/watch?v=1'), 'youtube.com');
  assert.equal(hostOf('https://m.vk.com/video1'), 'vk.com');
  assert.equal(hostOf('https://music.youtube.com/x'), 'music.youtube.com');
  assert.equal(shortLink('https://www.youtube.com/watch?v=abc'), 'youtube.com/watch?v=abc');
  const long = shortLink(`https://example.org/${'a'.repeat(80)}`);
  assert.equal(long.length, 58);
  assert.ok(long.endsWith('…'));
  assert.equal(shortLink(`https://example.org/${'a'.repeat(48)}`).length, 60, 'sixty characters stay whole');
  let seen = [];
  for (let i = 0; i < 45; i++) seen = addSeen(seen, `https://a.org/${i}`);
  assert.equal(seen.length, 40);
  assert.equal(seen[0], 'https://a.org/5');
  seen = addSeen(seen, 'https://a.org/5');
  assert.equal(seen.at(-1), 'https://a.org/5');
  assert.equal(seen.length, 40);
  assert.equal(clipboardOffer('https://a.org/5', seen, []), null);
  assert.equal(clipboardOffer('https://b.org/1', [], [{ url: 'https://b.org/1' }]), null);
  assert.equal(clipboardOffer('text https://b.org/2', [], []), 'https://b.org/2');
});

const probe = (heights, { audio = { abr: 128, size: 3e6, codec: 'opus' }, recode = [] } = {}) => ({
  key: 'k1', url: 'https://www.youtube.com/watch?v=abc', duration: 100, audio,
  qualities: heights.map((h) => ({ h, label: h >= 2160 ? '4K' : `${h}p`, fps: 30, size: h * 1e5, recode: recode.includes(h), recode_sec: recode.includes(h) ? 150 : 0 })),
});

test('link page: the qualities on offer and the start value', () => {
  assert.deepEqual(offeredQualities(probe([240, 1080])).map((q) => q.h), [1080, 240], 'fewer than two at 360 or higher');
  assert.deepEqual(offeredQualities(probe([144, 720, 240, 1080])).map((q) => q.h), [1080, 720]);
  const p = probe([480, 1080, 720]);
  const cases = [
    // probe, options, expected
    [p, { qfav: 720 }, 720],
    [p, { qfav: 1440 }, 1080],
    [p, { qfav: 360 }, 480],                          // nothing below: the lowest
    [p, { qfav: 'max' }, 1080],
    [p, { qfav: 'audio' }, 'audio'],
    [probe([480, 1080, 720], { audio: null }), { qfav: 'audio', q: 480 }, 480], // no sound: the page key q
    [p, { q: 720 }, 720],
    [p, { q: 'audio' }, 'audio'],
    [p, { q: 1440 }, 1080],                           // not on offer: highest up to 1080
    [p, { qfav: 720, wish: 480 }, 480],               // a wish wins
    [p, { wish: 'audio', qfav: 720 }, 'audio'],
    [probe([2160, 1440, 1080], { recode: [1080] }), { q: 4320 }, 2160], // no plain one up to 1080: the highest plain
    [probe([1080, 720], { recode: [1080, 720] }), {}, 1080],
    [probe([], {}), { q: 1080 }, 'audio'],
    [probe([], { audio: null }), { qfav: 'audio' }, 0],
  ];
  for (const [pr, opts, want] of cases) assert.equal(startQuality(pr, opts), want, JSON.stringify(opts));
});

test('link page: the quality button, sizes and the conversion note', () => {
  const p = probe([1080, 720], { recode: [1080] });
  assert.equal(qualityText(p, 'audio'), 'Только звук');
  assert.equal(qualityText(p, 720), '720p');
  assert.equal(qualityText(p, 0), 'Лучшее');
  assert.equal(expectedSize(p, 720), 72e6);
  assert.equal(expectedSize(p, 720, 0.5), 36e6);
  assert.equal(expectedSize(p, 'audio'), 3e6);
  assert.equal(recodeNote(p, 720), null);
  assert.equal(recodeNote(p, 1080), 'Дольше, ~3 мин: переведём в формат DaVinci');
  assert.equal(recodeNote(p, 1080, 0.2), 'Дольше, меньше минуты: переведём в формат DaVinci');
  assert.equal(recodeTime(60), '~1 мин');
  assert.equal(recodeTime(61), '~2 мин');
  assert.deepEqual([null, 'max', 'audio', 720].map(qfavWord), ['off', 'max', 'audio', 'h']);
});

test('link page: safe names, default names and extensions', () => {
  assert.equal(safeName('Кот 🐱 / собака?'), 'Кот собака');
  assert.equal(safeName('  ..Hello: "World" <1>|*\\ ..'), 'Hello World 1');
  assert.equal(safeName('ﬁ ①'), 'fi 1', 'compatibility forms');
  assert.equal(safeName('🇷🇺 флаг 👍🏽 👨‍👩‍👧 ❤️ 1️⃣ x\u{E0067}'), 'флаг x');
  assert.equal(safeName('tab\tnew\nline\u0007'), 'tab new line');
  const p = { url: 'https://www.youtube.com/watch?v=abc&t=3', title: 'Мой ролик 🎬 / часть 2?' };
  assert.equal(defaultName(p, 'title'), 'Мой ролик часть 2');
  assert.equal(defaultName(p, 'title', { from: 10, to: 80 }), 'Мой ролик часть 2 0-10–1-20');
  assert.equal(defaultName(p, 'title', { from: 3600, to: 3725.7 }), 'Мой ролик часть 2 1-00-00–1-02-05');
  assert.equal(defaultName(p, 'link'), 'youtube.com watch v=abc');
  assert.equal(linkName('https://vk.com/clips/%D0%BA%D0%BE%D1%82/'), 'vk.com clips кот');
  assert.equal(defaultName({ url: 'https://rutube.ru/video/42/', title: '🎬' }, 'title'), 'rutube.ru video 42', 'an empty title: the link');
  assert.equal(extensionOf({ audio: { codec: 'mp3' } }, 'audio'), '.mp3');
  assert.equal(extensionOf({ audio: { codec: 'opus' } }, 'audio'), '.m4a');
  assert.equal(extensionOf({ audio: { codec: 'mp3' } }, 720), '.mp4');
  assert.equal(startName('  мой/файл?  ', 'def'), 'мой файл');
  assert.equal(startName('???', 'def'), 'def');
  assert.equal(startName('x'.repeat(300), 'def').length, 180);
});

test('link page: reading a failure', () => {
  const cases = [
    [{ err: 'geo', err_text: '', why: 'x' }, ['geo', MESSAGES.geo, 'x']],
    [{ err: 'network', err_text: 'Своё сообщение' }, ['network', 'Своё сообщение', '']],
    ['{"err":"gone","err_text":"","why":"stale"}', ['gone', MESSAGES.gone, 'stale']],
    [new Error('{"err":"bot","err_text":"Войдите","why":""}'), ['bot', 'Войдите', '']],
    ['private', ['private', MESSAGES.private, '']],
    ['disk: Осталось 10 МБ', ['disk', 'Осталось 10 МБ', '']],
    ['live|', ['live', MESSAGES.live, '']],
    ['nonsense: text', ['unknown', 'nonsense: text', '']],
    ['', ['unknown', MESSAGES.unknown, '']],
    [{ err: 'weird' }, ['unknown', MESSAGES.unknown, '']],
    [null, ['unknown', MESSAGES.unknown, '']],
  ];
  for (const [reason, [code, text, why]] of cases) assert.deepEqual(readFailure(reason), { code, text, why }, JSON.stringify(reason));
  assert.equal(Object.keys(MESSAGES).length, 20);
  assert.equal(failureMessage('nope'), MESSAGES.unknown);
  assert.equal(itemMessage({ state: 'canceled', err: 'canceled', err_text: 'x' }), 'Отменено');
  assert.equal(itemMessage({ state: 'error', err: 'disk', err_text: '' }), MESSAGES.disk);
});

test('link page: the list filter, search and order', () => {
  const items = [
    { id: 'a', state: 'done', at: 10, done_at: 50, title: 'Ёлка зимой', audio_only: false },
    { id: 'b', state: 'queued', at: 30, title: 'Second', audio_only: true },
    { id: 'c', state: 'download', at: 40, title: 'Third', channel: 'Канал', audio_only: false },
    { id: 'd', state: 'error', at: 20, done_at: 60, title: 'Broken', audio_only: false },
    { id: 'e', state: 'queued', at: 5, title: 'First queued', audio_only: false },
    { id: 'f', state: 'canceled', at: 1, title: '', path: '/x/Мой файл.mp4', audio_only: true },
  ];
  assert.deepEqual(orderItems(items).map((i) => i.id), ['c', 'e', 'b', 'd', 'a', 'f']);
  assert.deepEqual(shownItems(items, 'audio', '').map((i) => i.id), ['b', 'f']);
  assert.deepEqual(shownItems(items, 'video', '').map((i) => i.id), ['c', 'e', 'd', 'a']);
  assert.deepEqual(shownItems(items, 'err', '').map((i) => i.id), ['d', 'f']);
  assert.deepEqual(shownItems(items, 'all', 'елка').map((i) => i.id), ['a']);
  assert.deepEqual(shownItems(items, 'all', 'КАНАЛ third').map((i) => i.id), ['c']);
  assert.deepEqual(shownItems(items, 'all', 'мой файл').map((i) => i.id), ['f']);
  assert.deepEqual(['1 загрузка', '3 загрузки', '11 загрузок'], [1, 3, 11].map(countText));
});

test('link page: row texts', () => {
  assert.deepEqual([2.5e9, 1e9, 25.44e6, 250e6, 999, 10].map(formatSize), ['2,5 ГБ', '1,0 ГБ', '25,4 МБ', '250 МБ', '1 КБ', '1 КБ']);
  const now = 1_000_000;
  assert.deepEqual([now - 5, now - 300, now - 7300, now - 90000, now - 5 * 86400].map((t) => addedText({ at: t }, now)),
    ['только что', '5 мин назад', '2 ч назад', 'вчера', '5 дн. назад']);
  assert.equal(addedText({ at: now - 9999, done_at: now - 10 }, now), 'только что');
  assert.equal(progressText({ state: 'queued' }), 'В очереди');
  assert.equal(progressText({ state: 'tools' }, 0.42), 'Готовлю загрузчик… 42%');
  assert.equal(progressText({ state: 'download', pct: 0.5, speed: 2.5e6, eta: 75 }), 'Скачиваю · 50% · 2,5 МБ/с · осталось 1 мин');
  assert.equal(progressText({ state: 'download', pct: 0, speed: 800e3, eta: 0.5 }), 'Скачиваю · 800 КБ/с');
  assert.equal(progressText({ state: 'mux', stage: 'Вырезаю отрезок', pct: 0.1, speed: 5e6, eta: 400000 }), 'Вырезаю отрезок · 10%');
  assert.equal(progressText({ state: 'mux', pct: 0 }), 'Собираю файл');
  assert.equal(qualityColumn({ audio_only: true }), 'Звук');
  assert.equal(qualityColumn({ label: '1080p', quality: 1080, from: 10, to: 80.6, duration: 100 }), '1080p 0:10–1:20');
  assert.equal(qualityColumn({ label: '', quality: 720, from: null, to: null }), '720p');
  assert.deepEqual([['download', 0.5], ['mux', 0.5], ['tools', 0], ['queued', 1]].map(([state, pct]) => levelTarget({ state, pct }, 0.5)),
    [0.35, 0.85, 0.35, 0]);
  const dl = { state: 'download', pct: 0.5, speed: 1e6 };
  assert.deepEqual([
    [dl, { ...dl, pct: 0.52 }], [dl, { ...dl, pct: 0.56 }], [dl, { ...dl, speed: 1.7e6 }], [dl, { ...dl, speed: 1.5e6 }],
    [dl, { state: 'mux', pct: 0 }], [null, dl],
  ].map(([a, b]) => throwsDrops(a, b)), [false, true, true, false, true, false]);
  assert.deepEqual(itemWish({ url: 'u', audio_only: false, quality: 720, from: 10, to: 20, duration: 100 }),
    { link: 'u', quality: 720, cut: true, from: 10, to: 20 });
  assert.deepEqual(itemWish({ url: 'u', audio_only: true, quality: 0, from: null, to: null, duration: 100 }),
    { link: 'u', quality: 'audio', cut: false, from: null, to: null });
});
