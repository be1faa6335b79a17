import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { projectVersion, startRig, until } from './rig.mjs';
import { libraryCommands, quietMedia, entries } from './library_fixture.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

async function library(extra = {}, options = {}) {
  const page = await rig.open('/index.html', {
    commands: { ...libraryCommands(options), ...extra },
    storage: { last_seen_version: projectVersion, ...(options.storage ?? {}) },
    viewport: { width: 1336, height: 829 },
  });
  await page.context().addInitScript(quietMedia);
  await page.reload();
  page.zvErrors.length = 0;
  await until(page, () => document.querySelectorAll('.zvl-row').length > 5 && window.zvLibrary, null, 'the library rows');
  return page;
}

const state = (page) => page.evaluate(() => window.zvLibrary.state());
const calls = (page, name) => page.evaluate((n) => window.__zvFake.callsOf(n), name);
const rowKeys = (page) => page.evaluate(() => [...document.querySelectorAll('.zvl-row')].sort((a, b) => a.dataset.i - b.dataset.i).map((r) => r.dataset.key));

test('a few hundred sounds: listed, sorted by the column heads, searched, filtered', async () => {
  const page = await library();
  let s = await state(page);
  assert.equal(s.shown.length, 300);
  assert.deepEqual(s.sort, { m: 'name', d: 1 });
  assert.equal(await page.textContent('.zvl-count'), 'Звуков: 300');
  assert.equal(await page.locator('#zv-search .zvl-search').count(), 1);
  // Only the rows in view exist.
  assert.ok((await page.locator('.zvl-row').count()) < 40);

  const list = entries(300);
  const byDur = [...list].map((e, i) => ({ e, i })).sort((a, b) => a.e.dur - b.e.dur || a.i - b.i).map((x) => x.e.rel.toLowerCase());
  await page.click('.zvl-head[data-sort="dur"]');
  s = await state(page);
  assert.deepEqual(s.sort, { m: 'dur', d: 1 });
  assert.deepEqual(s.shown, byDur);
  await page.click('.zvl-head[data-sort="dur"]');
  assert.deepEqual((await state(page)).sort, { m: 'dur', d: -1 });
  const durOf = new Map(list.map((e) => [e.rel.toLowerCase(), e.dur]));
  const reversed = (await state(page)).shown.map((k) => durOf.get(k));
  assert.ok(reversed.every((d, i) => i === 0 || reversed[i - 1] >= d));
  await page.click('.zvl-head[data-sort="dur"]');
  assert.deepEqual((await state(page)).sort, { m: 'name', d: 1 });
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zv_sort_sfx'))), { m: 'name', d: 1 });
  const sorts = (await calls(page, 'log_usage')).filter((a) => a.event === 'sort_change').map((a) => a.payload);
  assert.deepEqual(sorts, ['dur', 'dur', 'name']);

  await page.fill('#zv-sfx-search', 'whoosh');
  s = await state(page);
  assert.equal(s.shown.length, 25);
  assert.ok(s.shown.every((k) => k.includes('whoosh')));
  // Typed in the Russian layout: retried with the keys swapped.
  await page.fill('#zv-sfx-search', 'црщщыр');
  assert.equal((await state(page)).shown.length, 25);
  assert.equal(await page.textContent('.zvl-count'), 'Звуков: 25');
  await page.fill('#zv-sfx-search', '');
  await page.click('.zvl-side-item[data-coll="Удары"]');
  assert.deepEqual((await state(page)).shown, ['air/boom 001.wav']);
  await page.click('.zvl-side-item[data-coll="Удары"]');
  assert.equal((await state(page)).shown.length, 300);
  assert.deepEqual(page.zvErrors, []);
});

test('rows that stay in view are kept through keystrokes; a changed row and filled-in durations show', async () => {
  const list = entries(300).map((e, i) => (i % 3 === 0 ? { ...e, dur: 0 } : e));
  const page = await library({ sfx_durations: { held: true } }, { list });
  const first = await page.evaluate(() => {
    const row = document.querySelector('.zvl-row[data-i="0"]');
    row.__kept = true;
    return row.dataset.key;
  });
  // Keystrokes that leave the shown list as it was ("boom" and "boom ", "" and " ") keep its rows.
  await page.fill('#zv-sfx-search', ' ');
  await page.fill('#zv-sfx-search', '');
  assert.equal(await page.evaluate(() => document.querySelector('.zvl-row[data-i="0"]').__kept), true);
  await page.fill('#zv-sfx-search', 'boom');
  await page.evaluate(() => (document.querySelector('.zvl-row[data-i="1"]').__kept = true));
  await page.fill('#zv-sfx-search', 'boom ');
  assert.equal(await page.evaluate(() => document.querySelector('.zvl-row[data-i="1"]').__kept), true);
  await page.fill('#zv-sfx-search', '');
  // A favourite made from the row shows in it, and stays shown after keystrokes.
  await page.click(`.zvl-row[data-key="${first}"] .zvl-heart`);
  await page.fill('#zv-sfx-search', 'w');
  await page.fill('#zv-sfx-search', '');
  assert.equal(await page.locator(`.zvl-row[data-key="${first}"] .zvl-heart.on`).count(), 1);
  // Sorted by duration before the missing durations arrive: the order follows them.
  await page.click('.zvl-head[data-sort="dur"]');
  const filled = Object.fromEntries(list.filter((e) => !(e.dur > 0)).map((e, k) => [e.path, 100 + k]));
  await page.evaluate((d) => window.__zvFake.release('sfx_durations', { result: d }), filled);
  const longest = list.filter((e) => !(e.dur > 0)).at(-1).rel.toLowerCase();
  await until(page, (key) => window.zvLibrary.state().shown.at(-1) === key, longest, 'the filled-in durations sorted');
  assert.deepEqual(page.zvErrors, []);
});

