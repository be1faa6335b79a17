import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pickNews, compareVersions, formatDay, countVersions, releasedEntries } from '../../ui/lib/news-core.js';
import { ZV_CHANGELOG } from '../../ui/lib/changelog.js';
import { makeUsage, usagePayload, viewName } from '../../ui/lib/usage-core.js';
import { toastSpec, pushToast } from '../../ui/lib/toast-core.js';
import { projectVersion } from './project_version.mjs';

const log = [
  { v: '1.0.40', title: 'Будущее.' },
  { v: '1.0.39', title: 'Мелочь.', quiet: true },
  { v: '1.0.38', title: 'Большое обновление.' },
  { v: '1.0.31', title: 'Старое.' },
  { v: '1.0.30', title: 'Уже видели.' },
];

test('release notes: the newest loud entry between the versions, never a future one', () => {
  assert.equal(pickNews(log, '1.0.30', '1.0.39').entry.v, '1.0.38');
  assert.equal(pickNews(log, '1.0.30', '1.0.39').show, 'window');
  assert.deepEqual(pickNews(log, null, '1.0.39'), { show: 'none', reason: 'first' });
  assert.deepEqual(pickNews(log, '1.0.39', '1.0.39'), { show: 'none', reason: 'same' });
  const quiet = pickNews(log, '1.0.38', '1.0.39');
  assert.deepEqual(quiet, { show: 'toast', entry: log[1], text: 'Studio обновилась до 1.0.39: мелочь.' });
  assert.equal(pickNews(log, '1.0.40', '1.0.41').show, 'none');
  assert.equal(compareVersions('1.0.10', '1.0.9') > 0, true);
  assert.deepEqual(releasedEntries(log, '1.0.39').map((e) => e.v), ['1.0.39', '1.0.38', '1.0.31', '1.0.30']);
});

test('the shipped release notes: one entry per version from 1.0.0 to the project version, newest first, well formed', () => {
  const [major, minor, patch] = projectVersion.split('.').map(Number);
  assert.equal(`${major}.${minor}`, '1.0');
  assert.equal(ZV_CHANGELOG.length, patch + 1);
  ZV_CHANGELOG.forEach((e, i) => {
    assert.equal(e.v, `1.0.${patch - i}`);
    assert.match(e.date, /^\d{4}-\d{2}-\d{2}$/);
    assert.ok(e.title);
  });
});

test('release-note days and version counts in Russian', () => {
  assert.equal(formatDay('2026-12-02'), '2 декабря');
  assert.equal(formatDay('2026-05-31'), '31 мая');
  assert.equal(formatDay('bad'), '');
  assert.deepEqual([1, 2, 5, 11, 21, 22, 25, 40].map(countVersions),
    ['1 версия', '2 версии', '5 версий', '11 версий', '21 версия', '22 версии', '25 версий', '40 версий']);
});

test('usage payload is cut to 255 characters and failures are swallowed', async () => {
  const sent = [];
  const usage = makeUsage((cmd, args) => {
    sent.push([cmd, args]);
    return Promise.reject(new Error('no channel'));
  });
  await usage('search', 'я'.repeat(300));
  assert.equal(sent[0][0], 'log_usage');
  assert.equal(sent[0][1].event, 'search');
  assert.equal(sent[0][1].payload, 'я'.repeat(255));
  assert.equal(usagePayload({ a: 1 }), '{"a":1}');
  assert.equal(usagePayload(undefined), '');
  assert.equal(usagePayload('😀'.repeat(300)).length, 510); // 255 characters of two UTF-16 units
  const throwing = makeUsage(() => {
    throw new Error('boom');
  });
  assert.equal(await throwing('x'), null);
  assert.equal(viewName('Sound-FX view 2024 extra long name'), 'soundfxview2024extra');
});

test('toasts: kinds, durations, same text replaces, at most three', () => {
  assert.equal(toastSpec('error', 'x').action.label, 'Сообщить');
  assert.equal(toastSpec('error', 'x').duration, 8000);
  assert.equal(toastSpec('weird', 'x').kind, 'info');
  assert.equal(toastSpec('info', 'x').duration, 4000);
  let list = [];
  for (const text of ['a', 'b', 'a', 'c', 'd']) list = pushToast(list, { text }).list;
  assert.deepEqual(list.map((t) => t.text), ['a', 'c', 'd']);
});
