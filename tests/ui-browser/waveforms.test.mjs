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

// Serves the library's files to the page's fetch: a short generated WAV for every path, except the
// paths named in `files` (path -> 'empty' | 'truncated' | 'hang'). The decoder answers an empty or a
// 'hang' body never, as the web view's does for some files; every fetch and decode is counted.
function fakeFiles(files) {
  const wav = (seconds, rate, channels) => {
    const frames = Math.round(seconds * rate);
    const buf = new ArrayBuffer(44 + frames * channels * 2);
    const v = new DataView(buf);
    const text = (o, s) => [...s].forEach((c, i) => v.setUint8(o + i, c.charCodeAt(0)));
    text(0, 'RIFF'); v.setUint32(4, 36 + frames * channels * 2, true); text(8, 'WAVE');
    text(12, 'fmt '); v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, channels, true);
    v.setUint32(24, rate, true); v.setUint32(28, rate * channels * 2, true); v.setUint16(32, channels * 2, true); v.setUint16(34, 16, true);
    text(36, 'data'); v.setUint32(40, frames * channels * 2, true);
    for (let i = 0; i < frames; i++) {
      const s = Math.round(Math.sin(i / 7) * 20000 * (i / frames));
      for (let c = 0; c < channels; c++) v.setInt16(44 + (i * channels + c) * 2, s, true);
    }
    return buf;
  };
  const seen = { fetches: [], decodes: 0 };
  window.__zvFiles = seen;
  const marks = new Map(Object.entries(files));
  const orig = window.fetch;
  window.fetch = (url, ...rest) => {
    const u = String(url);
    if (!u.startsWith('zv-file://local')) return orig(url, ...rest);
    const path = decodeURIComponent(u.slice('zv-file://local'.length));
    seen.fetches.push(path);
    const mark = marks.get(path);
    let body = wav(0.3, 8000, 1);
    if (mark === 'empty') body = new ArrayBuffer(0);
    if (mark === 'truncated') body = body.slice(0, 30);
    if (mark === 'hang') body = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]).buffer;
    return Promise.resolve(new Response(body, { status: 200 }));
  };
  const decodeAudioData = OfflineAudioContext.prototype.decodeAudioData;
  OfflineAudioContext.prototype.decodeAudioData = function decodeHanging(data) {
    seen.decodes += 1;
    if (data.byteLength === 0 || data.byteLength === 8) return new Promise(() => {});
    return decodeAudioData.call(this, data);
  };
}

async function library(files) {
  const page = await rig.open('/index.html', {
    commands: libraryCommands({ n: 300 }),
    storage: { last_seen_version: projectVersion },
    viewport: { width: 1336, height: 829 },
  });
  await page.context().addInitScript(quietMedia);
  await page.context().addInitScript(fakeFiles, files);
  await page.reload();
  await until(page, () => document.querySelectorAll('.zvl-row').length > 5 && window.zvLibrary, null, 'the library rows');
  return page;
}

const pathOf = new Map(entries(300).map((e) => [e.rel.toLowerCase(), e.path]));

// The rows in view whose file has, and has not yet, its measured waveform.
async function visibleRows(page) {
  const keys = await page.evaluate(() => {
    const list = document.querySelector('.zvl-list');
    const box = list.getBoundingClientRect();
    return [...document.querySelectorAll('.zvl-row')].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.bottom > box.top && b.top < box.bottom;
    }).map((r) => r.dataset.key);
  });
  return keys.map((k) => pathOf.get(k));
}

async function measuredOf(page, paths) {
  return page.evaluate(async (list) => {
    const { cached } = await import('/lib/waveform.js');
    return list.map((p) => Boolean(cached(p)?.values));
  }, paths);
}

test('empty, truncated and never-answering files get no waveform and hold no other row back', async () => {
  // The first rows in name order are the Boom, Click and Ding sounds: mark some of them bad.
  const list = entries(300).sort((a, b) => a.name.localeCompare(b.name, 'ru', { numeric: true }));
  const bad = { [list[0].path]: 'empty', [list[1].path]: 'empty', [list[3].path]: 'truncated', [list[5].path]: 'hang' };
  const page = await library(bad);
  await page.evaluate(async () => {
    const { waveLimits } = await import('/lib/waveform.js');
    waveLimits.decodeMs = 400;
  });
  const good = async () => (await visibleRows(page)).filter((p) => !(p in bad));
  const allDrawn = async () => {
    const paths = await good();
    const got = await measuredOf(page, paths);
    return got.every(Boolean) ? paths.length : 0;
  };
  const waitDrawn = async (what) => {
    const t0 = Date.now();
    while (Date.now() - t0 < 60_000) {
      if (await allDrawn()) return;
      await page.waitForTimeout(100);
    }
    assert.fail(`not every good row in view got its waveform (${what})`);
  };
  await waitDrawn('at first');
  const inView = await visibleRows(page);
  assert.ok(Object.keys(bad).every((p) => inView.includes(p)), 'the bad files are in view');
  assert.ok(inView.length - 4 > 5);
  assert.deepEqual(await measuredOf(page, Object.keys(bad)), [false, false, false, false]);
  // Scrolled down and back: the new rows draw, the failed files are neither fetched nor decoded again.
  const before = await page.evaluate(() => ({ ...window.__zvFiles, fetches: window.__zvFiles.fetches.slice() }));
  await page.evaluate(() => { document.querySelector('.zvl-list').scrollTop = 3000; });
  await waitDrawn('after scrolling down');
  await page.evaluate(() => { document.querySelector('.zvl-list').scrollTop = 0; });
  await waitDrawn('after scrolling back');
  const after = await page.evaluate(() => window.__zvFiles);
  const refetched = after.fetches.slice(before.fetches.length).filter((p) => p in bad);
  assert.deepEqual(refetched, []);
  // Only the files with something to decode reached the decoder (the good WAVs are plain samples,
  // read without it); the empty bodies never did.
  assert.equal(before.decodes, before.fetches.filter((p) => bad[p] === 'truncated' || bad[p] === 'hang').length);
  assert.equal(before.decodes, 2);
});