test('playing: a click plays, play modes at the end, the player bar', async () => {
  const page = await library();
  const keys = await rowKeys(page);
  await page.click(`.zvl-row[data-key="${keys[0]}"] .zvl-name`);
  let s = await state(page);
  assert.equal(s.playing, keys[0]);
  assert.equal(await page.evaluate(() => document.querySelector('.zvl-view audio').getAttribute('data-src')), 'zv-file://local/lib/air/Boom%20001.wav');
  assert.equal(await page.evaluate(() => document.querySelector('.zvl-view audio').volume), 0.7);
  assert.equal(await page.textContent('.zvl-player-name'), 'Boom 001');
  await until(page, () => window.__zvFake.callsOf('log_sfx_event').some((a) => a.eventType === 'play_short'), null, 'play_short');
  assert.deepEqual((await calls(page, 'log_usage')).filter((a) => a.event === 'sfx_play').map((a) => a.payload), [keys[0]]);

  const ended = () => page.evaluate(() => document.querySelector('.zvl-view audio').dispatchEvent(new Event('ended')));
  await ended(); // "once": stops
  assert.equal((await state(page)).playing, null);
  assert.equal(await page.textContent('.zvl-player-name'), 'Ничего не играет');

  await page.click('.zvl-mode[data-mode="next"]');
  assert.equal(await page.evaluate(() => localStorage.getItem('zv_play_mode')), 'next');
  await page.click(`.zvl-row[data-key="${keys[0]}"] .zvl-play`);
  await ended();
  assert.equal((await state(page)).playing, keys[1]);
  await page.click('.zvl-mode[data-mode="loop"]');
  await ended();
  assert.equal((await state(page)).playing, keys[1]);
  // A click on the playing row stops... pauses it.
  await page.click(`.zvl-row[data-key="${keys[1]}"] .zvl-play`);
  assert.equal(await page.evaluate(() => document.querySelector('.zvl-view audio').__playing), false);
  assert.deepEqual(page.zvErrors, []);
});

// Media elements that refuse the files whose source holds one of window.__refuse: play() is
// rejected, after the element's own "not supported" error when window.__refuseWithError is set.
function refusingMedia() {
  const proto = HTMLMediaElement.prototype;
  const play = proto.play;
  Object.defineProperty(proto, 'error', { configurable: true, get() { return this.__err ?? null; } });
  proto.play = function refusing() {
    const src = (this.getAttribute('data-src') ?? '').toLowerCase();
    if (!(window.__refuse ?? []).some((s) => src.includes(s))) return play.call(this);
    if (window.__refuseWithError) {
      this.__err = { code: 4 };
      this.dispatchEvent(new Event('error'));
      setTimeout(() => { this.__err = null; }, 0);
    }
    return Promise.reject(new DOMException('refused', 'NotSupportedError'));
  };
}

test('a file the media element refuses ends the play state with a message; "next" mode goes on', async () => {
  for (const withError of [false, true]) {
    const page = await library();
    await page.context().addInitScript(refusingMedia);
    await page.reload();
    await until(page, () => document.querySelectorAll('.zvl-row').length > 5 && window.zvLibrary, null, 'the library rows');
    const keys = await rowKeys(page);
    await page.evaluate(([w, refuse]) => {
      window.__refuse = refuse;
      window.__refuseWithError = w;
    }, [withError, keys.slice(0, 2).map((k) => k.replaceAll(' ', '%20'))]);
    const toasts = () => page.evaluate(() => [...document.querySelectorAll('.zv-toast-text')].map((t) => t.textContent));
    await page.click(`.zvl-row[data-key="${keys[0]}"] .zvl-play`);
    await until(page, () => window.zvLibrary.state().playing === null, null, 'the play state to end');
    assert.equal(await page.textContent('.zvl-player-name'), 'Ничего не играет');
    assert.ok((await toasts()).includes('Не удалось воспроизвести звук'));
    // "Подряд": the refused rows are passed over to the next that plays.
    await page.click('.zvl-mode[data-mode="next"]');
    await page.click(`.zvl-row[data-key="${keys[0]}"] .zvl-play`);
    await until(page, (k) => window.zvLibrary.state().playing === k, keys[2], 'the third row to play');
    assert.equal(await page.evaluate(() => document.querySelector('.zvl-view audio').__playing), true);
    assert.deepEqual(page.zvErrors.filter((e) => !e.includes('no files in tests')), []);
    await page.close();
  }
});

