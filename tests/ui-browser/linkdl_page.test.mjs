import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { projectVersion, startRig, until } from './rig.mjs';
import { libraryCommands } from './library_fixture.mjs';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

const LINK = 'https://www.youtube.com/watch?v=abc123';

function probeRecord({ key = 'k1', title = 'Закат над морем', duration = 120 } = {}) {
  return {
    key, url: LINK, site: 'YouTube', title, channel: 'Канал', duration, thumb: '', webpage_url: LINK,
    qualities: [
      { h: 1080, label: '1080p', fps: 30, size: 90e6, recode: false, recode_sec: 0 },
      { h: 720, label: '720p', fps: 60, size: 50e6, recode: false, recode_sec: 0 },
      { h: 480, label: '480p', fps: 30, size: 20e6, recode: true, recode_sec: 100 },
    ],
    audio: { abr: 128, size: 2e6, codec: 'opus' }, has_storyboard: false,
  };
}

const TOOLS = { ready: true, installing: false, pct: 0, ytdlp: '2026.01.01', err: '' };

function item(over = {}) {
  return {
    id: 'd1', key: 'k0', url: LINK, site: 'YouTube', title: 'Старое видео', channel: 'Канал', thumb: '', duration: 120,
    quality: 720, label: '720p', audio_only: false, from: null, to: null, state: 'done', stage: '', pct: 1, speed: 0, eta: 0,
    got: 0, total: 0, path: '/home/u/Music/Скачанное/old.mp4', size: 12e6, err: '', err_text: '', at: 1700000000,
    done_at: 1700000100, why: '', name: '', ...over,
  };
}

// The main page with the link download section open (the introduction already seen).
async function linkPage({ items = [], extra = {}, storage = {} } = {}) {
  const page = await rig.open('/index.html', {
    commands: {
      ...libraryCommands({ n: 3 }),
      linkdl_state: { result: { dir: '/home/u/Music/Скачанное', tools: TOOLS, engine: true, items } },
      clip_text: { result: '' },
      log_usage: { result: null },
      ...extra,
    },
    storage: { last_seen_version: projectVersion, linkdl_intro: '1', ...storage },
  });
  await until(page, () => document.querySelectorAll('#zv-rail [data-tab]').length === 14, null, 'the rail');
  await page.click('#zv-rail [data-tab="linkdl"]');
  await until(page, () => document.querySelector('.zvd-field') && window.__zvFake.callsOf('linkdl_state').length > 0, null, 'the section');
  return page;
}

const calls = (page, name) => page.evaluate((n) => window.__zvFake.callsOf(n), name);

async function paste(page, text) {
  await page.fill('.zvd-field', text);
  await page.press('.zvd-field', 'Enter');
}

