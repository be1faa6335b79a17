import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isCut, openingCut, setCut, parseTime, formatTime, nameTime, cutShare } from '../../ui/linkdl/logic/cut.js';

test('link cut: what counts as a cut', () => {
  assert.equal(isCut(0.03, 10, 10), false);
  assert.equal(isCut(0, 9.96, 10), false);
  assert.equal(isCut(0.06, 10, 10), true);
  assert.equal(isCut(0, 9.9, 10), true);
  assert.equal(isCut(null, null, 10), false);
  assert.equal(cutShare(0.03, 10, 10), 1);
  assert.equal(cutShare(2, 7, 10), 0.5);
});

test('link cut: the opening span and applied spans stay valid', () => {
  assert.deepEqual(openingCut(2, 2.3, 10), { from: 0, to: 10 });
  assert.deepEqual(openingCut(2, 11, 10), { from: 0, to: 10 });
  assert.deepEqual(openingCut(2, 5, 10), { from: 2, to: 5 });
  const cases = [
    // from, to, length, preview, expected
    [2, 2.3, 10, false, { from: 2, to: 2.5 }],        // too short: the end moves forward
    [9.9, 9.99, 10, true, { from: 9.5, to: 10 }],     // end at the length pulls the start back
    [1.234, 5.678, 10, true, { from: 1.23, to: 5.68 }],
    [1.234, 5.678, 10, false, { from: 1.2, to: 5.7 }],
    [-3, 9.985, 10, true, { from: 0, to: 10 }],       // end within 0.02 s of the length
    [0, 0.2, 0.3, false, { from: 0, to: 0.3 }],       // shorter video: the whole length
  ];
  for (const [a, b, len, preview, want] of cases) assert.deepEqual(setCut(a, b, len, { preview }), want, `${a}..${b}`);
});

test('link cut: time fields read and write', () => {
  const reads = [['1:05,5', 65.5], ['65', 65], ['7.25', 7.25], ['1:02:03', 3723], ['0:7', 7], ['  2:30 ', 150],
    ['1:234', null], ['abc', null], ['', null], ['-5', null], ['1::2', null]];
  for (const [text, want] of reads) assert.equal(parseTime(text), want, text);
  assert.equal(formatTime(65.5, 100), '1:05,5');
  assert.equal(formatTime(65, 100), '1:05');
  assert.equal(formatTime(59.97, 100), '1:00');
  assert.equal(formatTime(65, 4000), '0:01:05');
  assert.equal(formatTime(3725.4, 4000), '1:02:05,4');
  assert.equal(`${nameTime(10)}–${nameTime(80)}`, '0-10–1-20');
  assert.equal(nameTime(3725.9), '1-02-05');
});