test('dragging a row sends prepare, confirm and cancel in order; a piece carries its crop', async () => {
  const page = await library();
  const keys = await rowKeys(page);
  const box = await page.locator(`.zvl-row[data-key="${keys[2]}"] .zvl-name`).boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + 40, box.y + 5, { steps: 4 });
  await page.mouse.up();
  await until(page, () => window.__zvFake.callsOf('confirm_drag').length === 1, null, 'the confirm');
  // A press and release without moving cancels (and plays).
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.up();
  await until(page, () => window.__zvFake.callsOf('cancel_drag').length === 1, null, 'the cancel');
  const order = await page.evaluate(() => window.__zvFake.calls.filter((c) => /_drag/.test(c.cmd)).map((c) => c.cmd));
  assert.deepEqual(order, ['prepare_drag_sequence', 'confirm_drag', 'prepare_drag_sequence', 'cancel_drag']);
  const prepared = await calls(page, 'prepare_drag_sequence');
  assert.deepEqual(prepared[0], { path: '/lib/air/Boom 025.wav' });
  assert.ok((await calls(page, 'log_sfx_event')).some((a) => a.eventType === 'drag' && a.filename === keys[2]));

  // A piece from 1.5 s to 3.0 s of a 3 s sound: a press inside it and 10 px of movement drag it out.
  await page.evaluate((k) => window.zvLibrary.setPiece(k, 1.5, 3.0), keys[2]);
  const wave = await page.locator(`.zvl-row[data-key="${keys[2]}"] .zvl-wave`).boundingBox();
  await page.mouse.move(wave.x + wave.width * 0.75, wave.y + wave.height / 2);
  await page.mouse.down();
  await page.mouse.move(wave.x + wave.width * 0.75 + 6, wave.y + wave.height / 2);
  await page.mouse.move(wave.x + wave.width * 0.75 + 20, wave.y + wave.height / 2, { steps: 3 });
  await page.mouse.up();
  await until(page, () => window.__zvFake.callsOf('confirm_drag').length === 2, null, 'the piece confirm');
  const crop = (await calls(page, 'prepare_drag_sequence')).at(-1);
  assert.equal(crop.path, '/lib/air/Boom 025.wav');
  assert.equal(crop.cropStart, 1.5);
  assert.equal(crop.cropDuration, 1.5);
  assert.match(crop.targetName, /^Boom 025_\d{5}\.wav$/);
  await until(page, () => window.zvLibrary.state().piece === null, null, 'the piece removed after the drag');
  await page.evaluate(() => window.__zvFake.emit('zv-drag-done', { dropped: true }));
  await until(page, () => window.__zvFake.callsOf('log_usage').some((a) => a.event === 'sfx_drag' && a.payload === 'crop'), null, 'sfx_drag crop');
  assert.deepEqual(page.zvErrors, []);
});

test('a cloud sound dragged while signed out opens the sign-in screen and cancels the drag', async () => {
  const page = await library({}, { n: 20, cloud: 2 });
  const key = 'zelvo/cloud swell 0.mp3';
  await page.fill('#zv-sfx-search', 'cloud');
  await until(page, (k) => document.querySelector(`.zvl-row[data-key="${k}"]`), key, 'the cloud row');
  const box = await page.locator(`.zvl-row[data-key="${key}"] .zvl-name`).boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + 30, box.y + 5, { steps: 3 });
  await page.mouse.up();
  await until(page, () => window.__zvFake.callsOf('cancel_drag').length === 1, null, 'the cancel');
  assert.equal((await calls(page, 'confirm_drag')).length, 0);
  await until(page, () => document.body.classList.contains('zv-auth-open'), null, 'the sign-in screen');
});

test('files dropped on the window: the overlay, the import and its undo', async () => {
  const scan = { folders: [], files: ['/home/u/a.wav', '/home/u/b.wav'], videos: 0, known_files: 0, skipped: 0, sources: 1, import_on: true, import_dir: '/imp', long: 0, short: 2 };
  const page = await library({
    sfx_drop_scan: { result: scan },
    sfx_import_files: { result: { dir: '/imp', added: 2, same: 0, failed: 0, new_paths: ['/imp/a.wav', '/imp/b.wav'], paths: [], source_added: false } },
    sfx_import_undo: { result: 2 },
  });
  await page.evaluate(() => window.__zvFake.emit('zv-drop', { kind: 'hover', paths: ['/home/u/a.wav', '/home/u/b.wav'] }));
  await until(page, () => document.querySelector('.zvl-ov-title')?.textContent === '2 звука → в Sound FX', null, 'the overlay line');
  assert.equal(await page.textContent('.zvl-ov-note'), 'Копии лягут в библиотеку, оригиналы останутся на месте');
  assert.deepEqual(await calls(page, 'sfx_drop_scan'), [{ paths: ['/home/u/a.wav', '/home/u/b.wav'], section: 'sfx' }]);
  await page.evaluate(() => window.__zvFake.emit('zv-drop', { kind: 'drop', paths: ['/home/u/a.wav', '/home/u/b.wav'] }));
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((t) => t.textContent === 'Добавлено: 2 звука · в Sound FX'), null, 'the result toast');
  assert.deepEqual(await calls(page, 'sfx_import_files'), [{ files: ['/home/u/a.wav', '/home/u/b.wav'], section: 'sfx', dest: null }]);
  assert.equal(await page.locator('.zvl-overlay').isHidden(), true);
  await page.click('.zv-toast-action');
  await until(page, () => window.__zvFake.callsOf('sfx_import_undo').length === 1, null, 'the undo');
  assert.deepEqual((await calls(page, 'sfx_import_undo'))[0], { paths: ['/imp/a.wav', '/imp/b.wav'], section: 'sfx' });
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((t) => t.textContent === 'Отменено'), null, 'Отменено');
  assert.deepEqual(page.zvErrors, []);
});