test('link page: a probed link shows its card; a title with markup shows as text; the section objects', async () => {
  const evil = '<img src=x onerror="window.__pwned=1"><b>Жирный</b>';
  const page = await linkPage({ extra: { linkdl_probe: { result: { ...probeRecord({ title: evil }), channel: '<i>ch</i>' } } } });
  assert.equal(await page.locator('.zv-coming').count(), 0, 'no "coming" card');
  assert.equal(await page.locator('#zv-search #zv-linkdl-search').count(), 1);
  assert.equal(await page.getAttribute('.zvd-field-btn', 'data-face'), 'paste');
  await paste(page, `Смотри (${LINK}?)`);
  await until(page, () => document.querySelector('.zvd-card.zvd-ready'), null, 'the card');
  assert.deepEqual(await calls(page, 'linkdl_probe'), [{ url: LINK }]);
  assert.equal(await page.inputValue('.zvd-field'), LINK);
  assert.equal(await page.getAttribute('.zvd-field-btn', 'data-face'), 'clear');
  assert.equal(await page.textContent('.zvd-title'), evil);
  assert.equal(await page.textContent('.zvd-channel'), '<i>ch</i>');
  assert.equal(await page.locator('.zvd-card img, .zvd-card b, .zvd-card i:not(.zvd-level)').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  // The start value: highest plain quality up to 1080 (page key q defaults to 1080).
  assert.equal(await page.textContent('.zvd-qtext'), '1080p');
  assert.equal(await page.textContent('.zvd-summary'), 'Весь ролик');
  // The same link again does nothing.
  await page.press('.zvd-field', 'Escape');
  await paste(page, LINK);
  await until(page, () => document.querySelector('.zvd-card.zvd-ready'), null, 'the card again');
  await paste(page, LINK); // Enter on the shown link starts the download
  await until(page, () => window.__zvFake.callsOf('linkdl_start').length === 1, null, 'the start');
  assert.equal((await calls(page, 'linkdl_probe')).length, 2);
  assert.deepEqual(await page.evaluate(() => ({ on: window.zvLinkDl.on, busy: window.zvLinkDlBusy() })), { on: true, busy: false });
  await page.evaluate(() => window.zvLinkDlHide());
  assert.equal(await page.evaluate(() => window.zvLinkDl.on), false);
  assert.deepEqual(page.zvErrors.filter((e) => !/zv-file:/.test(e)), []);
});

test('link page: a probe failure shows its message in the card\'s place, "Повторить" probes again', async () => {
  const page = await linkPage({ extra: { linkdl_probe: { error: { err: 'geo', err_text: '', why: 'blocked' } } } });
  await paste(page, LINK);
  await until(page, () => document.querySelector('.zvd-card.zvd-err'), null, 'the failure');
  assert.equal(await page.textContent('.zvd-err-text'), 'Видео недоступно в вашей стране — попробуйте с VPN');
  assert.equal(await page.textContent('.zvd-err .zvd-short'), 'youtube.com/watch?v=abc123');
  assert.equal(await page.locator('.zvd-card.zvd-ready').count(), 0);
  assert.ok((await calls(page, 'log_usage')).some((a) => JSON.stringify(a).includes('geo:youtube.com:blocked')));
  await page.evaluate(() => window.__zvFake.respond('linkdl_probe', { error: 'private' }));
  await page.click('.zvd-retry');
  await until(page, () => document.querySelector('.zvd-err-text')?.textContent === 'Это закрытое видео — скачать его нельзя', null, 'the second failure');
  // A text without a link says so and probes nothing.
  await paste(page, 'просто текст');
  await until(page, () => document.querySelector('.zv-toast')?.textContent.includes('Это не похоже на ссылку'), null, 'the toast');
  assert.equal((await calls(page, 'linkdl_probe')).length, 2);
});

test('link page: a "gone" start re-probes and keeps the chosen quality and cut', async () => {
  const failed = item({ id: 'e1', state: 'error', err: 'network', err_text: '', quality: 720, from: 10, to: 80, path: '', size: 0 });
  const page = await linkPage({
    items: [failed],
    extra: {
      linkdl_probe: { result: probeRecord() },
      linkdl_start: { error: { err: 'gone', err_text: '', why: '' } },
    },
  });
  await until(page, () => document.querySelector('.zvd-row[data-id="e1"]'), null, 'the failed row');
  assert.equal(await page.textContent('.zvd-row[data-id="e1"] .zvd-row-err'), 'Нет связи с сайтом — проверьте интернет');
  // "Скачать с другими настройками" keeps the item's quality and cut.
  await page.click('.zvd-row[data-id="e1"] .zvd-more');
  await page.click('.zvd-row-menu .zvd-rline:has-text("Скачать с другими настройками")');
  await until(page, () => document.querySelector('.zvd-card.zvd-ready'), null, 'the card');
  assert.equal(await page.textContent('.zvd-qtext'), '720p');
  assert.equal(await page.textContent('.zvd-summary'), 'Отрезок 1:10');
  // Another quality from the menu, then the start fails as stale.
  await page.click('.zvd-qbtn');
  await page.click('.zvd-menu .zvd-mline[data-q="480"]');
  assert.equal(await page.textContent('.zvd-qtext'), '480p');
  assert.match(await page.textContent('.zvd-recode'), /^Дольше, меньше минуты/);
  await page.evaluate((rec) => window.__zvFake.respond('linkdl_probe', { result: rec }), probeRecord({ key: 'k2' }));
  await page.click('.zvd-go');
  await until(page, () => document.querySelector('.zvd-card.zvd-ready')?.dataset.key === 'k2', null, 'the new probe');
  assert.equal((await calls(page, 'linkdl_probe')).length, 2);
  assert.equal(await page.textContent('.zvd-qtext'), '480p');
  assert.equal(await page.textContent('.zvd-summary'), 'Отрезок 1:10');
  await until(page, () => document.querySelector('.zv-toast')?.textContent.includes('Ссылку пришлось открыть заново'), null, 'the toast');
  await page.evaluate(() => window.__zvFake.respond('linkdl_start', (args) => ({ result: { id: 'n1', key: args.key, url: 'https://www.youtube.com/watch?v=abc123', state: 'queued', audio_only: false, quality: 480, label: '480p', at: 1 } })));
  await page.click('.zvd-go');
  await until(page, () => document.querySelector('.zvd-row[data-id="n1"]'), null, 'the new row');
  const starts = await calls(page, 'linkdl_start');
  assert.equal(starts.length, 2);
  assert.deepEqual(starts[0].opts, { quality: 480, audio_only: false, from: 10, to: 80, name: 'Закат над морем 0-10–1-20' });
  assert.deepEqual(starts[1], { key: 'k2', opts: starts[0].opts });
  assert.equal(starts[0].key, 'k1');
  assert.equal(await page.evaluate(() => localStorage.getItem('linkdl_q')), '480');
  assert.equal(await page.locator('.zvd-card.zvd-ready').count(), 0, 'the card is cleared');
});

test('link page: events keep the list current; finished rows drag their file; removing asks first', async () => {
  const running = item({ id: 'r1', title: 'Новое', state: 'download', pct: 0.2, speed: 2e6, eta: 30, path: '', size: 0, done_at: 0, at: 1700000200 });
  const page = await linkPage({
    items: [item(), running],
    extra: {
      prepare_drag_sequence: { result: null }, confirm_drag: { result: null }, cancel_drag: { result: null },
      linkdl_remove: { result: null },
    },
  });
  await until(page, () => document.querySelectorAll('.zvd-row[data-id]').length === 2, null, 'the rows');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.zvd-row[data-id]')].map((r) => r.dataset.id)), ['r1', 'd1'], 'active first');
  assert.equal(await page.evaluate(() => window.zvLinkDlBusy()), true);
  assert.equal(await page.textContent('.zvd-row[data-id="r1"] .zvd-progress'), 'Скачиваю · 20% · 2,0 МБ/с · осталось 30 с');
  // Progress is updated in place; the end turns the row finished.
  await page.evaluate((it) => window.__zvFake.emit('linkdl-item', JSON.stringify({ ...it, pct: 0.6 })), running);
  await until(page, () => document.querySelector('.zvd-row[data-id="r1"] .zvd-progress')?.textContent.startsWith('Скачиваю · 60%'), null, 'the progress');
  await page.evaluate((it) => window.__zvFake.emit('linkdl-item', { ...it, state: 'done', pct: 1, path: '/home/u/new.mp4', size: 3e6, done_at: 1700000300 }), running);
  await until(page, () => document.querySelector('.zvd-row[data-id="r1"]')?.dataset.state === 'done', null, 'the finished row');
  assert.equal(await page.evaluate(() => window.zvLinkDlBusy()), false);
  assert.ok((await calls(page, 'log_usage')).some((a) => JSON.stringify(a).includes('linkdl_done')));
  assert.equal(await page.getAttribute('.zvd-row[data-id="r1"]', 'title'), 'Перетащите в DaVinci');

  // A finished row drags its file alone.
  const box = await page.locator('.zvd-row[data-id="d1"] .zvd-row-title').boundingBox();
  await page.mouse.move(box.x + 5, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(box.x + 30, box.y + 20, { steps: 3 });
  await page.mouse.up();
  assert.deepEqual(await calls(page, 'prepare_drag_sequence'), [{ path: '/home/u/Music/Скачанное/old.mp4' }]);
  assert.equal((await calls(page, 'confirm_drag')).length, 1);

  // Search keeps matching rows; the row menu deletes a file after the question.
  await page.fill('#zv-linkdl-search', 'старое');
  await until(page, () => document.querySelectorAll('.zvd-row[data-id]').length === 1, null, 'the search');
  await page.click('.zvd-row[data-id="d1"] .zvd-more');
  await page.click('.zvd-row-menu .zvd-rline:has-text("Удалить файл с диска")');
  await until(page, () => document.querySelector('.zvs-confirm'), null, 'the question');
  assert.equal(await page.textContent('.zvs-confirm h3'), 'Удалить файл с диска?');
  await page.click('.zvs-confirm .zvs-btn-danger');
  await until(page, () => !document.querySelector('.zvd-row[data-id="d1"]'), null, 'the row gone');
  assert.deepEqual(await calls(page, 'linkdl_remove'), [{ ids: ['d1'], deleteFiles: true }]);
  assert.equal(await page.textContent('.zvd-empty'), 'Ничего не нашлось «старое»');
});

test('link page: the introduction on the first opening, then the clipboard offer', async () => {
  const page = await linkPage({ storage: { linkdl_intro: '0' }, extra: { clip_text: { result: `look ${LINK}` } } });
  await until(page, () => document.querySelector('.zvd-intro'), null, 'the introduction');
  assert.ok((await calls(page, 'log_usage')).some((a) => JSON.stringify(a).includes('linkdl_intro')));
  assert.equal(await page.locator('.zvd-intro-site').count(), 20);
  await page.keyboard.press('Escape');
  await until(page, () => !document.querySelector('.zvd-intro'), null, 'the introduction closed');
  assert.equal(await page.evaluate(() => localStorage.getItem('linkdl_intro')), '1');
  // Reopening: no introduction; the clipboard's link is offered; the cross marks it as seen.
  await page.evaluate(() => window.zvLinkDlHide());
  await page.evaluate(() => window.zvLinkDl.open());
  await until(page, () => document.querySelector('.zvd-offer:not([hidden]) .zvd-offer-link'), null, 'the offer');
  assert.equal(await page.textContent('.zvd-offer-link'), 'youtube.com/watch?v=abc123');
  assert.equal(await page.locator('.zvd-intro').count(), 0);
  await page.click('.zvd-offer-no');
  assert.equal(await page.evaluate(() => localStorage.getItem('linkdl_seen')), JSON.stringify([LINK]));
  await page.evaluate(() => window.zvLinkDlHide());
  await page.evaluate(() => window.zvLinkDl.open());
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.zvd-offer:not([hidden])').count(), 0);
});

test('link page: "Отрезок" fetches the storyboard and the preview; a paste in the section probes its link', async () => {
  const board = { sheets: ['/w/sb/0.jpg'], cols: 5, rows: 5, n: 25, fw: 160, fh: 90, interval: 2 };
  const page = await linkPage({
    extra: {
      linkdl_probe: { result: { ...probeRecord(), has_storyboard: true } },
      linkdl_storyboard: { result: board },
      linkdl_preview: { error: { err: 'no_preview', err_text: '', why: '' } },
    },
  });
  // Ctrl+V outside the text fields: the pasted text's link is probed.
  await page.click('.zvd-heading');
  await page.evaluate((link) => {
    const data = new DataTransfer();
    data.setData('text/plain', `глянь ${link}`);
    document.querySelector('.zvd-heading').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, LINK);
  await until(page, () => document.querySelector('.zvd-card.zvd-ready'), null, 'the card');
  assert.deepEqual(await calls(page, 'linkdl_storyboard'), [{ key: 'k1' }], 'the storyboard with the card');
  assert.deepEqual(await calls(page, 'linkdl_preview'), []);
  await page.click('.zvd-cut-btn');
  await until(page, () => window.__zvFake.callsOf('linkdl_preview').length === 1, null, 'the preview');
  assert.deepEqual(await calls(page, 'linkdl_preview'), [{ key: 'k1' }]);
  assert.equal((await calls(page, 'linkdl_storyboard')).length, 1, 'one storyboard fetch per key');
  assert.equal(await page.getAttribute('.zvd-cut-btn', 'aria-pressed'), 'true');
  assert.equal(await page.evaluate(() => document.querySelector('.zvd-cut-host').hidden), false);
  assert.equal(await page.textContent('.zvd-summary'), 'Весь ролик');
  await page.click('.zvd-cut-btn');
  assert.equal(await page.getAttribute('.zvd-cut-btn', 'aria-pressed'), 'false');
  assert.equal(await page.locator('.zvd-card.zvd-err').count(), 0, 'a failed preview leaves the card');
});

// A stand-in for the cut editor module, recording how the page drives it.
const STUB_EDITOR = `
export function createCutEditor(host, opts) {
  const { onCut, onSound, ...rest } = opts;
  const log = window.__ed = { opts: rest, calls: [], keys: [] };
  host.append(Object.assign(document.createElement('div'), { className: 'stub-editor' }));
  window.__edCut = opts.onCut;
  window.__edSound = opts.onSound;
  return {
    setStoryboard: (sb) => log.calls.push(['setStoryboard', sb]),
    setPreview: (pv) => log.calls.push(['setPreview', pv]),
    setCut: (a, b) => log.calls.push(['setCut', a, b]),
    pause: () => log.calls.push(['pause']),
    handleKey: (e) => { log.keys.push(e.key); return e.key === 'i'; },
    destroy: () => log.calls.push(['destroy']),
  };
}`;

test('link page: the cut editor gets the cut, the storyboard and the preview; its cut names the file', async () => {
  const board = { sheets: ['/w/sb/0.jpg'], cols: 5, rows: 5, n: 25, fw: 160, fh: 90, interval: 2 };
  const page = await linkPage({
    storage: { linkdl_vol: '0.4', linkdl_muted: 'true' },
    extra: {
      linkdl_probe: { result: { ...probeRecord(), has_storyboard: true } },
      linkdl_storyboard: { held: true },
      linkdl_preview: { result: { url: 'http://127.0.0.1:9/p/abc/k1', w: 1280, h: 720, audio: true } },
      linkdl_start: { result: { id: 'n1', url: LINK, state: 'queued', quality: 1080, label: '1080p', at: 1 } },
    },
  });
  await page.route('**/linkdl/cut-editor.js', (route) => route.fulfill({ contentType: 'text/javascript', body: STUB_EDITOR }));
  await paste(page, LINK);
  await until(page, () => document.querySelector('.zvd-card.zvd-ready'), null, 'the card');
  await page.click('.zvd-cut-btn');
  await until(page, () => window.__ed && document.querySelector('.zvd-cut-host .stub-editor'), null, 'the editor');
  const opts = await page.evaluate(() => window.__ed.opts);
  assert.deepEqual({ ...opts, preview: null }, { length: 120, from: 0, to: 120, storyboard: null, preview: null, muted: true, vol: 0.4 });
  // The storyboard and preview that come later are handed over.
  await page.evaluate((sb) => window.__zvFake.release('linkdl_storyboard', { result: sb }), board);
  await until(page, () => window.__ed.calls.some((c) => c[0] === 'setStoryboard'), null, 'the storyboard');
  const handed = await page.evaluate(() => window.__ed.calls.map((c) => c[0]));
  assert.ok(handed.includes('setStoryboard'));
  assert.ok(opts.preview || handed.includes('setPreview'), 'the preview reaches the editor');
  // The editor's cut: the summary, the size share and the default name follow it.
  await page.evaluate(() => window.__edCut(10, 80));
  assert.equal(await page.textContent('.zvd-summary'), 'Отрезок 1:10');
  assert.equal(await page.textContent('.zvd-qsize'), '52,5 МБ');
  await page.evaluate(() => window.__edSound(0.7, false));
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('linkdl_vol'), localStorage.getItem('linkdl_muted')]), ['0.7', 'false']);
  // Keys go to the editor outside text fields; a consumed key goes no further.
  await page.click('.zvd-heading');
  await page.keyboard.press('i');
  await page.keyboard.press('Control+j');
  await page.focus('.zvd-field');
  await page.keyboard.press('k');
  assert.deepEqual(await page.evaluate(() => window.__ed.keys), ['i']);
  await page.click('.zvd-go');
  await until(page, () => window.__zvFake.callsOf('linkdl_start').length === 1, null, 'the start');
  assert.deepEqual((await calls(page, 'linkdl_start'))[0].opts, { quality: 1080, audio_only: false, from: 10, to: 80, name: 'Закат над морем 0-10–1-20' });
  assert.ok((await page.evaluate(() => window.__ed.calls.map((c) => c[0]))).includes('destroy'), 'the cleared card destroys the editor');
});

