// «Найти на компьютере» on the settings' sources page against the fake command channel: progress
// while audio_find runs, the stop, the found rows, a folder's files with durations, and adding it.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { projectVersion, startRig, until } from './rig.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

const FOUND = [
  { path: '/home/u/Downloads/Whoosh Pack', name: 'Whoosh Pack', parent: '/home/u/Downloads', count: 21,
    sample: '/home/u/Downloads/Whoosh Pack/w01.wav', likely: true },
  { path: '/home/u/Stuff/<b>x</b>', name: '<b>x</b>', parent: '/home/u/Stuff', count: 12, sample: null, likely: false },
];

const COMMANDS = {
  get_saved_email: { result: '' },
  get_previews_path: { result: '' },
  get_disabled_effects: { result: [] },
  get_ui_flag: { result: true },
  show_at_mouse: { result: null },
  log_usage: { result: null },
  set_tray_lang: { result: null },
  get_sfx_paths: { result: [] },
  sfx_trim_status: { result: { folders: [], off: [], dir: '', bytes: 0 } },
  get_import_dir: { result: '/home/u/Music/Zelvo Studio/Добавленные звуки' },
  audio_find_stop: { result: null },
  audio_find_kind: { result: { kind: 'sfx', short: 2, long: 0 } },
  audio_find_files: { result: { total: 2, items: [
    { path: '/home/u/Downloads/Whoosh Pack/w01.wav', name: 'w01', rel: '' },
    { path: '/home/u/Downloads/Whoosh Pack/air/w02.wav', name: 'w02', rel: 'air' }] } },
  audio_probe: { result: [1.4, null] },
  add_sfx_path: { result: ['/home/u/Downloads/Whoosh Pack'] },
};

test('a search shows its progress, stops, lists its folders and adds one as a source', async () => {
  const page = await rig.open('/index.html', { commands: COMMANDS, storage: { last_seen_version: projectVersion } });
  await until(page, () => window.zvSettings, null, 'the main page');
  await page.evaluate(() => {
    window.__zvFake.hold('audio_find');
    window.zvSettings.open('sources', 'sfx');
  });
  await until(page, () => document.getElementById('zvsFindSources'), null, 'the sources page');
  await page.click('#zvsFindSources');
  await until(page, () => window.__zvFake.callsOf('audio_find').length === 1, null, 'audio_find called');

  await page.evaluate(() => window.__zvFake.emit('audio-find-progress', { dirs: 400, files: 37, at: '/home/u/Documents/a' }));
  await until(page, () => document.getElementById('zvsFinderStatus').textContent === 'Просмотрено папок: 400, звуков: 37',
    null, 'the progress line');
  await page.click('#zvsFinderStop');
  await until(page, () => window.__zvFake.callsOf('audio_find_stop').length === 1, null, 'audio_find_stop');
  await page.evaluate((found) => window.__zvFake.release('audio_find', { result: found }), FOUND);
  await until(page, () => document.querySelectorAll('#zvsFinderList .zvs-finder-item').length === 2, null, 'the rows');
  const seen = await page.evaluate(() => ({
    status: document.getElementById('zvsFinderStatus').textContent,
    stopShown: !document.getElementById('zvsFinderStop').hidden,
    rows: [...document.querySelectorAll('#zvsFinderList .zvs-finder-item')].map((r) => ({
      name: r.querySelector('.zvs-list-name').textContent,
      subs: [...r.querySelectorAll('.zvs-list-sub')].map((s) => s.textContent),
      likely: !!r.querySelector('.zvs-finder-likely'),
      count: r.querySelector('.zvs-badge').textContent,
      bold: !!r.querySelector('b'),
    })),
  }));
  assert.deepEqual(seen, {
    status: 'Поиск остановлен. Найдено папок: 2',
    stopShown: false,
    rows: [
      { name: 'Whoosh Pack', subs: ['/home/u/Downloads', '♪ w01.wav'], likely: true, count: '21 файл', bold: false },
      { name: '<b>x</b>', subs: ['/home/u/Stuff'], likely: false, count: '12 файлов', bold: false },
    ],
  });

  await page.click('#zvsFinderList .zvs-finder-item');
  await until(page, () => {
    const d = document.querySelector('.zvs-finder-detail:not([hidden])');
    return d && d.querySelector('.zvs-finder-kind').textContent === 'Звуки' &&
      [...d.querySelectorAll('.zvs-finder-dur')].map((x) => x.textContent).join() === '0:01,--:--';
  }, null, 'the kind, files and durations');
  assert.deepEqual(await page.evaluate(() => [
    window.__zvFake.callsOf('audio_find_files'), window.__zvFake.callsOf('audio_probe')]), [
    [{ path: '/home/u/Downloads/Whoosh Pack', offset: 0, limit: 100 }],
    [{ paths: ['/home/u/Downloads/Whoosh Pack/w01.wav', '/home/u/Downloads/Whoosh Pack/air/w02.wav'] }],
  ]);

  await page.click('.zvs-finder-add');
  await until(page, () => document.querySelector('.zvs-finder-add').textContent === 'Добавлено', null, 'added');
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('add_sfx_path')),
    [{ path: '/home/u/Downloads/Whoosh Pack', section: 'sfx' }]);
  await until(page, () => [...document.querySelectorAll('#zvsSourceList .zvs-list-sub')].some((e) => e.textContent === '/home/u/Downloads/Whoosh Pack'),
    null, 'the page lists the new source');

  // Escape closes the finder and leaves the settings open; a finished search is not stopped again.
  await page.keyboard.press('Escape');
  await until(page, () => !document.getElementById('zvsFinder'), null, 'the finder closed');
  assert.equal(await page.evaluate(() => !document.getElementById('zvSettings').hidden), true);
  assert.equal(await page.evaluate(() => window.__zvFake.callsOf('audio_find_stop').length), 1);
  await page.close();
});