test('the drop outline on a rail button clears however the drag ends', async () => {
  const music = { folders: [], files: ['/home/u/song.mp3'], videos: 0, known_files: 0, skipped: 0, sources: 1, import_on: true, import_dir: '/imp', long: 1, short: 0 };
  const known = { ...music, files: [], known_files: 1 };
  const page = await library({ sfx_drop_scan: { result: music } });
  const outlined = () => page.evaluate(() => document.querySelectorAll('.zvl-drop-suggest').length);
  const hover = async () => {
    await page.evaluate(() => window.__zvFake.emit('zv-drop', { kind: 'hover', paths: ['/home/u/song.mp3'] }));
    await until(page, () => document.querySelector('#zv-rail [data-tab="music"]')?.classList.contains('zvl-drop-suggest'), null, 'the outline');
  };
  // The drag leaves the window.
  await hover();
  await page.evaluate(() => window.__zvFake.emit('zv-drop', { kind: 'cancel', paths: [] }));
  await until(page, () => document.querySelectorAll('.zvl-drop-suggest').length === 0, null, 'the outline gone after leaving');
  // Dropped: nothing new (answered on the drop), the scan failing, a finished import.
  const imported = { result: { dir: '/imp', added: 1, same: 0, failed: 0, new_paths: ['/imp/song.mp3'], paths: [], source_added: false } };
  for (const [scanAtDrop, importAnswer] of [[{ result: known }, null], [{ error: 'no such folder' }, null], [{ result: music }, imported]]) {
    await page.evaluate((m) => window.__zvFake.respond('sfx_drop_scan', { result: m }), music);
    await hover();
    // The drop arrives without the hover's scan (the drag left and came back in between).
    await page.evaluate(() => window.__zvFake.emit('zv-drop', { kind: 'cancel', paths: [] }));
    await page.evaluate(([spec, imp]) => {
      window.__zvFake.respond('sfx_drop_scan', spec);
      if (imp) window.__zvFake.respond('sfx_import_files', imp);
      window.__zvFake.emit('zv-drop', { kind: 'drop', paths: ['/home/u/song.mp3'] });
    }, [scanAtDrop, importAnswer]);
    await until(page, () => document.querySelectorAll('.zvl-drop-suggest').length === 0 && document.querySelector('.zvl-overlay').hidden && window.__zvFake.callsOf('sfx_drop_scan').length > 0, null, 'the outline and overlay gone after the drop');
    await page.waitForTimeout(300);
    assert.equal(await outlined(), 0);
  }
  assert.equal(await outlined(), 0);
});

test('the main page answers the quick window: newest query only, favourites marked', async () => {
  const page = await library();
  await page.evaluate(() => window.__zvFake.emit('quick-query', { id: 7, q: 'whoosh', section: 'sfx', scopes: {}, open: false }));
  await until(page, () => window.__zvFake.emitted.some((e) => e.event === 'quick-results' && e.payload.id === 7), null, 'the answer');
  const res = (await page.evaluate(() => window.__zvFake.emitted)).find((e) => e.event === 'quick-results').payload;
  assert.equal(res.section, 'sfx');
  assert.equal(res.total, 300);
  assert.equal(res.items.length, 25);
  assert.equal(res.items[0].key, 'hits/whoosh 012.wav'); // the favourite first
  assert.equal(res.items[0].fav, true);
  assert.deepEqual(Object.keys(res.items[0]), ['path', 'key', 'name', 'pk', 'cloud', 'sub', 'dur', 'fav', 'used', 'grp']);
});

test('the item menu: a new collection given to the item; a best moment marked as a piece that drags its prepared file', async () => {
  const page = await library({
    music_segment: { result: { start: 1, end: 16, out: '/tmp/seg/best.wav', bars: 8, bpm: 120 } },
    cloud_lib_download: { result: '/cache/x.mp3' },
  });
  const keys = await rowKeys(page);
  await page.click(`.zvl-row[data-key="${keys[3]}"] .zvl-name`, { button: 'right' });
  await page.hover('.zvl-menu-item:has-text("Добавить в подборку")');
  await page.click('.zvl-submenu .zvl-menu-item:has-text("+ Новая подборка")');
  await page.fill('.zvl-dialog input', 'Удары'); // taken: the field flashes and the dialog stays
  await page.click('.zvl-dialog-ok');
  assert.equal(await page.locator('.zvl-dialog').count(), 1);
  await page.fill('.zvl-dialog input', 'Атмосфера');
  await page.keyboard.press('Enter');
  await until(page, () => window.__zvFake.callsOf('save_sfx_metadata').length > 0, null, 'the metadata saved');
  const saved = (await calls(page, 'save_sfx_metadata')).at(-1);
  assert.deepEqual(saved.data.folders.at(-1), { name: 'Атмосфера', color: '#fff', icon: '📁' });
  assert.deepEqual(saved.data.folder_associations[keys[3]], ['Атмосфера']);
  assert.equal(saved.section, 'sfx');
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((t) => t.textContent === 'Добавлено в "Атмосфера"'), null, 'the toast');

  await page.click('#zv-rail [data-tab="music"]');
  await until(page, () => window.zvLibrary.state().mode === 'music' && window.zvLibrary.state().shown.length === 300, null, 'the music list');
  const mkeys = await rowKeys(page);
  await page.click(`.zvl-row[data-key="${mkeys[0]}"] .zvl-name`, { button: 'right' });
  await page.hover('.zvl-menu-item:has-text("Лучший момент")');
  await page.click('.zvl-submenu .zvl-menu-item:has-text("15 секунд")');
  await until(page, () => window.zvLibrary.state().piece, null, 'the marked piece');
  assert.deepEqual((await calls(page, 'music_segment'))[0], { path: '/lib/air/Boom 001.wav', mode: 'best', sec: 15, bpm: null, title: null });
  assert.deepEqual((await state(page)).piece, { key: mkeys[0], start: 1, end: 16 });
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((t) => t.textContent === 'Лучший момент 0:01–0:16 — перетащите выделение на таймлайн'), null, 'the toast');
  const before = (await calls(page, 'prepare_drag_sequence')).length;
  const wave = await page.locator(`.zvl-row[data-key="${mkeys[0]}"] .zvl-wave`).boundingBox();
  // The track is 4 s long in the list; the piece covers 1 s onwards.
  await page.mouse.move(wave.x + wave.width * 0.5, wave.y + wave.height / 2);
  await page.mouse.down();
  await page.mouse.move(wave.x + wave.width * 0.5 + 30, wave.y + wave.height / 2, { steps: 4 });
  await page.mouse.up();
  await until(page, (n) => window.__zvFake.callsOf('prepare_drag_sequence').length > n, before, 'the piece prepared');
  assert.deepEqual((await calls(page, 'prepare_drag_sequence')).at(-1), { path: '/tmp/seg/best.wav' });
  assert.deepEqual(page.zvErrors, []);
});