// Dispatches a paste of `text` on the element; answers whether the page kept the default insertion.
function pasteOn(page, selector, text) {
  return page.evaluate(([sel, t]) => {
    const data = new DataTransfer();
    data.setData('text/plain', t);
    return document.querySelector(sel).dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, [selector, text]);
}

test('link page: a paste into the field probes the pasted link once; text without a link says so and stays', async () => {
  const page = await linkPage({ extra: { linkdl_probe: { result: probeRecord() } } });
  await page.focus('.zvd-field');
  assert.equal(await pasteOn(page, '.zvd-field', `глянь ${LINK} — класс`), false, 'the pasted sentence is not inserted');
  await until(page, () => document.querySelector('.zvd-card.zvd-ready'), null, 'the card');
  assert.deepEqual(await calls(page, 'linkdl_probe'), [{ url: LINK }], 'one probe: the section\'s paste handler stays out');
  assert.equal(await page.inputValue('.zvd-field'), LINK);
  assert.equal(await page.getAttribute('.zvd-field-btn', 'data-face'), 'clear');
  // The same link pasted again does nothing; text without a link keeps its default insertion.
  await pasteOn(page, '.zvd-field', LINK);
  assert.equal(await pasteOn(page, '.zvd-field', 'просто текст'), true);
  await until(page, () => document.querySelector('.zv-toast')?.textContent.includes('Это не похоже на ссылку — скопируйте адрес ролика из браузера'),
    null, 'the field\'s message');
  assert.equal((await calls(page, 'linkdl_probe')).length, 1);
});

test('link page: the list\'s heads stand over their values in rows with different buttons', async () => {
  const page = await linkPage({
    items: [
      item(),
      item({ id: 'r1', title: 'Идёт', state: 'download', pct: 0.3, path: '', size: 0, done_at: 0 }),
      item({ id: 'e1', title: 'Сломалось', state: 'error', err: 'network', path: '', size: 0 }),
    ],
  });
  await until(page, () => document.querySelectorAll('.zvd-row[data-id]').length === 3, null, 'the rows');
  const edges = await page.evaluate(() => [...document.querySelectorAll('.zvd-list .zvd-row')].map((r) => ({
    id: r.dataset.id ?? 'head',
    cells: [...r.children].map((c) => [Math.round(c.getBoundingClientRect().left), Math.round(c.getBoundingClientRect().right)]),
  })));
  assert.equal(edges[0].id, 'head');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.zvd-cols > *')].map((c) => c.textContent)),
    ['#', 'Название', 'Качество', 'Добавлено', 'Размер', '']);
  for (const r of edges.slice(1)) {
    assert.deepEqual(r.cells.map((c) => c[0]), edges[0].cells.map((c) => c[0]), `the left edges of row ${r.id}`);
    assert.deepEqual(r.cells.map((c) => c[1]), edges[0].cells.map((c) => c[1]), `the right edges of row ${r.id}`);
  }
  // Every row's buttons fit their column.
  const fits = await page.evaluate(() => [...document.querySelectorAll('.zvd-row[data-id] .zvd-c-btns')].every((c) => c.scrollWidth <= c.clientWidth));
  assert.equal(fits, true);
});

