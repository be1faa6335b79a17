import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { projectVersion, startRig, until } from './rig.mjs';
import { quietMedia } from './library_fixture.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

const QUIET = { log_usage: { result: null }, usage_touch: { result: null }, quick_hide: { result: null }, quick_expand: { result: null },
  prepare_drag_sequence: { result: null }, confirm_drag: { result: null }, cancel_drag: { result: null }, log_sfx_event: { result: null },
  quick_is_front: { result: true }, cloud_lib_download: { result: '/cache/c.mp3' } };

async function quick(config = {}) {
  const page = await rig.open('/quick.html', { commands: { ...QUIET, ...(config.commands ?? {}) }, viewport: { width: 380, height: 480 }, storage: config.storage });
  await page.context().addInitScript(quietMedia);
  await page.reload();
  page.zvErrors.length = 0;
  await until(page, () => window.zvQuick, null, 'the quick page');
  return page;
}

const queries = (page) => page.evaluate(() => window.__zvFake.emitted.filter((e) => e.event === 'quick-query').map((e) => e.payload));
const item = (i, extra = {}) => ({ path: `/l/${i}.wav`, key: `k${i}`, name: `Boom ${i}`, pk: '0369cfilorux', cloud: null, sub: 'hits', dur: 1 + i, fav: false, used: false, grp: null, ...extra });
const results = (page, msg) => page.evaluate((m) => window.__zvFake.emit('quick-results', m), msg);
const full = (id, items, extra = {}) => ({ id, q: '', total: 10, section: 'sfx', vol: 0.5, lib: 0, lang: 'ru', sem: false, scanning: false, scope: { k: 'all', id: '', name: '' }, items, ...extra });

test('opening and typing send queries; an answer to an older query changes nothing', async () => {
  const page = await quick();
  await page.evaluate(() => window.__zvFake.emit('quick-open', null));
  await until(page, () => window.__zvFake.emitted.some((e) => e.event === 'quick-query'), null, 'the opening query');
  assert.deepEqual(await queries(page), [{ id: 1, q: '', section: 'sfx', scopes: {}, open: true }]);
  await page.type('.zvq-search', 'boom');
  await until(page, () => window.zvQuick.state().id >= 2, null, 'a typed query');
  const last = (await queries(page)).at(-1);
  assert.equal(last.q, 'boom');
  assert.equal(last.open, false);
  const id = last.id;
  await results(page, full(id, [item(1), item(2)], { q: 'boom' }));
  await until(page, () => document.querySelectorAll('.zvq-row').length === 2, null, 'the rows');
  // Events are delivered synchronously: the state read right after the stale answers is what they left.
  const afterStale = await page.evaluate(([older, append]) => {
    window.__zvFake.emit('quick-results', older);
    window.__zvFake.emit('quick-results', append);
    return window.zvQuick.state().items;
  }, [full(id - 1, [item(9)]), { id: id - 1, q: 'b', section: 'sfx', append: true, lib: 0, items: [item(8)] }]);
  assert.deepEqual(afterStale, ['k1', 'k2']);
  await results(page, { id, q: 'boom', section: 'sfx', append: true, lib: 0, items: [item(3)] });
  await until(page, () => document.querySelectorAll('.zvq-row').length === 3, null, 'the appended row');
  assert.deepEqual((await page.evaluate(() => window.zvQuick.state())).items, ['k1', 'k2', 'k3']);
  assert.equal(await page.textContent('.zvq-row[data-i="0"] .zvq-dur'), '0:02');
  // An empty full answer with a cloud count.
  await results(page, full(id, [], { q: 'boom', lib: 5 }));
  await until(page, () => !document.querySelector('.zvq-empty').hidden, null, 'the empty state');
  assert.equal(await page.textContent('.zvq-empty-text'), 'В Библиотеке Zelvo есть 5 треков — откройте Studio, чтобы послушать и взять');
  assert.deepEqual(page.zvErrors, []);
});