test('folder covers: a variant and removing a source', async () => {
  const page = await library({ remove_sfx_path: { result: null } });
  await page.click('.zvl-side-item[data-disk="/lib"]', { button: 'right' });
  await page.hover('.zvl-menu-item:has-text("Обложка")');
  await page.click('.zvl-submenu .zvl-menu-item:has-text("Вариант 3")');
  await until(page, () => window.__zvFake.callsOf('save_sfx_metadata').length === 1, null, 'the cover saved');
  assert.deepEqual((await calls(page, 'save_sfx_metadata'))[0].data.disk_covers, { '\\lib': 'a:3' });
  await page.click('.zvl-side-item[data-disk="/lib"]', { button: 'right' });
  await page.click('.zvl-menu-item:has-text("Убрать из источников")');
  assert.equal(await page.textContent('.zvl-dialog-title'), 'Убрать папку «lib» из источников?');
  await page.click('.zvl-dialog-ok');
  await until(page, () => window.__zvFake.callsOf('remove_sfx_path').length === 1, null, 'the source removed');
  assert.deepEqual((await calls(page, 'remove_sfx_path'))[0], { path: '/lib', section: 'sfx' });
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((t) => t.textContent === 'Папка убрана'), null, 'the toast');
  assert.deepEqual(page.zvErrors, []);
});

test('with the AI switch on, a meaning search adds the helper\'s sounds after the text results', async () => {
  const list = entries(60);
  const helperItems = [[list[5].path, 0.9], [list[7].path, 0.1], ['/not/listed.wav', 0.8], [list[9].path, 0.4]];
  const page = await library({
    get_ai_enabled: { result: true },
    sfx_ai_available: { result: true },
    sfx_ai_load: { result: { ok: true, items: [], roots: [['/lib', 60, 60]] } },
    sfx_ai_search: { result: { ok: true, items: helperItems, id: 3, qx: false, qxd: null } },
  }, { list });
  await until(page, () => window.__zvFake.callsOf('sfx_ai_load').length === 1, null, 'the analysis load');
  assert.deepEqual(await calls(page, 'sfx_ai_load'), [{ roots: ['/lib'], music: false }]);
  await page.evaluate(() => window.__zvFake.respond('sfx_ai_search', (a) => ({
    result: a.fast ? { ok: true, items: [], id: 4, qx: false, qxd: null }
      : { ok: true, items: window.__helperItems, id: 5, qx: true, qxd: { en: ['explosion'], neg: [], len: 'short', kind: 'hit' } },
  })));
  await page.evaluate((items) => { window.__helperItems = items; }, helperItems);
  await page.fill('#zv-sfx-search', 'boom');
  await until(page, () => window.__zvFake.callsOf('sfx_ai_search').length === 2, null, 'the fast and the full search');
  assert.deepEqual(await calls(page, 'sfx_ai_search'), [{ text: 'boom', limit: 300, fast: true }, { text: 'boom', limit: 300 }]);
  await until(page, () => window.zvLibrary.state().shown.length === 7, null, 'the meaning results');
  const shown = (await state(page)).shown;
  // Five booms by name first, then the helper's sounds scoring at least 0.2, in its order.
  assert.ok(shown.slice(0, 5).every((k) => k.includes('boom')));
  assert.deepEqual(shown.slice(5), [list[5].rel.toLowerCase(), list[9].rel.toLowerCase()]);
  assert.equal(await page.textContent('.zvl-explain'), 'Понял как: Удар · короткие');
  assert.deepEqual(page.zvErrors, []);
});

test('the user\'s pause of the analysis is sent when the view loads it', async () => {
  const page = await library({
    get_ai_enabled: { result: true },
    sfx_ai_available: { result: true },
    sfx_ai_load: { result: { ok: true, items: [], roots: [] } },
    sfx_ai_pause: { result: { ok: true, id: 1 } },
  }, { n: 20, storage: { sfxAiPaused: '1' } });
  await until(page, () => window.__zvFake.callsOf('sfx_ai_pause').length === 1, null, 'the pause');
  assert.deepEqual(await calls(page, 'sfx_ai_pause'), [{ paused: true }]);
  assert.deepEqual(page.zvErrors, []);
});

