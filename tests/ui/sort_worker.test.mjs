// The name sort off the main thread (sortItemsOffThread of ui/library/logic/sort.js and
// ui/library/sort-worker.js): the worker's answer is the order sortItems gives, and a worker that
// is missing, fails or answers something that is not an order of the list leaves the list sorted
// here, in the same order.
// Run: node --test tests/ui

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { OFF_THREAD_MIN, sortItems, sortItemsOffThread, startSortWorker } from '../../ui/library/logic/sort.js';
import { makeItems } from '../../ui/library/logic/items.js';
import { slicer } from '../../ui/lib/slices.js';
import { entries } from '../ui-browser/library_fixture.mjs';

// The worker's own code, run in this process: it answers at once, to the fake Worker whose
// message it is handling.
let current = null;
globalThis.self = {
  postMessage(data, transfer) {
    const answer = structuredClone(data, { transfer });
    const to = current;
    setTimeout(() => to?.answer(answer), 0);
  },
};
const handle = (worker, data) => {
  current = worker;
  scope.onmessage({ data });
  current = null;
};
await import('../../ui/library/sort-worker.js');
const scope = globalThis.self;

// A Worker that hands each message to the worker's code (or to `reply`, which may answer
// otherwise), as a page's Worker does: copied, the buffers handed over.
class FakeWorker {
  constructor(reply = null) {
    this.reply = reply;
    this.sent = [];
    this.ended = false;
  }

  postMessage(data, transfer) {
    const copy = structuredClone(data, { transfer });
    this.sent.push(copy);
    setTimeout(() => {
      if (this.ended) return;
      if (this.reply) this.reply(copy, this);
      else handle(this, copy);
    }, 0);
  }

  answer(data) {
    if (!this.ended) this.onmessage?.({ data });
  }

  fail() {
    if (!this.ended) this.onerror?.({ preventDefault() {} });
  }

  terminate() {
    this.ended = true;
  }
}

const list = entries(3000, { cloud: 30 });
list[5].name = 'Ёлка 2';
list[6].name = 'ёлка 10';
list[7].name = 'Boom 007';
list[8].name = 'boom 7';
list[9].name = 'café';
const items = makeItems(list, { names: { 'hits/whoosh 012.wav': 'Boom 7' }, lang: 'ru' });
const idx = (sorted) => sorted.map((x) => x.idx);

test('the worker sorts long lists by name as sortItems does, both ways; other sorts and short lists stay here', async () => {
  const worker = new FakeWorker();
  startSortWorker(() => worker);
  const some = items.filter((x, i) => i % 3 !== 1); // a filtered list: places are not positions
  for (const d of [1, -1]) {
    for (const part of [items, some]) {
      const sent = worker.sent.length;
      assert.deepEqual(idx(await sortItemsOffThread(part, { m: 'name', d }, slicer())), idx(sortItems(part, { m: 'name', d })), `name ${d}`);
      assert.equal(worker.sent.length, sent + 1, 'the worker made it');
    }
  }
  for (const m of ['rec', 'pop', 'dur', 'added', 'bpm']) {
    assert.deepEqual(idx(await sortItemsOffThread(items, { m, d: -1 }, slicer())), idx(sortItems(items, { m, d: -1 })), m);
  }
  // A short list is sorted here at once (a small library does not wait for the worker to start).
  const short = items.slice(0, OFF_THREAD_MIN - 1);
  assert.deepEqual(idx(await sortItemsOffThread(short, { m: 'name', d: -1 }, slicer())), idx(sortItems(short, { m: 'name', d: -1 })), 'short');
  assert.deepEqual(idx(await sortItemsOffThread([], { m: 'name', d: 1 }, slicer())), []);
  assert.equal(worker.sent.length, 4, 'only the long name sorts went to the worker');
});

test('answers are matched to their requests: two sorts at once each get their own order', async () => {
  const held = [];
  const worker = new FakeWorker((data, w) => {
    held.push(data);
    if (held.length === 2) for (const m of [held[1], held[0]]) handle(w, m);
  });
  startSortWorker(() => worker);
  const few = items.slice(0, OFF_THREAD_MIN + 100);
  const [up, down] = await Promise.all([sortItemsOffThread(items, { m: 'name', d: 1 }, slicer()), sortItemsOffThread(few, { m: 'name', d: -1 }, slicer())]);
  assert.deepEqual(idx(up), idx(sortItems(items, { m: 'name', d: 1 })));
  assert.deepEqual(idx(down), idx(sortItems(few, { m: 'name', d: -1 })));
});

test('a worker that cannot be made, fails or answers no order of the list: sorted here, and not asked again', async () => {
  const want = idx(sortItems(items, { m: 'name', d: 1 }));
  const n = items.length;
  const answering = (order) => (data, w) => w.answer({ id: data.id, order: order(data) });
  const cases = [
    ['cannot be made', () => {
      throw new Error('no workers here');
    }],
    ['fails at once', () => new FakeWorker((data, w) => w.fail())],
    ['fails, then answers', () => new FakeWorker((data, w) => {
      w.fail();
      handle(w, data);
    })],
    ['answers no order', () => new FakeWorker(answering(() => null))],
    ['answers a plain array', () => new FakeWorker(answering(() => Array.from({ length: n }, (_, i) => i)))],
    ['answers too few', () => new FakeWorker(answering(() => new Int32Array(n - 1).map((_, i) => i)))],
    ['answers a place twice', () => new FakeWorker(answering(() => new Int32Array(n)))],
    ['answers a place outside', () => new FakeWorker(answering(() => new Int32Array(n).map((_, i) => (i === 0 ? n : i))))],
    ['answers another request', () => new FakeWorker((data, w) => {
      w.answer({ id: data.id + 1, order: new Int32Array(n).map((_, i) => i) });
      w.fail();
    })],
  ];
  for (const [what, make] of cases) {
    let made = null;
    startSortWorker(() => (made = make()));
    assert.deepEqual(idx(await sortItemsOffThread(items, { m: 'name', d: 1 }, slicer())), want, what);
    const sent = made?.sent.length ?? 0;
    assert.deepEqual(idx(await sortItemsOffThread(items, { m: 'name', d: 1 }, slicer())), want, `${what}, again`);
    assert.equal(made?.sent.length ?? 0, sent, `${what}: not asked again`);
    if (made) assert.equal(made.ended, true, `${what}: ended`);
  }
});

test('list places an Int32Array does not hold are sorted here', async () => {
  const worker = new FakeWorker();
  startSortWorker(() => worker);
  const odd = items.slice(0, 200).map((x, i) => ({ ...x, idx: i === 10 ? 2 ** 40 : i === 11 ? 0.5 : x.idx }));
  assert.deepEqual(idx(await sortItemsOffThread(odd, { m: 'name', d: 1 }, slicer())), idx(sortItems(odd, { m: 'name', d: 1 })));
  assert.equal(worker.sent.length, 0);
});