test('press and release plays after a cancelled drag; a drag confirms, is recorded and hides the panel', async () => {
  const page = await quick();
  await page.evaluate(() => window.__zvFake.emit('quick-open', null));
  await results(page, full(1, [item(1), item(2, { cloud: { file: 'c.mp3', kind: 'sfx', url: 'https://cdn.invalid/c.mp3' }, pk: 'abc' })]));
  await until(page, () => document.querySelectorAll('.zvq-row').length === 2, null, 'the rows');
  const box = await page.locator('.zvq-row[data-i="0"] .zvq-name').boundingBox();
  await page.mouse.move(box.x + 4, box.y + 4);
  await page.mouse.down();
  await page.mouse.up();
  await until(page, () => window.__zvFake.callsOf('cancel_drag').length === 1, null, 'the cancel');
  assert.equal((await page.evaluate(() => window.zvQuick.state())).playing, 'k1');
  assert.equal(await page.evaluate(() => document.querySelector('audio').volume), 0.5);

  // The cloud row: downloaded first, then prepared with the downloaded path, then confirmed.
  const cloud = await page.locator('.zvq-row[data-i="1"] .zvq-name').boundingBox();
  await page.mouse.move(cloud.x + 4, cloud.y + 4);
  await page.mouse.down();
  await page.mouse.move(cloud.x + 30, cloud.y + 4, { steps: 3 });
  await page.mouse.up();
  await until(page, () => window.__zvFake.callsOf('confirm_drag').length === 1, null, 'the confirm');
  assert.equal((await page.evaluate(() => window.zvQuick.state())).playing, null);
  const order = await page.evaluate(() => window.__zvFake.calls.map((c) => c.cmd).filter((c) => /drag|cloud_lib/.test(c)));
  assert.deepEqual(order, ['prepare_drag_sequence', 'cancel_drag', 'cloud_lib_download', 'prepare_drag_sequence', 'confirm_drag']);
  // The page library's handshake sends only the fields a drag has (no crop: none at all).
  assert.deepEqual((await page.evaluate(() => window.__zvFake.callsOf('prepare_drag_sequence'))).at(-1), { path: '/cache/c.mp3' });
  await page.evaluate(() => window.__zvFake.emit('zv-drag-done', { dropped: true }));
  await until(page, () => window.__zvFake.callsOf('quick_hide').length === 1, null, 'the panel hidden');
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('log_sfx_event')), [{ filename: 'k2', eventType: 'drag', legacy: 'Boom 2' }]);
  assert.deepEqual(page.zvErrors, []);
});

test('keys, sections and the size limits', async () => {
  const page = await quick({ storage: { zv_quick_sec: 'music' } });
  await page.evaluate(() => window.__zvFake.emit('quick-open', null));
  await results(page, full(1, [item(1), item(2), item(3)], { section: 'music' }));
  await until(page, () => document.querySelectorAll('.zvq-row').length === 3, null, 'the rows');
  await page.focus('.zvq-search');
  await page.keyboard.press('ArrowDown');
  assert.equal((await page.evaluate(() => window.zvQuick.state())).sel, 1);
  await page.keyboard.press('Enter');
  assert.equal((await page.evaluate(() => window.zvQuick.state())).playing, 'k2');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => localStorage.getItem('zv_quick_sec')), 'footage');
  assert.deepEqual((await queries(page)).at(-1).section, 'footage');
  assert.equal((await queries(page)).at(-1).open, true);
  assert.equal(await page.getAttribute('.zvq-search', 'placeholder'), 'Поиск по футажам');
  await page.keyboard.press('Escape');
  await until(page, () => window.__zvFake.callsOf('quick_hide').length === 1, null, 'Escape hides');

  // Resized far beyond the limits: stored as 760 x 256.
  const corner = await page.locator('.zvq-grip-corner').boundingBox();
  await page.mouse.move(corner.x + 5, corner.y + 5);
  await page.mouse.down();
  await page.mouse.move(corner.x + 2000, corner.y - 400, { steps: 4 });
  await page.mouse.up();
  await until(page, () => localStorage.getItem('zv_quick_size'), null, 'the stored size');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zv_quick_size'))), { w: 760, h: 256 });
  assert.ok((await page.evaluate(() => window.__zvFake.callsOf('log_usage'))).some((a) => a.event === 'quick_resize' && a.payload === '760x256'));
  assert.deepEqual(page.zvErrors, []);
});