test('without the analysis module the meaning search stays off and text search works', async () => {
  const page = await library({ get_ai_enabled: { result: true }, sfx_ai_available: { result: false } });
  await until(page, () => window.__zvFake.callsOf('sfx_ai_available').length === 1, null, 'the availability check');
  await page.fill('#zv-sfx-search', 'whoosh');
  await new Promise((r) => setTimeout(r, 500));
  assert.equal((await state(page)).shown.length, 25);
  assert.deepEqual(await calls(page, 'sfx_ai_load'), []);
  assert.deepEqual(await calls(page, 'sfx_ai_search'), []);
  assert.deepEqual(page.zvErrors, []);
});

test('find similar shows its bar and neighbours; re-analysis forgets, then indexes the one file', async () => {
  const list = entries(40);
  const rows = list.map((e) => [e.path, 1.5, 0, -20, e.name.startsWith('Hit') ? 'hit' : '', 0.5]);
  const page = await library({
    get_ai_enabled: { result: true },
    sfx_ai_available: { result: true },
    sfx_ai_load: { result: { ok: true, items: rows, roots: [['/lib', 40, 40]] } },
    sfx_ai_similar: { result: { ok: true, items: [[list[2].path, 0.8], [list[14].path, 0.6]], id: 2 } },
    sfx_ai_forget: { result: { ok: true, id: 3 } },
    sfx_ai_index: { result: { ok: true, done: 1, id: 4 } },
  }, { list });
  await until(page, () => window.__zvFake.callsOf('sfx_ai_load').length === 1, null, 'the analysis load');
  const key = list[2].rel.toLowerCase();
  await page.click(`.zvl-row[data-key="${key}"] .zvl-name`, { button: 'right' });
  await page.click('.zvl-menu-item:has-text("Найти похожие по звучанию")');
  await until(page, () => window.zvLibrary.state().shown.length === 2, null, 'the similar list');
  assert.deepEqual((await state(page)).shown, [key, list[14].rel.toLowerCase()]);
  assert.deepEqual(await calls(page, 'sfx_ai_similar'), [{ path: list[2].path, limit: 100 }]);
  assert.equal(await page.textContent('.zvl-similar span'), `Похожие по звучанию на «${list[2].name}»`);
  await page.click('.zvl-similar-close');
  assert.equal((await state(page)).shown.length, 40);
  assert.equal(await page.locator('.zvl-similar').count(), 0);

  await page.click(`.zvl-row[data-key="${key}"] .zvl-name`, { button: 'right' });
  await page.click('.zvl-menu-item:has-text("Проанализировать заново")');
  await until(page, () => window.__zvFake.callsOf('sfx_ai_load').length === 2, null, 'the analysis loaded again');
  const order = await page.evaluate(() => window.__zvFake.calls.map((c) => c.cmd).filter((n) => n.startsWith('sfx_ai_') && n !== 'sfx_ai_available'));
  assert.deepEqual(order.slice(-3), ['sfx_ai_forget', 'sfx_ai_index', 'sfx_ai_load']);
  assert.deepEqual(await calls(page, 'sfx_ai_forget'), [{ path: list[2].path, music: false }]);
  assert.deepEqual(await calls(page, 'sfx_ai_index'), [{ roots: [`/lib/${list[2].sub}`], music: false, only: [list[2].path] }]);
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((t) => t.textContent === 'ИИ: Удар'), null, 'the outcome toast');
  assert.deepEqual(page.zvErrors, []);
});

test('the quick window\'s sound search gets the helper\'s sounds appended', async () => {
  const list = entries(30);
  const page = await library({
    get_ai_enabled: { result: true },
    sfx_ai_available: { result: true },
    sfx_ai_load: { result: { ok: true, items: [], roots: [] } },
    sfx_ai_search: { result: { ok: true, items: [[list[3].path, 0.7], [list[1].path, 0.9], [list[4].path, 0.1]], id: 2, qx: false, qxd: null } },
  }, { list });
  await until(page, () => window.__zvFake.callsOf('sfx_ai_load').length === 1, null, 'the analysis load');
  await page.evaluate(() => window.__zvFake.emit('quick-query', { id: 9, q: 'boom', section: 'sfx', scopes: {}, open: false }));
  await until(page, () => window.__zvFake.emitted.some((e) => e.event === 'quick-results' && e.payload.append), null, 'the appended answer');
  const appended = (await page.evaluate(() => window.__zvFake.emitted)).find((e) => e.event === 'quick-results' && e.payload.append).payload;
  assert.deepEqual(await calls(page, 'sfx_ai_search'), [{ text: 'boom', limit: 200 }]);
  // Boom 001 is already listed by name; Click 003 is added, Riser 004 scores too little.
  assert.deepEqual(appended.items.map((x) => x.key), [list[3].rel.toLowerCase()]);
  assert.deepEqual(page.zvErrors, []);
});

