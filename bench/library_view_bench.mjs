// Sound view responsiveness with a large library, in Chromium against the fake command channel,
// each figure beside its floor or goal:
// - first rows after navigation, against a bare page that takes the same list through the same
//   channel and draws 40 rows of it;
// - each keystroke of a search with its redraw (the input handler, then the style and layout it
//   leaves, forced at once): median and p95;
// - main-thread long tasks (over 50 ms, seen by a long-task observer) from the navigation to the
//   first rows and from there until the search index is built, and the first keystroke typed
//   right after the first rows.
//
//   node bench/library_view_bench.mjs [sounds...]      (default: 20000 100000)

import { startRig } from '../tests/ui-browser/rig.mjs';
import { libraryCommands, quietMedia, entries } from '../tests/ui-browser/library_fixture.mjs';

const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
if (!sizes.length) sizes.push(20000, 100000);

// A page at its floor: the list through the same channel, parsed, 40 rows with a drawn canvas.
const FLOOR_PAGE = `<!doctype html><meta charset="utf-8"><style>
.zvl-row{display:flex;height:58px;align-items:center;gap:8px}.zvl-row canvas{width:300px;height:36px}
</style><div id="rows"></div><script type="module">
// The channel answers with the list's JSON text, as the window shell does.
const list = JSON.parse(await window.webkit.messageHandlers.zv.postMessage({ cmd: 'get_sfx_files', args: {} }));
const sorted = list.slice(0, 40);
const frag = document.createDocumentFragment();
for (const x of sorted) {
  const row = document.createElement('div');
  row.className = 'zvl-row';
  const name = document.createElement('div');
  name.textContent = x.name;
  const sub = document.createElement('div');
  sub.textContent = x.sub;
  const c = document.createElement('canvas');
  const dur = document.createElement('div');
  dur.textContent = String(x.dur);
  row.append(name, sub, c, dur);
  frag.append(row);
}
document.getElementById('rows').append(frag);
for (const c of document.querySelectorAll('canvas')) {
  c.width = 300; c.height = 36;
  const g = c.getContext('2d');
  for (let i = 0; i < 90; i++) g.fillRect(i * 3.3, 10, 2, 16);
}
</script>`;

