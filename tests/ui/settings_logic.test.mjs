// Settings dialog logic without the DOM: hotkey notation, the zoom control, search and themes.
// Run: node --test tests/ui

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { recordKey, displayCombo, keyName } from '../../ui/settings/logic/hotkey.js';
import { createZoomControl, normalizeZoom, zoomKeyAction, appAlpha } from '../../ui/settings/logic/zoom.js';
import { searchSettings, matchingRows } from '../../ui/settings/logic/search.js';
import { searchEntries, resolveTarget, navId } from '../../ui/settings/logic/pages.js';
import {
  pastel, readyThemeRecord, inkRecord, customColorRecord, effectRecord, readVisual, fluidPalette,
} from '../../ui/settings/logic/themes.js';
import { formatSize } from '../../ui/settings/logic/format.js';
import { feedbackTopic, feedbackContext, feedbackPlace, attachedParts, sendFailure, kindInfo } from '../../ui/settings/logic/feedback.js';
import { filesPattern, kindLabel, foundRows, baseName } from '../../ui/settings/logic/finder.js';

const press = (code, key, mods = {}) => ({ code, key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

describe('hotkey recorder', () => {
  test('a modifier alone keeps recording; Escape cancels', () => {
    assert.deepEqual(recordKey(press('ShiftLeft', 'Shift', { shiftKey: true })), { state: 'continue' });
    assert.deepEqual(recordKey(press('ControlRight', 'Control', { ctrlKey: true })), { state: 'continue' });
    assert.deepEqual(recordKey(press('Escape', 'Escape')), { state: 'cancel' });
  });

  test('combinations in Ctrl, Alt, Shift, Cmd order', () => {
    const cases = [
      [press('F5', 'F5', { shiftKey: true }), {}, 'Shift+F5'],
      [press('KeyQ', 'й', { altKey: true }), {}, 'Alt+Q'], // physical code, not the layout's letter
      [press('Digit3', '#', { ctrlKey: true, shiftKey: true }), {}, 'Ctrl+Shift+3'],
      [press('ArrowUp', 'ArrowUp', { ctrlKey: true, altKey: true }), {}, 'Ctrl+Alt+Up'],
      [press('KeyK', '˚', { altKey: true, metaKey: true }), { mac: true }, 'Alt+Cmd+K'],
      [press('KeyK', 'k', { metaKey: true, ctrlKey: true }), {}, 'Ctrl+K'], // no Cmd off macOS
      [press('Space', ' ', { altKey: true }), {}, 'Alt+SPACE'],
    ];
    for (const [e, opts, combo] of cases) assert.deepEqual(recordKey(e, opts), { state: 'done', combo });
  });

  test('display with symbols only on macOS', () => {
    assert.equal(displayCombo('Alt+Cmd+K', { mac: true }), '⌥⌘K');
    assert.equal(displayCombo('Ctrl+Shift+F5', { mac: true }), '⌃⇧F5');
    assert.equal(displayCombo('Alt+Q'), 'Alt+Q');
    assert.equal(keyName('Numpad1', '1'), '1');
  });
});

describe('zoom control', () => {
  function fake() {
    const calls = [];
    const usage = [];
    const invoke = async (cmd, args) => {
      calls.push([cmd, args]);
      if (cmd === 'get_ui_zoom') return 1.2;
      return args.zoom;
    };
    return { calls, usage, control: createZoomControl({ invoke, usage: (...a) => usage.push(a) }) };
  }

  test('100 % twice sends once', async () => {
    const { calls, usage, control } = fake();
    await control.load();
    await control.set(100);
    await control.set(100);
    assert.deepEqual(calls.filter(([c]) => c === 'set_ui_zoom'), [['set_ui_zoom', { zoom: 1 }]]);
    assert.deepEqual(usage, [['setting_change', 'ui_zoom']]);
  });

  test('the value in force is not sent, also while a request runs', async () => {
    const { calls, control } = fake();
    await control.load();
    await control.set(1.2);
    const a = control.set(0.9);
    const b = control.set(0.9);
    await Promise.all([a, b]);
    assert.deepEqual(calls.filter(([c]) => c === 'set_ui_zoom').map(([, x]) => x.zoom), [0.9]);
  });

  test('clamping, rounding and keys', () => {
    assert.equal(normalizeZoom(2), 1.5);
    assert.equal(normalizeZoom(0.5), 0.75);
    assert.equal(normalizeZoom(1.234), 1.25);
    assert.equal(normalizeZoom(115), 1.15);
    assert.equal(normalizeZoom(NaN), 1);
    assert.equal(zoomKeyAction(press('Equal', '=', { ctrlKey: true })), 'in');
    assert.equal(zoomKeyAction(press('Minus', '-', { ctrlKey: true })), 'out');
    assert.equal(zoomKeyAction(press('Digit0', '0', { ctrlKey: true })), 'reset');
    assert.equal(zoomKeyAction(press('Digit0', '0', { metaKey: true })), null);
    assert.deepEqual([appAlpha(4), appAlpha(0), appAlpha(90)], ['0.960', '1.000', '0.300']);
  });

  test('a failed request restores the value in force', async () => {
    const calls = [];
    const control = createZoomControl({
      invoke: async (cmd, args) => {
        calls.push(cmd);
        if (cmd === 'get_ui_zoom') return 1;
        throw new Error('nope');
      },
    });
    await control.load();
    await assert.rejects(control.set(1.1));
    assert.equal(control.zoom, 1);
  });
});

describe('settings search', () => {
  const entries = searchEntries((sec) => (sec === 'more' ? 'Сообщить о проблеме Папка с логами' : ''));

  test('a keyword finds its page; "telegram" leaves the notification page only when it is built', () => {
    const r = searchSettings(entries, '  Масштаб ');
    assert.deepEqual([...r.visible], ['window']);
    assert.equal(r.nothing, false);
    assert.deepEqual(r.groups, { sfx: false, music: false });
    const t = searchSettings(entries, 'telegram');
    assert.equal(t.nothing, true); // the notification page is not in this build
  });

  test('page text of shared pages and group headings', () => {
    assert.deepEqual([...searchSettings(entries, 'логами').visible], ['more']);
    const r = searchSettings(entries, 'плейлисты');
    assert.deepEqual([...r.visible], ['folders:sfx', 'folders:music']);
    assert.deepEqual(r.groups, { sfx: true, music: true });
    assert.equal(searchSettings(entries, '').visible.size, entries.length);
  });

  test('rows to highlight', () => {
    const rows = [{ text: 'Язык интерфейса', heading: 'Основное' }, { text: 'Запуск', heading: 'Автозапуск' }];
    assert.deepEqual(matchingRows(rows, 'ЯЗЫК'), [0]);
    assert.deepEqual(matchingRows(rows, 'автозапуск'), [1]);
    assert.deepEqual(matchingRows(rows, ''), []);
  });

  test('opening targets', () => {
    assert.deepEqual(resolveTarget('sources', { mode: 'music' }), { sec: 'sources', mode: 'music' });
    assert.equal(navId('sources', 'music'), 'sources:music');
    assert.equal(resolveTarget(undefined, { last: 'theme' }).sec, 'theme');
    assert.equal(resolveTarget('updates').sec, 'general'); // not built: the first page
  });
});

describe('themes', () => {
  test('ready themes keep noise and glow', () => {
    const current = { preset: 'red', accent: '#ff4d5e', ink: 'mint', noise: 0.3, glowK: 0.7 };
    assert.equal(pastel('#ff5fa2'), '#ffdfec');
    assert.deepEqual(readyThemeRecord('pink', current), {
      preset: 'pink', accent: '#ff5fa2', text: '#ffdfec', bg: '#ff5fa2', noise: 0.3, glowK: 0.7,
    });
    assert.deepEqual(readyThemeRecord('mono', current), { preset: 'mono', accent: '#e0e0e0', noise: 0.3, glowK: 0.7 });
    assert.deepEqual(readyThemeRecord('', current), { noise: 0.3, glowK: 0.7 });
  });

  test('own colours clear the ready theme; the text colour also the ink', () => {
    const current = { preset: 'blue', accent: '#4d8dff', ink: 'gold' };
    assert.deepEqual(customColorRecord('accent', '#E63946', current), { accent: '#e63946', ink: 'gold' });
    assert.deepEqual(customColorRecord('text', '#d9d9d9', current), { accent: '#4d8dff', text: '#d9d9d9' });
    assert.deepEqual(customColorRecord('bg', null, { bg: '#000000' }), {});
    assert.deepEqual(inkRecord('g-ocean', { preset: 'pink', text: '#ffdfec', bg: '#ff5fa2' }), { bg: '#ff5fa2', ink: 'g-ocean' });
  });

  test('switching an effect off keeps its strength', () => {
    const off = effectRecord('noise', { on: false }, { noise: 0.8 });
    assert.deepEqual(off, { noiseK: 0.8 });
    assert.deepEqual(effectRecord('noise', { on: true }, off), { noise: 0.8 });
    assert.deepEqual(effectRecord('glow', { on: true }, {}), { glow: 0.5 });
    assert.deepEqual(effectRecord('glow', { strength: 0.25 }, { glow: true }), { glow: 0.25 });
  });

  test('fluid settings and palette', () => {
    assert.deepEqual(readVisual('{"fx":false,"amt":9,"color":"red"}'), { fx: false, amt: 1.6, color: 'theme' });
    assert.deepEqual(readVisual('nope'), { fx: true, amt: 1, color: 'theme' });
    const p = fluidPalette('#ff0000');
    assert.equal(p.length, 5);
    assert.equal(p[0], 'hsl(0.0 100.0% 60.0%)');
    assert.equal(p[1], 'hsl(10.8 100.0% 42.0%)');
  });

  test('sizes', () => {
    assert.equal(formatSize(1.5 * 1024 * 1024), '1,5 МБ');
    assert.equal(formatSize(512 * 1024), '512 КБ');
    assert.equal(formatSize(0), '0 КБ');
  });
});

describe('English texts', () => {
  test('every Russian text of the settings dialog has its English', async () => {
    const { readdirSync, readFileSync, statSync } = await import('node:fs');
    const { join } = await import('node:path');
    const { fileURLToPath } = await import('node:url');
    const { PAGES } = await import('../../ui/settings/logic/pages.js');
    const { SETTINGS_EN } = await import('../../ui/i18n/settings.en.js');
    const root = fileURLToPath(new URL('../../ui/settings', import.meta.url));
    const files = [];
    const walk = (dir) => {
      for (const name of readdirSync(dir)) {
        const p = join(dir, name);
        if (statSync(p).isDirectory()) walk(p);
        else if (name.endsWith('.js')) files.push(p);
      }
    };
    walk(root);
    const keywords = new Set(PAGES.flatMap((p) => p.keywords));
    const missing = [];
    for (const f of files) {
      for (const [, text] of readFileSync(f, 'utf8').matchAll(/'([^'\n]*[А-Яа-яЁё][^'\n]*)'/g)) {
        // Search keywords are never shown; the guest's avatar letter and the language's own name stay.
        if (keywords.has(text) || text === 'Г' || text === 'Русский') continue;
        let i = 0;
        const key = text.trim().replace(/\{\w+\}/g, () => `{${i++}}`);
        if (!(key in SETTINGS_EN)) missing.push(text);
      }
    }
    assert.deepEqual(missing, []);
  });
});

describe('feedback form', () => {
  test('the topic is the kind and the first line, cut past 80 characters', () => {
    const cases = [
      ['bug', '  Не играет звук\nА потом ещё', 'Ошибка: Не играет звук'],
      ['idea', 'ж'.repeat(80), `Идея: ${'ж'.repeat(80)}`],
      ['idea', 'ж'.repeat(81), `Идея: ${'ж'.repeat(79)}…`],
      ['small', `${'😀'.repeat(81)}\nrest`, `Мелочь: ${'😀'.repeat(79)}…`], // characters, not UTF-16 units
      ['nonsense', 'x', 'Ошибка: x'],
    ];
    for (const [kind, message, topic] of cases) assert.equal(feedbackTopic(kind, message), topic, message);
    assert.equal(kindInfo('idea').prompt, 'Чего не хватает? Что бы вы добавили или сделали по-другому?');
  });

  test('the context names the sound mode, the settings and the error it was opened from', () => {
    const cases = [
      [{ mode: 'sfx', fromSettings: false, error: '' }, 'Sound FX'],
      [{ mode: 'music', fromSettings: true, error: '' }, 'Music, настройки'],
      [{ mode: 'sfx', fromSettings: false, error: 'Нет связи' }, 'Sound FX, ошибка: «Нет связи»'],
      [{ mode: 'music', fromSettings: true, error: 'x' }, 'Music, настройки, ошибка: «x»'],
    ];
    for (const [opts, context] of cases) assert.equal(feedbackContext(opts), context, JSON.stringify(opts));
    assert.equal(feedbackPlace({ mode: 'music', fromSettings: false }), 'Music');
  });

  test('what goes with the message, and the text of a failure', () => {
    const texts = (o) => attachedParts(o).map((p) => p.text).join(' · ');
    assert.equal(texts({ error: 'Сбой', version: '1.0.39', place: 'Sound FX', email: 'me@mail.ru' }),
      '«Сбой» · версия 1.0.39 · Sound FX · Linux · me@mail.ru');
    assert.equal(texts({ error: '', version: '', place: 'Music', email: '' }), 'Music · Linux');
    assert.deepEqual(attachedParts({ error: 'e', version: '1', place: 'p', email: 'm' }).map((p) => p.user), [true, false, false, true, true]);
    assert.equal(sendFailure('Заполните тему и сообщение'), 'Заполните тему и сообщение');
    for (const nothing of ['', '  ', null, { code: 1 }]) assert.equal(sendFailure(nothing), 'Не удалось отправить');
  });
});

describe('sound-folder finder', () => {
  test('counts, kinds and rows as the dialog shows them', () => {
    assert.deepEqual([1, 3, 5, 11, 21, 24].map(filesPattern),
      ['{n} файл', '{n} файла', '{n} файлов', '{n} файлов', '{n} файл', '{n} файла']);
    assert.deepEqual(['music', 'mix', 'sfx', undefined].map(kindLabel), ['Музыка', 'Звуки и музыка', 'Звуки', 'Звуки']);
    const rows = foundRows([
      { path: '/h/Downloads/Pack', name: 'Pack', parent: '/h/Downloads', count: 24, sample: '/h/Downloads/Pack/a.wav', likely: true },
      { path: '/h/x', name: 'x', parent: '/h', count: 10, sample: null, likely: false },
    ], new Set(['/h/x']));
    assert.deepEqual(rows.map((r) => [r.name, r.count, r.sample, r.likely, r.added]),
      [['Pack', 24, '/h/Downloads/Pack/a.wav', true, false], ['x', 10, null, false, true]]);
    assert.deepEqual(foundRows(null, new Set()), []);
    assert.equal(baseName('/h/Downloads/Pack/a.wav'), 'a.wav');
  });
});
