// The link card's cut editor, mounted alone in a test page (fixtures/linkdl_cut.html): storyboard
// sheets are small PNGs made here (each frame one flat colour that names its index), served in
// place of the file scheme; the preview is a short H.264/AAC MP4 made with ffmpeg and served with
// byte ranges from the page's own origin.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startRig, until } from './rig.mjs';
import { cellCount, cellTimes, frameAt } from '../../ui/linkdl/logic/strip.js';

const FW = 32;
const FH = 18;
const SB = { sheets: ['/sb/s0.png', '/sb/s1.png'], cols: 5, rows: 5, n: 31, fw: FW, fh: FH, interval: 2 };

// Frame k's colour: red and green step with k, so the index reads back from one pixel.
const colourOf = (k) => [10 + k * 7, 250 - k * 7, 60];
const indexOf = ([r, g]) => (Math.abs((r - 10) / 7 - (250 - g) / 7) < 0.5 ? Math.round((r - 10) / 7) : -1);

function png(w, h, pixel) {
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) raw.set(pixel(x, y), y * (w * 3 + 1) + 1 + x * 3);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

function sheetPng(sheet) {
  return png(FW * SB.cols, FH * SB.rows, (x, y) => colourOf(sheet * 25 + Math.floor(y / FH) * SB.cols + Math.floor(x / FW)));
}

let rig;
let tmp;
let mp4;
before(async () => {
  rig = await startRig();
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'zvc-'));
  const file = path.join(tmp, 'preview.mp4');
  execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=30',
    '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '6', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-b:v', '60k',
    '-c:a', 'aac', '-b:a', '32k', '-movflags', '+faststart', file]);
  mp4 = fs.readFileSync(file);
});
after(async () => {
  await rig?.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

async function editorPage() {
  const page = await rig.open('/__test/linkdl_cut.html');
  await page.context().addInitScript(() => {
    // Pictures of the file scheme come from /__file/ of the test origin.
    window.__sheetUrls = [];
    const d = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
    Object.defineProperty(HTMLImageElement.prototype, 'src', {
      configurable: true,
      get() {
        return d.get.call(this);
      },
      set(v) {
        const s = String(v);
        if (s.startsWith('zv-file://local')) window.__sheetUrls.push(s);
        d.set.call(this, s.replace(/^zv-file:\/\/local/, '/__file'));
      },
    });
  });
  const sheets = { '/sb/s0.png': sheetPng(0), '/sb/s1.png': sheetPng(1) };
  await page.route('**/__file/**', (route) => {
    const body = sheets[new URL(route.request().url()).pathname.slice('/__file'.length)];
    if (!body) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, body, headers: { 'content-type': 'image/png' } });
  });
  await page.route('**/__media/**', (route) => {
    if (!route.request().url().endsWith('/preview.mp4')) return route.fulfill({ status: 404, body: '' });
    const m = /bytes=(\d+)-(\d*)/.exec(route.request().headers().range ?? '');
    const start = m ? Number(m[1]) : 0;
    const end = m && m[2] ? Math.min(Number(m[2]), mp4.length - 1) : mp4.length - 1;
    const headers = { 'content-type': 'video/mp4', 'accept-ranges': 'bytes', 'content-length': String(end - start + 1) };
    if (m) headers['content-range'] = `bytes ${start}-${end}/${mp4.length}`;
    return route.fulfill({ status: m ? 206 : 200, headers, body: mp4.subarray(start, end + 1) });
  });
  await page.reload();
  await until(page, () => window.__ready, null, 'the test page');
  page.zvErrors.length = 0;
  return page;
}

async function mount(page, options) {
  await page.evaluate((o) => {
    window.__cuts.length = 0;
    window.__sounds.length = 0;
    window.__mount(o);
  }, options);
}

const lastCut = (page) => page.evaluate(() => window.__cuts.at(-1) ?? null);
const stripBox = (page) => page.locator('.zvc-strip').boundingBox();

// The frame index each cell shows, read from the middle pixel of the cell.
async function cellFrames(page) {
  const pixels = await page.evaluate(() => {
    const c = document.querySelector('.zvc-frames');
    const n = Number(c.dataset.cells);
    const ctx = c.getContext('2d');
    return Array.from({ length: n }, (_, i) => [...ctx.getImageData(Math.floor(((i + 0.5) * c.width) / n), c.height >> 1, 1, 1).data]);
  });
  return pixels.map(indexOf);
}

