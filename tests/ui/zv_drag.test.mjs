// The page side of the drag handshake (ui/lib/zv-drag.js) with a recording command channel and a
// hand-moved clock.
// Run: node --test tests/ui

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { dragGesture } from '../../ui/lib/zv-drag.js';

function recorder() {
  const calls = [];
  const invoke = (cmd, args) => {
    calls.push(args === undefined ? cmd : `${cmd} ${JSON.stringify(args)}`);
    return Promise.resolve(null);
  };
  return { calls, invoke };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

test('a press prepares, five pixels of movement confirm once', async () => {
  const { calls, invoke } = recorder();
  const g = dragGesture({ path: '/s/a.wav', cropStart: 1.5, cropDuration: null }, { x: 10, y: 10 }, { invoke, now: () => 0 });
  assert.equal(g.move(13, 13), false);  // 4.2 px
  assert.equal(g.move(13, 14), true);   // 5 px
  assert.equal(g.move(40, 40), true);
  g.release();
  await settle();
  assert.deepEqual(calls, ['prepare_drag_sequence {"path":"/s/a.wav","cropStart":1.5}', 'confirm_drag']);
});

test('a release without movement cancels', async () => {
  const { calls, invoke } = recorder();
  const g = dragGesture({ path: '/s/a.wav' }, { x: 0, y: 0 }, { invoke, now: () => 0 });
  g.move(1, 1);
  g.release();
  await settle();
  assert.deepEqual(calls, ['prepare_drag_sequence {"path":"/s/a.wav"}', 'cancel_drag']);
});

test('a press older than 9 s is prepared again before the confirm', async () => {
  const { calls, invoke } = recorder();
  let t = 0;
  const g = dragGesture({ path: '/s/b.wav', targetName: 'Удар' }, { x: 0, y: 0 }, { invoke, now: () => t });
  t = 9001;
  g.move(0, 6);
  await settle();
  await settle();
  assert.deepEqual(calls, ['prepare_drag_sequence {"path":"/s/b.wav","targetName":"Удар"}',
    'prepare_drag_sequence {"path":"/s/b.wav","targetName":"Удар"}', 'confirm_drag']);
});

test('with drop targets of its own the page confirms only outside the window', async () => {
  const { calls, invoke } = recorder();
  const g = dragGesture({ path: '/s/c.wav' }, { x: 50, y: 50 },
    { invoke, now: () => 0, confirmOnLeave: true, bounds: () => ({ width: 300, height: 200 }) });
  assert.equal(g.move(250, 150), false);
  assert.equal(g.move(300, 150), true);
  await settle();
  assert.deepEqual(calls.slice(1), ['confirm_drag']);
});