const firstRowsProbe = () => {
  window.__longTasks = [];
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask', buffered: true });
  } catch {}
  // When the stand-in channel writes the listing's text (the program's work, not the page's).
  const zv = window.webkit?.messageHandlers?.zv;
  if (zv) {
    const post = zv.postMessage.bind(zv);
    zv.postMessage = (m) => {
      const t = performance.now();
      const answer = post(m);
      if (m?.cmd === 'get_sfx_files') window.__listingText = [t, performance.now()];
      return answer;
    };
  }
  new MutationObserver((_, obs) => {
    if (document.querySelector('.zvl-row')) {
      window.__firstRows = performance.now();
      obs.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
};

const QUERIES = ['whoosh', 'boom 12', 'hit', 'click 3', 'riser', 'glitch 7', 'swoosh', 'impact 11', 'pop', 'ding'];

const ms = (v) => `${v.toFixed(1)} ms`;
const stats = (list) => {
  const s = [...list].sort((a, b) => a - b);
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { median: at(0.5), p95: at(0.95), max: s.at(-1) };
};

async function firstRows(page, url, runs) {
  const out = [];
  for (let r = 0; r < runs; r++) {
    await page.goto(url);
    await page.waitForFunction(() => window.__firstRows, null, { timeout: 180_000 });
    out.push(await page.evaluate(() => window.__firstRows));
  }
  return out;
}

async function measure(rig, n) {
  const list = entries(n, { cloud: 200 });
  const page = await rig.open('/index.html', {
    commands: libraryCommands({ list }),
    storage: { last_seen_version: '1.0.39' },
    viewport: { width: 1336, height: 829 },
  });
  await page.context().addInitScript(firstRowsProbe);
  await page.context().addInitScript(quietMedia);
  await page.route('**/__bench/floor.html', (route) => route.fulfill({ body: FLOOR_PAGE, contentType: 'text/html' }));

  const floorRows = await firstRows(page, `${rig.base}/__bench/floor.html`, 3);
  const ours = await firstRows(page, `${rig.base}/index.html`, 3);
  await page.waitForFunction(() => window.zvLibrary, null, { timeout: 180_000 });
  // The listing's parse, its items and their order come before the first rows.
  const before = await page.evaluate(() => window.__longTasks.filter(([start]) => start < window.__firstRows));
  const listingText = await page.evaluate(() => window.__listingText ?? [0, 0]);

  // Right after the first rows: the first keystroke (the index may still be building), then the
  // long tasks until the index answers a search at once.
  const early = await page.evaluate(() => {
    const input = document.getElementById('zv-sfx-search');
    const t = performance.now();
    input.value = 'w';
    input.dispatchEvent(new Event('input'));
    document.body.getBoundingClientRect();
    const key = performance.now() - t;
    input.value = '';
    input.dispatchEvent(new Event('input'));
    return key;
  });
  await page.waitForTimeout(200);
  // The index is taken as built once 4 s passed since the first rows and no long task ended in
  // the last second.
  await page.waitForFunction(() => {
    const now = performance.now();
    const last = Math.max(0, ...window.__longTasks.map(([start, d]) => start + d));
    return now - window.__firstRows > 4000 && now - last > 1000;
  }, null, { timeout: 180_000, polling: 250 });
  await page.waitForTimeout(300);
  const long = await page.evaluate(() => window.__longTasks.filter(([start]) => start >= window.__firstRows).map(([start, d]) => [start - window.__firstRows, d]));

  const typing = await page.evaluate((queries) => {
    const input = document.getElementById('zv-sfx-search');
    const out = [];
    for (let round = 0; round < 3; round++) {
      for (const q of queries) {
        for (let k = 1; k <= q.length + 1; k++) {
          const text = k <= q.length ? q.slice(0, k) : '';
          const t = performance.now();
          input.value = text;
          input.dispatchEvent(new Event('input'));
          document.body.getBoundingClientRect(); // the redraw's style and layout
          out.push([text, performance.now() - t]);
        }
      }
    }
    return out;
  }, QUERIES);
  await page.context().close();

  const keys = stats(typing.map((x) => x[1]));
  const empties = stats(typing.filter((x) => x[0] === '').map((x) => x[1]));
  const fr = stats(ours);
  const ff = stats(floorRows);
  console.log(`sounds: ${n} (+200 cloud)`);
  console.log(`  first rows after navigation   ours ${ours.map(ms).join(', ')}  floor (40 rows, same data) ${floorRows.map(ms).join(', ')}  ratio ${(fr.median / ff.median).toFixed(2)}×`);
  console.log(`  keystroke with redraw         median ${ms(keys.median)}  p95 ${ms(keys.p95)}  max ${ms(keys.max)}  (${typing.length} keystrokes; goal median < ${n > 20000 ? 50 : 16} ms${n > 20000 ? '' : ', p95 < 33 ms'})`);
  console.log(`  emptying the query            median ${ms(empties.median)}  max ${ms(empties.max)}`);
  console.log(`  first keystroke after rows    ${ms(early)}`);
  console.log(`  long tasks before the first rows: ${before.length} (longest ${ms(Math.max(0, ...before.map((x) => x[1])))})` +
    `  [${before.map(([at, d]) => `${d.toFixed(0)} ms at ${at.toFixed(0)}`).join(', ')}; the stand-in channel writes the listing's text at ${listingText[0].toFixed(0)}–${listingText[1].toFixed(0)}]`);
  console.log(`  long tasks while the index builds: ${long.length} (longest ${ms(Math.max(0, ...long.map((x) => x[1])))}; floor: none over 50 ms)` +
    `  [${long.map(([at, d]) => `${d.toFixed(0)} ms at +${at.toFixed(0)}`).join(', ')}; the first keystroke runs at +0]`);
}

const rig = await startRig();
try {
  for (const n of sizes) await measure(rig, n);
} finally {
  await rig.close();
}
