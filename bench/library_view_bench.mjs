// Sound view responsiveness with a large library, in Chromium against the fake command channel:
// time from navigation to the first rows, and the time of each keystroke of a search (search,
// ranking and drawing the rows, measured around the input handler).
//
//   node bench/library_view_bench.mjs [sounds=20000]

import { startRig } from '../tests/ui-browser/rig.mjs';
import { libraryCommands, quietMedia, entries } from '../tests/ui-browser/library_fixture.mjs';

const n = Number(process.argv[2] ?? 20000);
const rig = await startRig();
try {
  const page = await rig.open('/index.html', {
    commands: libraryCommands({ list: entries(n, { cloud: 200 }) }),
    storage: { last_seen_version: '1.0.39' },
    viewport: { width: 1336, height: 829 },
  });
  await page.context().addInitScript(() => {
    new MutationObserver((_, obs) => {
      if (document.querySelector('.zvl-row')) {
        window.__firstRows = performance.now();
        obs.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.context().addInitScript(quietMedia);
  const runs = [];
  for (let r = 0; r < 3; r++) {
    await page.reload();
    await page.waitForFunction(() => window.__firstRows && window.zvLibrary, null, { timeout: 120_000 });
    runs.push(await page.evaluate(() => window.__firstRows));
  }
  const typing = await page.evaluate(() => {
    const input = document.getElementById('zv-sfx-search');
    const out = [];
    for (const q of ['w', 'wh', 'who', 'whoo', 'whoos', 'whoosh', 'whoosh 1', 'whoosh 12', '', 'b', 'bo', 'boo', 'boom', 'ищщь', '']) {
      const t = performance.now();
      input.value = q;
      input.dispatchEvent(new Event('input'));
      out.push([q, performance.now() - t, window.zvLibrary.state().shown.length]);
    }
    return out;
  });
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`sounds: ${n} (+200 cloud)`);
  console.log(`first rows after navigation: ${runs.map(ms).join(', ')}`);
  for (const [q, t, found] of typing) console.log(`keystroke ${JSON.stringify(q).padEnd(12)} ${ms(t).padStart(9)}  ${found} shown`);
  const keys = typing.map((x) => x[1]).sort((a, b) => a - b);
  console.log(`keystroke median ${ms(keys[Math.floor(keys.length / 2)])}, max ${ms(keys.at(-1))}`);
} finally {
  await rig.close();
}
