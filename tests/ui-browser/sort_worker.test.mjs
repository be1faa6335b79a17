// The sound view's first list sorted by name in the sort worker (ui/library/sort-worker.js): the
// order the rows show is the one the page makes without a worker, and a worker that cannot load
// leaves the rows shown in that order too.
// Run: node --test tests/ui-browser/sort_worker.test.mjs

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { projectVersion, startRig, until } from './rig.mjs';
import { libraryCommands, quietMedia, entries } from './library_fixture.mjs';
import { makeItems } from '../../ui/library/logic/items.js';
import { sortItems } from '../../ui/library/logic/sort.js';

let rig;
before(async () => {
  rig = await startRig();
});
after(async () => {
  await rig?.close();
});

// A list long enough to be sorted in many runs, with names only the collator orders and names
// that differ in case, leading zeros and marks only.
function soundList() {
  const list = entries(6000, { cloud: 40 });
  const odd = ['Ёлка 2', 'ёлка 10', 'Удар 03', 'удар 3', 'café', 'cafe', 'Boom 007', 'boom 7', 'boom_7', 'boom-7', 'Boom (7)', 'a b', 'ab', 'a_b', '', '1', '01', 'Straße'];
  odd.forEach((name, i) => {
    const e = list[i * 331];
    e.name = name;
  });
  return list;
}

// Counts the sort worker's answers that held an order.
function countSortAnswers() {
  window.__sortAnswers = 0;
  const Native = window.Worker;
  if (!Native) return;
  window.Worker = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (e) => {
        if (e.data?.order instanceof Int32Array) window.__sortAnswers += 1;
      });
    }
  };
}

async function firstList(list, { worker = 'on', sort = { m: 'name', d: 1 } } = {}) {
  const page = await rig.open('/index.html', {
    commands: libraryCommands({ list }),
    storage: { last_seen_version: projectVersion, zv_sort_sfx: JSON.stringify(sort) },
    viewport: { width: 1336, height: 829 },
  });
  const context = page.context();
  await context.addInitScript(quietMedia);
  await context.addInitScript(countSortAnswers);
  if (worker === 'none') await context.addInitScript(() => delete window.Worker);
  let asked = 0;
  if (worker === 'missing') {
    await page.route('**/library/sort-worker.js', (route) => {
      asked += 1;
      return route.fulfill({ status: 404, body: 'not found' });
    });
  }
  await page.reload();
  page.zvErrors.length = 0; // the first load's, made before the fakes above were in place
  await until(page, () => document.querySelectorAll('.zvl-row').length > 5 && window.zvLibrary, null, 'the library rows');
  const state = await page.evaluate(() => window.zvLibrary.state());
  const rows = await page.evaluate(() => [...document.querySelectorAll('.zvl-row')].sort((a, b) => a.dataset.i - b.dataset.i).map((r) => r.dataset.key));
  const answers = await page.evaluate(() => window.__sortAnswers);
  const errors = page.zvErrors.filter((e) => !/404|Failed to load resource/.test(e));
  await context.close();
  return { state, rows, answers, asked, errors };
}

test('the first list sorted by name in the worker is the order without it, both ways', async () => {
  const list = soundList();
  const items = makeItems(list, { names: {}, lang: 'ru', section: 'sfx' });
  for (const d of [1, -1]) {
    const want = sortItems(items, { m: 'name', d }).map((x) => x.key);
    const away = await firstList(list, { sort: { m: 'name', d } });
    assert.deepEqual(away.state.sort, { m: 'name', d });
    assert.equal(away.answers, 1, 'the worker answered');
    assert.deepEqual(away.state.shown, want, `with the worker, ${d}`);
    assert.deepEqual(away.rows, want.slice(0, away.rows.length), 'the rows show it');
    assert.deepEqual(away.errors, []);
    const here = await firstList(list, { worker: 'none', sort: { m: 'name', d } });
    assert.equal(here.answers, 0);
    assert.deepEqual(here.state.shown, want, `without a worker, ${d}`);
  }
});

test('a sort worker that cannot load: the rows are shown in order all the same', async () => {
  const list = soundList();
  const items = makeItems(list, { names: {}, lang: 'ru', section: 'sfx' });
  const want = sortItems(items, { m: 'name', d: 1 }).map((x) => x.key);
  const r = await firstList(list, { worker: 'missing' });
  assert.ok(r.asked >= 1, 'the page asked for the worker');
  assert.equal(r.answers, 0);
  assert.deepEqual(r.state.shown, want);
  assert.deepEqual(r.rows, want.slice(0, r.rows.length));
  assert.deepEqual(r.errors, []);
});
