import { test } from 'node:test';
import assert from 'node:assert/strict';
import { describeDrop, runDrop, undoDrop, resultText } from '../../ui/library/logic/drop.js';
import { emptyMeta } from '../../ui/library/logic/meta.js';

const scan = (over = {}) => ({ folders: [], files: [], videos: 0, known_files: 0, short: 0, long: 0, ...over });

test('overlay lines for the targets and the kinds of drop', () => {
  const cases = [
    [scan({ known_files: 2 }), { kind: 'section', section: 'sfx' }, 'Уже в библиотеке', 'Добавлять нечего'],
    [scan(), { kind: 'section', section: 'sfx' }, 'Здесь нет звуков', 'Подойдут wav, mp3, ogg, flac, m4a, видео mp4 и mov — или папки с ними'],
    [scan({ folders: [{ path: '/a/Hits', name: 'Hits', n: 12 }] }), { kind: 'section', section: 'sfx' },
      'Папка «Hits» · 12 звуков → в Sound FX', 'Папка останется на месте — Studio будет брать звуки оттуда'],
    [scan({ files: ['/d/boom.wav'] }), { kind: 'coll', name: 'Удары' }, '«boom.wav» → в подборку «Удары»', 'Копии лягут в библиотеку, оригиналы останутся на месте'],
    [scan({ folders: [{ path: '/a', name: 'a', n: 1 }, { path: '/b', name: 'b', n: 3 }], files: ['/x.mp3'] }), { kind: 'section', section: 'music' },
      '2 папки · 5 треков → в Music', 'Копии лягут в библиотеку, оригиналы останутся на месте'],
    [scan({ files: ['/v.mp4', '/w.mov'], videos: 2 }), { kind: 'disk', name: 'Sounds', path: '/s' }, '2 звука → в папку «Sounds»', 'Из видео достану звук, сами ролики останутся на месте'],
    [scan({ files: ['/v.mp4', '/w.wav'], videos: 1 }), { kind: 'disk', name: 'Sounds', path: '/s' }, '2 звука → в папку «Sounds»',
      'Копии лягут в эту папку, оригиналы останутся на месте, из видео — только звук'],
    [scan({ folders: [{ path: '/a', name: 'a', n: 1, known: true }, { path: '/b', name: 'b', n: 2 }, { path: '/c', name: 'c', n: 3 }] }),
      { kind: 'section', section: 'sfx' }, '2 папки · 5 звуков → в Sound FX', 'Папки останутся на месте.'],
  ];
  for (const [s, target, title, note] of cases) {
    const d = describeDrop(s, target, 'sfx');
    assert.equal(d.title, title);
    assert.equal(d.note, note);
  }
  assert.deepEqual(describeDrop(scan({ files: ['/a.wav'], long: 3, short: 1 }), { kind: 'section', section: 'sfx' }, 'sfx').suggest,
    { text: 'Похоже на музыку — бросьте на вкладку Music сверху', tab: 'music' });
  assert.equal(describeDrop(scan({ files: ['/a.wav'], long: 0, short: 1 }), { kind: 'section', section: 'music' }, 'sfx').suggest.tab, 'sfx');
});

function fakeInvoke(replies) {
  const calls = [];
  const invoke = async (cmd, args) => {
    calls.push([cmd, args]);
    const r = replies[cmd];
    if (r instanceof Error) throw r;
    return typeof r === 'function' ? r(args) : r ?? null;
  };
  return { calls, invoke };
}

test('two folders and three loose files dropped on Music while Sound FX shows', async () => {
  const { calls, invoke } = fakeInvoke({
    sfx_import_files: { dir: '/imp', added: 3, same: 0, failed: 0, new_paths: ['/imp/1.wav', '/imp/2.wav', '/imp/3.wav'], paths: [], source_added: false },
  });
  const s = scan({ folders: [{ path: '/f1', name: 'f1', n: 4 }, { path: '/f2', name: 'f2', n: 1 }], files: ['/x/1.wav', '/x/2.wav', '/x/3.wav'] });
  const r = await runDrop(invoke, s, { target: { kind: 'section', section: 'music' }, shown: 'sfx', meta: emptyMeta() });
  assert.equal(r.section, 'music');
  assert.deepEqual(calls, [
    ['add_sfx_path', { path: '/f1', section: 'music' }],
    ['add_sfx_path', { path: '/f2', section: 'music' }],
    ['sfx_import_files', { files: ['/x/1.wav', '/x/2.wav', '/x/3.wav'], section: 'music', dest: null }],
  ]);
  assert.equal(r.text, 'Добавлено: 8 треков · в Music');
  assert.deepEqual(r.undo.folders, ['/f1', '/f2']);
});

test('files already in the library: no undo; undo after a drop onto a collection', async () => {
  const same = fakeInvoke({ sfx_import_files: { added: 0, same: 2, failed: 0, new_paths: [] } });
  const r0 = await runDrop(same.invoke, scan({ files: ['/a.wav', '/b.wav'] }), { target: { kind: 'section', section: 'sfx' }, shown: 'sfx', meta: emptyMeta() });
  assert.equal(r0.text, 'Уже в библиотеке — добавлять нечего');
  assert.equal(r0.undo, null);

  const meta = emptyMeta();
  meta.folders.push({ name: 'Удары', color: '#fff', icon: '📁' });
  meta.folder_associations.old = ['Удары'];
  const f = fakeInvoke({ sfx_import_files: { added: 1, same: 1, failed: 1, new_paths: ['/imp/a.wav'] }, sfx_import_undo: 1 });
  const r = await runDrop(f.invoke, scan({ folders: [{ path: '/new', name: 'new', n: 2 }], files: ['/a.wav', '/b.wav', '/c.wav'] }), {
    target: { kind: 'coll', name: 'Удары' }, shown: 'sfx', meta, keysOf: async (paths, folders) => [...paths.map((p) => p.slice(5)), ...folders.map(() => 'new/1.wav'), 'old'],
  });
  assert.equal(r.text, 'Добавлено: 3 звука · в подборку «Удары» · уже были: 1 · не удалось: 1');
  assert.deepEqual(meta.folder_associations, { old: ['Удары'], 'a.wav': ['Удары'], 'new/1.wav': ['Удары'] });
  f.calls.length = 0;
  await undoDrop(f.invoke, r.undo, meta);
  assert.deepEqual(f.calls, [['sfx_import_undo', { paths: ['/imp/a.wav'], section: 'sfx' }], ['remove_sfx_path', { path: '/new', section: 'sfx' }]]);
  assert.deepEqual(meta.folder_associations, { old: ['Удары'] });
});

test('result texts', () => {
  assert.equal(resultText({ added: 0, failed: 2, section: 'sfx' }), 'Не удалось добавить: 2');
  assert.equal(resultText({ added: 0, section: 'sfx', target: { kind: 'coll', name: 'X' } }), 'Уже в подборке «X»');
  assert.equal(resultText({ added: 0, joined: 4, section: 'sfx', target: { kind: 'coll', name: 'X' } }), 'В подборку: 4 · в подборку «X»');
  assert.equal(resultText({ added: 1, section: 'sfx', target: { kind: 'disk', name: 'D' } }), 'Добавлено: 1 звук · в папку «D»');
});
