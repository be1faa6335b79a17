import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  usableStoryboard, frameSize, cellCount, cellTimes, frameAt, leastWindow, zoomView, panView, dragWindow,
  windowBar, followPlayhead, timeToX, xToTime, handleAt, nearerHandle, isClick, moveHandle, startHere, endHere,
  handleStep, seekTime, soundState, stepVolume, setVolume, toggleMute, clockTime, rulerStep, rulerLabels,
  hoverTime, hoverFrameSize,
} from '../../ui/linkdl/logic/strip.js';

const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} != ${b}`);

test('link cut strip: usable storyboards, cells and the frame each cell shows', () => {
  const sb = { sheets: ['/a/0.jpg', '/a/1.jpg'], cols: 5, rows: 5, n: 31, fw: 160, fh: 90, interval: 2 };
  assert.equal(usableStoryboard(sb), true);
  for (const k of ['sheets', 'cols', 'rows', 'n']) assert.equal(usableStoryboard({ ...sb, [k]: undefined }), false, k);
  assert.equal(usableStoryboard({ ...sb, sheets: [] }), false);
  assert.equal(usableStoryboard({ ...sb, cols: 0 }), false);
  assert.equal(usableStoryboard(null), false);
  assert.deepEqual(frameSize({ ...sb, fw: undefined }), { w: 160, h: 90 });
  assert.deepEqual(frameSize({ fw: 48, fh: 27 }), { w: 48, h: 27 });

  // Cells of the frame's aspect that fit, never fewer than 3 (a portrait frame fits more).
  assert.equal(cellCount(640, 45, 16 / 9), 8);
  assert.equal(cellCount(100, 45, 16 / 9), 3);
  assert.equal(cellCount(640, 45, 9 / 16), 25);
  assert.equal(cellCount(0, 45, 16 / 9), 3);
  assert.deepEqual(cellTimes(4, { start: 10, span: 8 }), [11, 13, 15, 17]);

  // The frame index is t / interval, its sheet index div 25, then column and row of the rest.
  const cases = [
    // t, storyboard, length, expected {index, sheet, col, row, x, y}
    [0, sb, 62, { index: 0, sheet: 0, col: 0, row: 0, x: 0, y: 0 }],
    [13, sb, 62, { index: 6, sheet: 0, col: 1, row: 1, x: 160, y: 90 }],
    [50.5, sb, 62, { index: 25, sheet: 1, col: 0, row: 0, x: 0, y: 0 }],
    [61.9, sb, 62, { index: 30, sheet: 1, col: 0, row: 1, x: 0, y: 90 }],
    [500, sb, 62, { index: 30, sheet: 1, col: 0, row: 1, x: 0, y: 90 }],           // kept within n frames
    [30, { ...sb, interval: undefined }, 62, { index: 15, sheet: 0, col: 0, row: 3, x: 0, y: 270 }], // length / n = 2
    [7, { ...sb, cols: 1, rows: 3, fw: undefined, fh: undefined }, 62, { index: 3, sheet: 1, col: 0, row: 0, x: 0, y: 0 }],
  ];
  for (const [t, s, len, want] of cases) {
    const got = frameAt(t, s, len);
    assert.deepEqual({ index: got.index, sheet: got.sheet, col: got.col, row: got.row, x: got.x, y: got.y }, want, `t=${t}`);
  }
  assert.equal(frameAt(7, { ...sb, cols: 1, rows: 3 }, 62).w, 160);
  assert.equal(frameAt(20, { ...sb, cols: 1, rows: 3 }, 62), null, 'a frame on a sheet that is not there');
  assert.equal(frameAt(5, { cols: 5 }, 62), null);
});

test('link cut strip: the window zooms around the pointer, pans, follows the playhead and shows in the bar', () => {
  assert.equal(leastWindow(100), 4);
  assert.equal(leastWindow(2.5), 2.5);
  const whole = { start: 0, span: 100 };
  // Zooming in at the middle keeps the middle; e^(0.0018 × −200) of the span.
  const z = zoomView(whole, -200, 0.5, 100);
  near(z.span, 100 * Math.exp(-0.36), 'span');
  near(z.start + z.span / 2, 50, 'pivot');
  // Around a point at a quarter of the strip, the time there stays there.
  const q = zoomView({ start: 20, span: 40 }, -100, 0.25, 100);
  near(q.start + 0.25 * q.span, 30, 'pivot at a quarter');
  // Never narrower than 4 s, never wider than the video, never past an end.
  assert.deepEqual(zoomView(whole, -100000, 0.5, 100), { start: 48, span: 4 });
  assert.deepEqual(zoomView({ start: 10, span: 20 }, 100000, 0.9, 100), { start: 0, span: 100 });
  assert.deepEqual(zoomView({ start: 0, span: 2 }, -500, 0.5, 2), { start: 0, span: 2 });
  // Pan: delta / width × window, within the video.
  assert.deepEqual(panView({ start: 10, span: 20 }, 100, 400, 100), { start: 15, span: 20 });
  assert.deepEqual(panView({ start: 10, span: 20 }, -4000, 400, 100), { start: 0, span: 20 });
  assert.deepEqual(panView({ start: 70, span: 20 }, 4000, 400, 100), { start: 80, span: 20 });
  // The bar is the whole video: dragging it moves by dx / width × length.
  assert.deepEqual(dragWindow({ start: 10, span: 20 }, 40, 400, 100), { start: 20, span: 20 });
  // The bar is at least 1.5 % wide and stays inside.
  assert.deepEqual(windowBar({ start: 25, span: 50 }, 100), { left: 0.25, width: 0.5 });
  const tiny = windowBar({ start: 3599, span: 1 }, 3600);
  assert.equal(tiny.width, 0.015);
  near(tiny.left, 0.985, 'left');
  // Following: inside the window nothing moves; past it the playhead goes to 5 %.
  assert.deepEqual(followPlayhead({ start: 10, span: 20 }, 25, 100), { start: 10, span: 20 });
  assert.deepEqual(followPlayhead({ start: 10, span: 20 }, 31, 100), { start: 30, span: 20 });
  assert.deepEqual(followPlayhead({ start: 10, span: 20 }, 95, 100), { start: 80, span: 20 });
  assert.equal(timeToX(20, { start: 10, span: 20 }, 400), 200);
  assert.equal(xToTime(200, { start: 10, span: 20 }, 400, 100), 20);
  assert.equal(xToTime(-50, { start: 0, span: 20 }, 400, 100), 0);
});

test('link cut strip: presses, handles, the keys\' steps and the preview\'s seek limit', () => {
  const cases = [
    // x, fromX, toX, handle within reach
    [105, 100, 300, 'from'], [108, 100, 300, 'from'], [109, 100, 300, null], [295, 100, 300, 'to'],
    [104, 100, 108, 'from'], [105, 100, 108, 'to'], [104, 100, 106, 'to'], // the start on a tie
    [200, 200, 200, 'from'],
  ];
  for (const [x, a, b, want] of cases) assert.equal(handleAt(x, a, b), want, `${x} of ${a}/${b}`);
  assert.equal(nearerHandle(190, 100, 300), 'from');
  assert.equal(nearerHandle(210, 100, 300), 'to');
  assert.equal(nearerHandle(200, 100, 300), 'from');
  assert.equal(isClick(2, 2), true);
  assert.equal(isClick(3, 0), true);
  assert.equal(isClick(3, 1), false);

  // Dragging keeps 0.5 s between the handles; rounding 0.1 s without a preview, 0.01 s with.
  const cut = { from: 2, to: 6 };
  assert.deepEqual(moveHandle('from', 5.9, cut, 10), { from: 5.5, to: 6 });
  assert.deepEqual(moveHandle('to', 1, cut, 10), { from: 2, to: 2.5 });
  assert.deepEqual(moveHandle('from', 1.234, cut, 10, { preview: true }), { from: 1.23, to: 6 });
  assert.deepEqual(moveHandle('from', 1.234, cut, 10), { from: 1.2, to: 6 });
  assert.deepEqual(moveHandle('to', 9.99, cut, 10, { preview: true }), { from: 2, to: 10 });
  // I and O.
  assert.deepEqual(startHere(4, cut, 10), { from: 4, to: 6 });
  assert.deepEqual(startHere(5.8, cut, 10), { from: 5.8, to: 10 }, 'too close: the end goes to the length');
  assert.deepEqual(startHere(9.9, cut, 10), { from: 9.5, to: 10 });
  assert.deepEqual(endHere(3, cut, 10), { from: 2, to: 3 });
  assert.deepEqual(endHere(2.2, cut, 10), { from: 0, to: 2.2 }, 'too close: the start goes to 0');
  assert.deepEqual(endHere(0.1, cut, 10), { from: 0, to: 0.5 });
  assert.equal(handleStep(), 1);
  assert.equal(handleStep({ shift: true }), 10);
  assert.equal(handleStep({ preview: true }), 0.1);
  assert.equal(handleStep({ preview: true, shift: true }), 1);
  assert.equal(seekTime(10, 10), 9.96);
  assert.equal(seekTime(-1, 10), 0);
  assert.equal(seekTime(NaN, 10), 0);
});

test('link cut strip: volume steps, muting and the last volume', () => {
  assert.deepEqual(soundState(0.8, false), { vol: 0.8, muted: false, last: 0.8 });
  assert.deepEqual(soundState(0, false), { vol: 0, muted: true, last: 0.6 });
  let s = soundState(0.12, false);
  s = stepVolume(s, 1);
  assert.deepEqual(s, { vol: 0.15, muted: false, last: 0.15 });
  s = stepVolume(stepVolume(stepVolume(s, -1), -1), -1);
  assert.deepEqual(s, { vol: 0, muted: true, last: 0.05 }, 'down to 0 is muted');
  assert.deepEqual(toggleMute(s), { vol: 0.05, muted: false, last: 0.05 }, 'unmuting returns to the last volume');
  assert.deepEqual(toggleMute(soundState(0, true)), { vol: 0.6, muted: false, last: 0.6 });
  assert.deepEqual(toggleMute(soundState(0.7, false)), { vol: 0.7, muted: true, last: 0.7 });
  assert.deepEqual(toggleMute(soundState(0.7, true)), { vol: 0.7, muted: false, last: 0.7 });
  assert.deepEqual(stepVolume(soundState(0.7, true), 1), { vol: 0.05, muted: false, last: 0.05 }, 'up from muted');
  assert.deepEqual(stepVolume(soundState(0.98, false), 1), { vol: 1, muted: false, last: 1 });
  assert.deepEqual(setVolume(soundState(0.5, false), 0), { vol: 0, muted: true, last: 0.5 });
});

test('link cut strip: the ruler\'s step and labels, clock and hover texts', () => {
  assert.equal(rulerStep(10, 800), 1);     // 80 px a second
  assert.equal(rulerStep(10, 1600), 0.5);
  assert.equal(rulerStep(60, 800), 10);    // 6: 80 px takes 6 s, so 10
  assert.equal(rulerStep(100000, 800), 7200);
  const labels = rulerLabels({ start: 0.1, span: 4 }, 800, 30);
  assert.deepEqual(labels.map((l) => l.text), ['0:00,5', '0:01,0', '0:01,5', '0:02,0', '0:02,5', '0:03,0', '0:03,5', '0:04,0']);
  near(labels[0].x, 80, 'first label');
  assert.deepEqual(labels.map((l) => l.right), [false, false, false, false, false, false, false, true]);
  assert.deepEqual(rulerLabels({ start: 0, span: 3600 }, 800, 4000).map((l) => l.text),
    ['0:00:00', '0:10:00', '0:20:00', '0:30:00', '0:40:00', '0:50:00', '1:00:00']);
  assert.equal(clockTime(65.9, 100), '1:05');
  assert.equal(clockTime(3725, 4000), '1:02:05');
  assert.equal(clockTime(59.96, 100, { tenths: true }), '1:00,0');
  assert.equal(hoverTime(12.34, { start: 0, span: 20 }, 100), '0:12,3');
  assert.equal(hoverTime(12.34, { start: 0, span: 30 }, 100), '0:12');
  assert.deepEqual(hoverFrameSize(16 / 9), { w: 160, h: 90 });
  assert.deepEqual(hoverFrameSize(9 / 16), { w: 68, h: 120 });
});