// The computed look of the element and of the library's plain button in the same place.
const looks = (page, selector) => page.evaluate((sel) => {
  const b = document.querySelector(sel);
  const ref = Object.assign(document.createElement('button'), { type: 'button', className: 'zv-btn zv-btn-ghost', textContent: 'x' });
  b.parentElement.appendChild(ref);
  const look = (e) => {
    const cs = getComputedStyle(e);
    return { bg: cs.backgroundColor, color: cs.color, border: cs.borderTopColor, opacity: cs.opacity };
  };
  const out = { button: look(b), ref: look(ref), text: getComputedStyle(document.querySelector('.zvd-heading')).color };
  ref.remove();
  return out;
}, selector);

test('link page: the field\'s button, the clipboard offer\'s and "Повторить" look like the library\'s buttons in both themes', async () => {
  for (const theme of [null, { bg: '#1d3a5c', text: '#ffd58a' }]) {
    const page = await linkPage({
      storage: theme ? { zv_theme: JSON.stringify(theme) } : {},
      extra: { clip_text: { result: LINK }, linkdl_probe: { error: { err: 'network', err_text: '', why: '' } } },
    });
    await until(page, () => document.querySelector('.zvd-offer:not([hidden]) .zvd-offer-go'), null, 'the offer');
    const seen = {};
    seen.field = await looks(page, '.zvd-field-btn');
    seen.offer = await looks(page, '.zvd-offer-go');
    await page.click('.zvd-offer-go');
    await until(page, () => document.querySelector('.zvd-retry'), null, 'the failure card');
    await page.mouse.move(0, 0); // no hover look, and its transition over
    await page.waitForTimeout(250);
    seen.retry = await looks(page, '.zvd-retry');
    for (const [name, l] of Object.entries(seen)) {
      const where = `${name} with the theme ${JSON.stringify(theme)}`;
      assert.deepEqual(l.button, l.ref, where);
      assert.notEqual(l.button.bg, 'rgba(0, 0, 0, 0)', where);
      assert.equal(l.button.color, l.text, `${where}: the page's text colour`);
      assert.equal(l.button.opacity, '1', where);
    }
  }
});

test('link page: "Откуда можно скачать" toggles on its button and closes on Escape or a press outside', async () => {
  const page = await linkPage();
  const open = () => page.locator('.zvd-help').count();
  await page.click('.zvd-help-btn');
  assert.equal(await open(), 1);
  // Its own button closes it (a press on it is not "outside", which would close and open it again).
  await page.click('.zvd-help-btn');
  assert.equal(await open(), 0);
  await page.click('.zvd-help-btn');
  await page.click('.zvd-help-sites');
  assert.equal(await open(), 1, 'a press inside keeps it');
  await page.keyboard.press('Escape');
  assert.equal(await open(), 0);
  await page.click('.zvd-help-btn');
  await page.click('.zvd-heading');
  assert.equal(await open(), 0);
});