test('scopes: the list from the main page, a pick stored and queried; an empty favourites scope', async () => {
  const page = await quick();
  await page.evaluate(() => window.__zvFake.emit('quick-open', null));
  await page.click('.zvq-scope');
  await until(page, () => window.__zvFake.emitted.some((e) => e.event === 'quick-scopes'), null, 'the scope request');
  await page.evaluate(() => window.__zvFake.emit('quick-scopes-res', { section: 'sfx', total: 10, scopes: [
    { k: 'fav', id: 'Избранное', name: 'Избранное', title: 'Избранное', n: 0, lvl: 0 },
    { k: 'coll', id: 'Удары', name: 'Удары', title: 'Удары', n: 3, lvl: 0 },
    { k: 'dir', id: '/lib', name: 'lib', title: '/lib', n: 10, lvl: 0 }] }));
  await until(page, () => document.querySelectorAll('.zvq-opt').length === 5, null, 'the options');
  await page.click('.zvq-opt[data-o="1"]');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('zv_quick_scope'))), { sfx: { k: 'fav', id: 'Избранное', name: 'Избранное' } });
  const q = (await queries(page)).at(-1);
  assert.deepEqual(q.scopes, { sfx: { k: 'fav', id: 'Избранное', name: 'Избранное' } });
  await results(page, full(q.id, [], { scope: { k: 'fav', id: 'Избранное', name: 'Избранное' } }));
  await until(page, () => document.querySelector('.zvq-empty-text').textContent === 'В «Избранном» пока пусто', null, 'the empty favourites');
  assert.equal(await page.textContent('.zvq-scope-label'), 'Избранное');
  assert.ok((await page.evaluate(() => window.__zvFake.callsOf('log_usage'))).some((a) => a.event === 'quick_folder' && a.payload === 'fav:sfx'));
  assert.deepEqual(page.zvErrors, []);
});

// Both pages on one event bus: what either page emits reaches the other (and itself, as the rig does).
function bus(pages) {
  const seen = pages.map(() => 0);
  let stop = false;
  const loop = (async () => {
    while (!stop) {
      for (let i = 0; i < pages.length; i++) {
        const fresh = await pages[i].evaluate((from) => window.__zvFake.emitted.slice(from), seen[i]).catch(() => []);
        seen[i] += fresh.length;
        for (const e of fresh) {
          for (let j = 0; j < pages.length; j++) {
            if (j !== i) await pages[j].evaluate((ev) => window.__zvFake.emit(ev.event, ev.payload), e).catch(() => {});
          }
        }
      }
      await new Promise((r) => setTimeout(r, 30));
    }
  })();
  return async () => {
    stop = true;
    await loop;
  };
}

test('two pages: the quick window asks, the main page answers from its library; layout swap included', async () => {
  const { libraryCommands } = await import('./library_fixture.mjs');
  const main = await rig.open('/index.html', { commands: libraryCommands(), storage: { last_seen_version: projectVersion } });
  await until(main, () => window.zvLibrary && window.zvLibrary.state().shown.length === 300, null, 'the main page library');
  const page = await quick();
  const stopBus = bus([main, page]);
  try {
    await page.evaluate(() => window.__zvFake.emit('quick-open', null));
    // Without a query: favourites, then recently used, then popular.
    await until(page, () => document.querySelectorAll('.zvq-row').length > 0, null, 'the opening answer');
    assert.equal(await page.textContent('.zvq-group'), 'Избранное');
    await page.type('.zvq-search', 'ищщь');
    await until(page, () => document.querySelectorAll('.zvq-row').length === 25 && [...document.querySelectorAll('.zvq-name')].every((n) => n.textContent.startsWith('Boom')),
      null, 'the boom sounds');
    const q = (await queries(page)).at(-1);
    assert.equal(q.q, 'ищщь');
  } finally {
    await stopBus();
  }
  assert.deepEqual(page.zvErrors, []);
});

test('footage tiles: thumbnails asked for in one batch, a tile without a preview asks for one when scrubbed', async () => {
  const page = await quick({ storage: { zv_quick_sec: 'footage' } });
  await page.evaluate(() => window.__zvFake.emit('quick-open', null));
  const tiles = [1, 2, 3].map((i) => ({ ft: 1, key: `f${i}`, path: `/v/${i}.mp4`, name: `Clip ${i}`, still: false, ext: 'MP4', dur: 3, w: 1920, h: 1080, alpha: i === 2, thumb: '', vsrc: '', res: '1080p', used: i === 1, fav: false, grp: 'all' }));
  await results(page, full(1, tiles, { section: 'footage' }));
  await until(page, () => document.querySelectorAll('.zvq-tile').length === 3, null, 'the tiles');
  await until(page, () => window.__zvFake.emitted.some((e) => e.event === 'quick-footage-want'), null, 'the thumbnail request');
  const want = (await page.evaluate(() => window.__zvFake.emitted.filter((e) => e.event === 'quick-footage-want'))).map((e) => e.payload.ids);
  assert.deepEqual(want, [['f1', 'f2', 'f3']]);
  assert.equal(await page.textContent('.zvq-tile[data-i="1"] .zvq-sub'), '0:03 · 1080p · прозрачный');
  const pic = await page.locator('.zvq-tile[data-i="0"] .zvq-pic').boundingBox();
  await page.mouse.move(pic.x + pic.width / 2, pic.y + pic.height / 2);
  await page.mouse.move(pic.x + pic.width / 2 + 4, pic.y + pic.height / 2);
  await until(page, () => window.__zvFake.emitted.some((e) => e.event === 'quick-footage-view'), null, 'the preview request');
  assert.deepEqual(page.zvErrors, []);
});