test('music: the service\'s cloud picks and the helper\'s own tracks are taken in turn after the names', async () => {
  const list = entries(20, { cloud: 3 });
  const page = await library({
    get_ai_enabled: { result: true },
    sfx_ai_available: { result: true },
    sfx_ai_load: { result: { ok: true, items: [], roots: [] } },
    music_smart_search: { result: [['Cloud Swell 2.mp3', 0.9, ''], ['Cloud Swell 0.mp3', 0.5, ''], ['gone.mp3', 0.4, '']] },
    music_ai_search: { result: { ok: true, items: [[list[4].path, 0.8], [list[6].path, 0.1], [list[8].path, 0.3]], id: 2 } },
  }, { list });
  await page.click('#zv-rail [data-tab="music"]');
  await until(page, () => window.__zvFake.callsOf('sfx_ai_load').some((a) => a.music), null, 'the music analysis load');
  await page.fill('#zv-sfx-search', 'ocean waves');
  await until(page, () => window.zvLibrary.state().shown.length === 4, null, 'the meaning results');
  assert.deepEqual(await calls(page, 'music_ai_search'), [{ text: 'ocean waves', limit: 40 }]);
  assert.deepEqual((await state(page)).shown, [list[22].rel.toLowerCase(), list[4].rel.toLowerCase(), list[20].rel.toLowerCase(), list[8].rel.toLowerCase()]);
  assert.deepEqual(page.zvErrors, []);
});

test('music: the deep pick puts the service\'s tracks first', async () => {
  const list = entries(20, { cloud: 3 });
  const page = await library({
    music_smart_search: { result: [] },
  }, { list });
  await page.click('#zv-rail [data-tab="music"]');
  await until(page, () => window.zvLibrary.state().mode === 'music' && window.zvLibrary.state().shown.length === 23, null, 'the music list');
  assert.equal(await page.locator('.zvl-deep').isVisible(), true);
  await page.fill('#zv-sfx-search', 'boom');
  const byName = (await state(page)).shown;
  await page.evaluate(() => window.__zvFake.respond('music_smart_search', (a) => ({ result: a.deep ? [['Cloud Swell 1.mp3', 0.9, 'энергичный']] : [] })));
  await page.click('.zvl-deep');
  await until(page, () => window.zvLibrary.state().shown[0] === 'zelvo/cloud swell 1.mp3', null, 'the deep pick first');
  assert.deepEqual((await state(page)).shown, [list[21].rel.toLowerCase(), ...byName]);
  assert.deepEqual((await calls(page, 'music_smart_search')).at(-1), { mode: 'text', q: 'boom', deep: true });
  assert.deepEqual(page.zvErrors, []);
});

test('the name review from the settings line: suggestions chosen by key, kept names, the names saved and shown', async () => {
  const list = entries(20);
  const odd = ['82', 'Audio_0034', 'new_recording_final'].map((name) => ({ ...list[0], name, path: `/lib/ui/${name}.wav`, rel: `ui/${name}.wav` }));
  list.push(...odd);
  const page = await library({
    get_ai_enabled: { result: true },
    sfx_ai_available: { result: true },
    sfx_ai_load: { result: { ok: true, items: [], roots: [['/lib', 23, 23]] } },
    sfx_ai_names: { result: { ok: true, id: 2, items: {
      '/lib/ui/82.wav': [['Удар по столу', 0.9], ['Стук', 0.7]],
      '/lib/ui/new_recording_final.wav': [['Шаги', 0.8]],
    } } },
  }, { list });
  // The stored metadata answers what was last saved.
  await page.evaluate(() => {
    const fake = window.__zvFake;
    fake.respond('save_sfx_metadata', (a) => {
      window.__zvSavedMeta = a.data;
      return { result: null };
    });
    fake.respond('load_sfx_metadata', () => ({ result: window.__zvSavedMeta ?? null }));
  });
  await until(page, () => window.__zvFake.callsOf('sfx_ai_load').length === 1, null, 'the analysis load');
  await until(page, () => window.zvSettings, null, 'the settings dialog (loaded after the first rows)');
  await page.evaluate(() => window.zvSettings.open('sources', 'sfx'));
  await until(page, () => document.getElementById('zvsNamesLead')?.textContent, null, 'the names line');
  assert.equal(await page.textContent('#zvsNamesLead'), 'У 3 звуков названия вроде «82» или «Audio_0034» — Studio послушает их и предложит варианты, вы выберете');
  assert.equal(await page.isVisible('#zvsNamesRestore'), false);

  // Each step plays its sound at the player's volume.
  await page.evaluate(() => {
    const play = HTMLMediaElement.prototype.play;
    window.__plays = [];
    HTMLMediaElement.prototype.play = function playing() {
      window.__plays.push({ src: String(this.getAttribute('data-src') ?? '').includes('82.wav'), volume: this.volume });
      return play.call(this);
    };
  });
  await page.click('#zvsNamesReview');
  await until(page, () => document.querySelector('.zvl-names-now'), null, 'the review');
  assert.deepEqual(await calls(page, 'sfx_ai_names'), [{ paths: odd.map((e) => e.path) }]);
  // Audio_0034 got no suggestion and is not reviewed.
  assert.equal(await page.textContent('.zvl-names-count'), '1 из 2');
  assert.equal(await page.textContent('.zvl-names-now'), '82');
  assert.deepEqual(await page.locator('.zvl-names-pick').allTextContents(), ['1. Удар по столу', '2. Стук']);
  await until(page, () => window.__plays.length > 0, null, 'the first sound playing');
  assert.deepEqual(await page.evaluate(() => window.__plays.at(-1)), { src: true, volume: 0.7 });
  await page.keyboard.press('2');
  assert.equal(await page.textContent('.zvl-names-now'), 'new_recording_final');
  // Back, then the first suggestion instead; then the own name field for the second sound.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.textContent('.zvl-names-now'), '82');
  await page.keyboard.press('1');
  await page.click('.zvl-names-own');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.zvl-names-input').count(), 0);
  assert.equal(await page.locator('.zvl-names').count(), 1, 'Escape in the field only leaves the field');
  await page.click('.zvl-names-own');
  await page.fill('.zvl-names-input', 'Шаги по снегу');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('.zvl-names-done'), 'Новое название у 2 звуков. Файлы на диске не менялись — вернуть исходное можно в меню звука');
  await page.click('.zvl-names-card button:has-text("Закрыть")');
  await until(page, () => window.__zvSavedMeta, null, 'the saved names');
  assert.deepEqual(await page.evaluate(() => window.__zvSavedMeta.names), { 'ui/82.wav': 'Удар по столу', 'ui/new_recording_final.wav': 'Шаги по снегу' });
  // Given names sort after the Latin ones: the end of the list shows it.
  await until(page, () => {
    document.querySelector('.zvl-list').scrollTop = 1e6;
    return document.querySelector('.zvl-row[data-key="ui/82.wav"] .zvl-name')?.textContent === 'Удар по столу';
  }, null, 'the given name in the list');
  await until(page, () => document.getElementById('zvsNamesOwn')?.textContent.startsWith('Своё'), null, 'the settings line after the review');
  assert.equal(await page.textContent('#zvsNamesOwn'), 'Своё название у 2 звуков — файлы на диске не менялись');
  assert.equal(await page.textContent('#zvsNamesLead'), 'У 1 звука названия вроде «82» или «Audio_0034» — Studio послушает их и предложит варианты, вы выберете');

  // "Вернуть" takes every given name away after the confirmation.
  await page.click('#zvsNamesRestore');
  await page.click('.zv-modal button:has-text("Вернуть")');
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((t) => t.textContent === 'Исходные названия возвращены'), null, 'the restore toast');
  assert.deepEqual(await page.evaluate(() => window.__zvSavedMeta.names), {});
  await until(page, () => document.getElementById('zvsNamesOwn')?.hidden, null, 'the given names line gone');
  assert.deepEqual(page.zvErrors, []);
});