// Polls a value read in Node until it passes `ok` (the editor draws on the next animation frame).
async function settled(read, ok, what) {
  const deadline = Date.now() + 30_000;
  let value = await read();
  while (!ok(value)) {
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}: ${JSON.stringify(value)}`);
    await new Promise((r) => setTimeout(r, 50));
    value = await read();
  }
  return value;
}

const drawnAll = () => {
  const c = document.querySelector('.zvc-frames');
  return c && Number(c.dataset.cells) > 0 && c.dataset.drawn === c.dataset.cells;
};

test('cut editor: the strip draws the storyboard frame of each cell and zooms with the wheel', async () => {
  const page = await editorPage();
  await mount(page, { length: 62, from: null, to: null, storyboard: SB, preview: null, muted: false, vol: 0.8 });
  await until(page, drawnAll, null, 'the frames');
  const box = await stripBox(page);
  const cells = cellCount(box.width, box.height, FW / FH);
  assert.equal(await page.evaluate(() => Number(document.querySelector('.zvc-frames').dataset.cells)), cells);
  const want = cellTimes(cells, { start: 0, span: 62 }).map((t) => frameAt(t, SB, 62).index);
  assert.deepEqual(await cellFrames(page), want);
  assert.ok(want.some((k) => k >= 25), 'both sheets are used');
  assert.deepEqual(await page.evaluate(() => [...new Set(window.__sheetUrls)].sort()),
    ['zv-file://local/sb/s0.png', 'zv-file://local/sb/s1.png']);
  // Without a preview: no player, no transport, the strip's title names only the wheel.
  assert.equal(await page.locator('.zvc video').count(), 0);
  assert.equal(await page.locator('.zvc-transport').isHidden(), true);
  assert.equal(await page.getAttribute('.zvc-strip', 'title'), 'Колесо — масштаб');
  assert.equal(await page.locator('.zvc-bar').isHidden(), true, 'the whole video needs no window bar');
  assert.equal(await page.locator('.zvc-reset').isHidden(), true);

  // Hovering shows the time and the frame under the pointer.
  await page.mouse.move(box.x + box.width * 0.75, box.y + box.height / 2);
  await until(page, () => !document.querySelector('.zvc-tip').hidden, null, 'the hover tip');
  assert.equal(await page.textContent('.zvc-tip-time'), '0:46');
  assert.equal(await page.locator('.zvc-tip-frame').isVisible(), true);
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.zvc-tip-frame').style.width, document.querySelector('.zvc-tip-frame').style.height]), ['160px', '90px']);

  // The wheel zooms around the pointer: the middle stays, the window is e^(0.0018 × −600) of 62 s.
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -600);
  const span = 62 * Math.exp(-1.08);
  await settled(() => page.evaluate(() => parseFloat(document.querySelector('.zvc-thumb').style.width) / 100),
    (share) => Math.abs(share - span / 62) < 0.002, 'the window bar');
  await until(page, drawnAll, null, 'the zoomed frames');
  const zoomed = cellTimes(cells, { start: 31 - span / 2, span }).map((t) => frameAt(t, SB, 62).index);
  assert.deepEqual(await settled(() => cellFrames(page), (got) => got.join() === zoomed.join(), 'the zoomed frames'), zoomed);
  const labels = await page.evaluate(() => [...document.querySelectorAll('.zvc-mark')].map((m) => m.textContent));
  assert.ok(labels.includes('0:30'), labels.join(' '));

  // The bar drags the window along the whole video; Shift with the wheel pans back.
  const thumbLeft = () => page.evaluate(() => parseFloat(document.querySelector('.zvc-thumb').style.left) / 100);
  const before = await thumbLeft();
  const bar = await page.locator('.zvc-bar').boundingBox();
  const thumb = await page.locator('.zvc-thumb').boundingBox();
  await page.mouse.move(thumb.x + thumb.width / 2, thumb.y + thumb.height / 2);
  await page.mouse.down();
  await page.mouse.move(thumb.x + thumb.width / 2 + bar.width * 0.1, thumb.y + thumb.height / 2, { steps: 3 });
  await page.mouse.up();
  await until(page, (b) => Math.abs(parseFloat(document.querySelector('.zvc-thumb').style.left) / 100 - b - 0.1) < 0.002, before, 'the dragged window');
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.keyboard.down('Shift');
  await page.mouse.wheel(0, -box.width / 2);
  await page.keyboard.up('Shift');
  await settled(thumbLeft, (left) => Math.abs(left - (before + 0.1 - span / 2 / 62)) < 0.003, 'the panned window');
  assert.deepEqual(page.zvErrors, []);
});

test('cut editor: handles keep 0.5 s apart, keys move a focused handle, the time fields read and restore', async () => {
  const page = await editorPage();
  await mount(page, { length: 120, from: 0, to: 120, storyboard: SB, preview: null, muted: false, vol: 0.8 });
  await until(page, drawnAll, null, 'the frames');
  const box = await stripBox(page);
  const y = box.y + box.height / 2;
  // The start handle dragged past the end stops 0.5 s before it.
  await page.mouse.move(box.x + 2, y);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.5, y, { steps: 4 });
  await page.mouse.move(box.x + box.width - 1, y, { steps: 4 });
  await page.mouse.up();
  assert.deepEqual(await lastCut(page), [119.5, 120]);
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('zvc-from')), true);
  // The focused handle moves 1 s (Shift 10 s) without a preview.
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await lastCut(page), [118.5, 120]);
  await page.keyboard.press('Shift+ArrowLeft');
  assert.deepEqual(await lastCut(page), [108.5, 120]);
  await until(page, () => document.querySelector('.zvc-from-field').value === '1:48,5', null, 'the shown start');
  // "Сбросить" shows while a cut is set and brings the whole video back.
  await page.click('.zvc-reset');
  assert.deepEqual(await lastCut(page), [0, 120]);
  await until(page, () => document.querySelector('.zvc-reset').hidden, null, 'no reset without a cut');

  // A typed start in minutes and seconds with a comma.
  await page.fill('.zvc-from-field', '1:05,5');
  await page.press('.zvc-from-field', 'Enter');
  assert.deepEqual(await lastCut(page), [65.5, 120]);
  assert.equal(await page.inputValue('.zvc-from-field'), '1:05,5');
  // An unreadable end flashes and comes back; nothing is set.
  const reported = await page.evaluate(() => window.__cuts.length);
  await page.fill('.zvc-to-field', '1:2x');
  await page.press('.zvc-to-field', 'Enter');
  assert.equal(await page.inputValue('.zvc-to-field'), '2:00');
  assert.equal(await page.evaluate(() => document.querySelector('.zvc-to-field').classList.contains('zvc-bad')), true);
  assert.equal(await page.evaluate(() => window.__cuts.length), reported);
  await until(page, () => !document.querySelector('.zvc-to-field').classList.contains('zvc-bad'), null, 'the flash to end');
  // An end before the start moves forward to the least length.
  await page.fill('.zvc-to-field', '1:05');
  await page.press('.zvc-to-field', 'Enter');
  assert.deepEqual(await lastCut(page), [65.5, 66]);

  // Without a preview a press away from the handles takes the nearer one to the pointer.
  await page.mouse.click(box.x + box.width * 0.25, y);
  assert.deepEqual(await lastCut(page), [30, 66]);
  await page.mouse.click(box.x + box.width * 0.75, y);
  assert.deepEqual(await lastCut(page), [30, 90]);
  assert.deepEqual(page.zvErrors, []);
});

test('cut editor: with a preview the keys play, step, mark I and O, change the sound and never pass length − 0.04 s', async () => {
  const page = await editorPage();
  const preview = { url: `${rig.base}/__media/preview.mp4`, w: 160, h: 90, audio: true };
  await mount(page, { length: 6, from: null, to: null, storyboard: SB, preview, muted: true, vol: 0.8 });
  await until(page, () => document.querySelector('.zvc video')?.readyState >= 1, null, 'the preview metadata');
  assert.equal(await page.getAttribute('.zvc-strip', 'title'), 'Тяните — перемотка, щелчок — играть отсюда. Колесо — масштаб');
  assert.equal(await page.getAttribute('.zvc video', 'title'), 'Пауза / пуск (пробел)');
  assert.equal(await page.textContent('.zvc-time'), '0:00 / 0:06');
  const videoTime = () => page.evaluate(() => document.querySelector('.zvc video').currentTime);

  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('Shift+ArrowRight');
  assert.ok(Math.abs((await videoTime()) - 2) < 1e-6);
  await page.keyboard.press('i');
  assert.deepEqual(await lastCut(page), [2, 6]);
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('Shift+ArrowRight');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('o');
  assert.deepEqual(await lastCut(page), [2, 4.03]);
  // With a preview a focused handle moves 0.1 s, and the preview follows it.
  await page.focus('.zvc-from');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await lastCut(page), [2.1, 4.03]);
  assert.ok(Math.abs((await videoTime()) - 2.1) < 1e-6);
  await page.evaluate(() => document.activeElement.blur());
  for (let i = 0; i < 4; i++) await page.keyboard.press('Shift+ArrowRight');
  assert.ok(Math.abs((await videoTime()) - 5.96) < 1e-6, 'the seek stops at length − 0.04 s');

  // M unmutes to the stored volume, ↑ adds 0.05.
  await page.keyboard.press('m');
  await page.keyboard.press('ArrowUp');
  assert.deepEqual(await page.evaluate(() => window.__sounds), [[0.8, false], [0.85, false]]);
  assert.deepEqual(await page.evaluate(() => [document.querySelector('.zvc video').muted, document.querySelector('.zvc video').volume]), [false, 0.85]);
  await page.keyboard.press('m');
  assert.deepEqual(await page.evaluate(() => window.__sounds.at(-1)), [0.85, true]);

  // J goes back 5 s; L plays, K pauses.
  await page.keyboard.press('j');
  assert.ok(Math.abs((await videoTime()) - 0.96) < 1e-6);
  await page.keyboard.press('l');
  await until(page, () => document.querySelector('.zvc video').currentTime > 1.3, null, 'the preview playing');
  await page.keyboard.press('k');
  assert.equal(await page.evaluate(() => document.querySelector('.zvc video').paused), true);

  // A click on the strip away from the handles plays from there.
  const box = await stripBox(page);
  await page.mouse.click(box.x + box.width * 0.8, box.y + box.height / 2);
  await until(page, () => !document.querySelector('.zvc video').paused, null, 'playing from the click');
  assert.ok((await videoTime()) >= 4.8 - 1e-6, `played from ${await videoTime()}`);
  await page.keyboard.press('k');

  // "Проиграть отрезок" plays from the start and stops at the end.
  await page.click('.zvc-playcut');
  await until(page, () => !document.querySelector('.zvc video').paused, null, 'the cut playing');
  await until(page, () => document.querySelector('.zvc video').paused, null, 'the cut to end');
  assert.ok(Math.abs((await videoTime()) - 4.03) < 0.08, `stopped at ${await videoTime()}`);
  assert.deepEqual(page.zvErrors, []);
});

test('cut editor: a preview that fails to load is dropped and the strip still works', async () => {
  const page = await editorPage();
  const preview = { url: `${rig.base}/__media/missing.mp4`, w: 160, h: 90, audio: true };
  await mount(page, { length: 62, from: 10, to: 20, storyboard: SB, preview, muted: false, vol: 0.8 });
  await until(page, () => document.querySelector('.zvc video') === null, null, 'the preview dropped');
  await until(page, drawnAll, null, 'the frames');
  await until(page, () => document.querySelector('.zvc-transport').hidden, null, 'no transport');
  assert.equal(await page.getAttribute('.zvc-strip', 'title'), 'Колесо — масштаб');
  assert.equal(await page.inputValue('.zvc-from-field'), '0:10');
  // Keys of the player are not the editor's any more.
  assert.equal(await page.evaluate(() => window.__ed.handleKey(new KeyboardEvent('keydown', { key: 'i', code: 'KeyI' }))), false);
  const box = await stripBox(page);
  await page.mouse.click(box.x + (box.width * 5) / 62, box.y + box.height / 2);
  assert.deepEqual(await lastCut(page), [5, 20]);
  // A later preview can be given again, and taken away.
  await page.evaluate((url) => window.__ed.setPreview({ url, w: 160, h: 90, audio: true }), `${rig.base}/__media/preview.mp4`);
  await until(page, () => document.querySelector('.zvc video')?.readyState >= 1, null, 'the new preview');
  await page.evaluate(() => window.__ed.setPreview(null));
  assert.equal(await page.locator('.zvc video').count(), 0);
  assert.deepEqual(page.zvErrors.filter((e) => !/404|Failed to load resource/.test(e)), []);
});

test('cut editor: in English', async () => {
  const page = await editorPage();
  await page.evaluate(() => window.zvI18n.set('en', { store: false, tray: false }));
  await mount(page, { length: 62, from: 10, to: 20, storyboard: SB, preview: null, muted: false, vol: 0.8 });
  await until(page, () => document.querySelector('.zvc-reset')?.textContent === 'Reset', null, 'the English texts');
  assert.deepEqual(await page.evaluate(() => [
    document.querySelector('.zvc-strip').title, document.querySelector('.zvc-from').title,
    document.querySelector('.zvc-to-field').title, document.querySelector('.zvc-reset').title]),
  ['Wheel to zoom', 'Cut start', 'End: mm:ss', 'Cut: the whole video']);
  assert.deepEqual(page.zvErrors, []);
});