test('English: from the stored language, then from the main page\'s answers, counts included', async () => {
  const page = await quick({ storage: { app_lang: 'en' } });
  assert.equal(await page.getAttribute('.zvq-search', 'placeholder'), 'Search sounds');
  assert.equal(await page.getAttribute('.zvq-expand', 'title'), 'Open the full Studio window');
  assert.equal(await page.textContent('.zvq-scope-label'), 'Everywhere');
  await page.evaluate(() => window.__zvFake.emit('quick-open', null));
  await results(page, full(1, [item(1, { grp: 'fav', used: true })], { lang: 'en' }));
  await until(page, () => document.querySelectorAll('.zvq-row').length === 1, null, 'the row');
  assert.equal(await page.textContent('.zvq-group'), 'Favourites');
  assert.equal(await page.textContent('.zvq-row .zvq-sub'), 'You used · hits');
  assert.equal(await page.getAttribute('.zvq-row .zvq-heart', 'title'), 'Add to favourites');
  // Answers are delivered synchronously, so each one is shown when the emit returns.
  for (const [lib, text, button] of [[1, 'The Zelvo Library has 1 track — open Studio to listen and take them', 'Open Studio'],
    [21, 'The Zelvo Library has 21 tracks — open Studio to listen and take them', 'Open Studio'],
    [0, 'Nothing found', null]]) {
    await results(page, full(1, [], { q: 'boom', lib, lang: 'en' }));
    assert.equal(await page.textContent('.zvq-empty-text'), text, `${lib} in the library`);
    assert.equal(await page.isHidden('.zvq-empty-btn'), button === null, `${lib} in the library`);
    if (button) assert.equal(await page.textContent('.zvq-empty-btn'), button);
  }
  // The main page switched back to Russian: the next answer brings the Russian texts back.
  await results(page, full(1, [], { q: 'boom', lib: 21, lang: 'ru' }));
  assert.equal(await page.textContent('.zvq-empty-text'), 'В Библиотеке Zelvo есть 21 трек — откройте Studio, чтобы послушать и взять');
  assert.equal(await page.getAttribute('.zvq-search', 'placeholder'), 'Поиск по звукам');
  assert.equal(await page.textContent('.zvq-empty-btn'), 'Открыть Studio');
  assert.deepEqual(page.zvErrors, []);
});

test('a press held past 9 s is prepared afresh before the drag is confirmed', async () => {
  const page = await rig.open('/quick.html', { commands: QUIET, viewport: { width: 380, height: 480 } });
  await page.clock.install();
  await page.context().addInitScript(quietMedia);
  await page.reload();
  await until(page, () => window.zvQuick, null, 'the quick page');
  await page.evaluate(() => window.__zvFake.emit('quick-open', null));
  await results(page, full(1, [item(1)]));
  const box = await page.locator('.zvq-row[data-i="0"] .zvq-name').boundingBox();
  await page.mouse.move(box.x + 4, box.y + 4);
  await page.mouse.down();
  await until(page, () => window.__zvFake.callsOf('prepare_drag_sequence').length === 1, null, 'the prepare');
  await page.clock.fastForward(9500);
  await page.mouse.move(box.x + 30, box.y + 4, { steps: 3 });
  await page.mouse.up();
  await until(page, () => window.__zvFake.callsOf('confirm_drag').length === 1, null, 'the confirm');
  const order = await page.evaluate(() => window.__zvFake.calls.map((c) => c.cmd).filter((c) => /_drag/.test(c)));
  assert.deepEqual(order, ['prepare_drag_sequence', 'prepare_drag_sequence', 'confirm_drag']);
  assert.deepEqual(await page.evaluate(() => window.__zvFake.callsOf('prepare_drag_sequence')), [{ path: '/l/1.wav' }, { path: '/l/1.wav' }]);
  assert.deepEqual(page.zvErrors, []);
});