test('the name review refuses before the analysis is ready and when no sound lacks a name', async () => {
  const page = await library({ get_ai_enabled: { result: true }, sfx_ai_available: { result: false } }, { list: entries(10) });
  await until(page, () => window.zvSettings, null, 'the settings dialog (loaded after the first rows)');
  await page.evaluate(() => window.zvSettings.open('sources', 'sfx'));
  await until(page, () => document.getElementById('zvsNamesLead')?.textContent, null, 'the names line');
  assert.equal(await page.textContent('#zvsNamesLead'), 'Непонятных названий нет — у всех звуков названия со смыслом');
  await page.click('#zvsNamesReview');
  await until(page, () => [...document.querySelectorAll('.zv-toast-text')].some((t) => t.textContent.startsWith('Сначала дождитесь анализа')), null, 'the refusal');
  assert.deepEqual(await calls(page, 'sfx_ai_names'), []);
  assert.deepEqual(page.zvErrors, []);
});

test('"ИИ-теги" on the tags page: a renamed kind shows in the list, a hidden kind leaves it', async () => {
  const list = entries(24).map((e) => ({ ...e, kind: e.name.startsWith('Hit') ? 'hit' : e.name.startsWith('Click') ? 'click' : '' }));
  const page = await library({}, { list });
  await page.evaluate(() => {
    window.__zvFake.respond('save_sfx_metadata', (a) => {
      window.__zvSavedMeta = a.data;
      return { result: null };
    });
    window.__zvFake.respond('load_sfx_metadata', () => ({ result: window.__zvSavedMeta ?? null }));
  });
  const kinds = () => page.evaluate(() => [...new Set([...document.querySelectorAll('.zvl-row .zvl-kind')].map((k) => k.textContent))].sort());
  assert.deepEqual(await kinds(), ['Клик', 'Удар']);
  await until(page, () => window.zvSettings, null, 'the settings dialog (loaded after the first rows)');
  await page.evaluate(() => window.zvSettings.open('tags', 'sfx'));
  await until(page, () => document.querySelector('#zvsAiTags [data-kind="hit"] input'), null, 'the AI tags');
  await page.fill('#zvsAiTags [data-kind="hit"] input', 'Бам');
  await page.press('#zvsAiTags [data-kind="hit"] input', 'Enter');
  await until(page, () => window.__zvSavedMeta?.kind_names?.hit === 'Бам', null, 'the label saved');
  await until(page, () => [...document.querySelectorAll('.zvl-row .zvl-kind')].some((k) => k.textContent === 'Бам'), null, 'the label in the list');
  await page.click('#zvsAiTags [data-kind="click"] .zvs-switch');
  await until(page, () => window.__zvSavedMeta?.kind_hidden?.includes('click'), null, 'the kind hidden');
  await until(page, () => window.zvLibrary.state().shown.length === 24 - 2, null, 'the clicks gone from the list');
  assert.deepEqual(await kinds(), ['Бам']);
  // Emptying the field gives the kind its own label back.
  await page.fill('#zvsAiTags [data-kind="hit"] input', '');
  await page.press('#zvsAiTags [data-kind="hit"] input', 'Enter');
  await until(page, () => window.__zvSavedMeta && !('hit' in window.__zvSavedMeta.kind_names), null, 'the label removed');
  assert.equal(await page.inputValue('#zvsAiTags [data-kind="hit"] input'), 'Удар');
  assert.deepEqual(page.zvErrors, []);
});
