// The page library (ui/lib/zv-shell.js) against a recording stand-in for WebKit's message handler.
// Run: node --test tests/ui

import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const source = readFileSync(fileURLToPath(new URL('../../ui/lib/zv-shell.js', import.meta.url)), 'utf8');
let loads = 0;

// A fresh copy of the module (own listener table), loaded with `window` set up as in a page.
async function loadLibrary(handler) {
  globalThis.window = globalThis;
  if (handler === null) delete globalThis.webkit;
  else globalThis.webkit = { messageHandlers: { zv: handler } };
  const url = 'data:text/javascript;charset=utf-8,' + encodeURIComponent(`${source}\n// load ${++loads}`);
  return import(url);
}

// Records every posted message and answers with what `answer(message)` gives.
function recordingHandler(answer = () => Promise.resolve('null')) {
  const posted = [];
  return {
    posted,
    postMessage(message) {
      posted.push(structuredClone(message));
      return answer(message);
    },
  };
}

describe('invoke', () => {
  // The shell answers with the value's JSON text, which the library parses.
  test('posts the command with its arguments and resolves with the answer', async () => {
    const h = recordingHandler(() => Promise.resolve('{"a":1}'));
    const zv = await loadLibrary(h);
    assert.deepEqual(await zv.invoke('get_ui_zoom', { x: [1, 'два'] }), { a: 1 });
    assert.deepEqual(await zv.invoke('launched_by_autostart'), { a: 1 });
    assert.deepEqual(h.posted, [
      { cmd: 'get_ui_zoom', args: { x: [1, 'два'] } },
      { cmd: 'launched_by_autostart', args: {} },
    ]);
  });

  test('object keys keep the order of the answer text', async () => {
    const text = '{"zeta":1,"alpha":{"b":2,"a":[{"y":1,"x":2}]},"mid":"три"}';
    const zv = await loadLibrary(recordingHandler(() => Promise.resolve(text)));
    const value = await zv.invoke('sfx_trim_status');
    assert.deepEqual(Object.keys(value), ['zeta', 'alpha', 'mid']);
    assert.deepEqual(Object.keys(value.alpha), ['b', 'a']);
    assert.deepEqual(Object.keys(value.alpha.a[0]), ['y', 'x']);
    assert.equal(JSON.stringify(value), text);
  });

  const answers = [
    ['null', null],
    ['"Готово"', 'Готово'],
    ['false', false],
    ['[1,2.5]', [1, 2.5]],
  ];
  for (const [text, expected] of answers) {
    test(`the answer text ${text} reads as its value`, async () => {
      const zv = await loadLibrary(recordingHandler(() => Promise.resolve(text)));
      assert.deepEqual(await zv.invoke('x'), expected);
    });
  }

  test('a large answer is fetched from the address the shell gives, once per call', async () => {
    const served = new Map([['zv://app/.reply/ab12', '{"b":1,"a":[{"y":2,"x":1}]}']]);
    const fetched = [];
    globalThis.fetch = async (url) => {
      fetched.push(url);
      const body = served.get(url);
      served.delete(url);
      return body === undefined
        ? { ok: false, status: 404, text: async () => 'not found' }
        : { ok: true, status: 200, text: async () => body };
    };
    try {
      const zv = await loadLibrary(recordingHandler(() => Promise.resolve(['zv://app/.reply/ab12'])));
      const value = await zv.invoke('get_sfx_files', { section: 'sfx' });
      assert.deepEqual(Object.keys(value), ['b', 'a']);
      assert.deepEqual(Object.keys(value.a[0]), ['y', 'x']);
      await assert.rejects(zv.invoke('get_sfx_files'), (v) => v === 'the answer could not be read: status 404');
      assert.deepEqual(fetched, ['zv://app/.reply/ab12', 'zv://app/.reply/ab12']);
    } finally {
      delete globalThis.fetch;
    }
  });

  // The shell answers through WebKit's error reply, whose text marks a success.
  test('a success sent as reply text resolves with its value, keys in order', async () => {
    const zv = await loadLibrary(recordingHandler(() => Promise.reject(new Error('={"b":1,"a":"=@"}'))));
    const value = await zv.invoke('x');
    assert.deepEqual(value, { b: 1, a: '=@' });
    assert.deepEqual(Object.keys(value), ['b', 'a']);
    const none = await loadLibrary(recordingHandler(() => Promise.reject(new Error('=null'))));
    assert.equal(await none.invoke('x'), null);
  });

  test('a large success sent as reply text is fetched from its address', async () => {
    const fetched = [];
    globalThis.fetch = async (url) => {
      fetched.push(url);
      return { ok: true, status: 200, text: async () => '[3,{"z":0,"a":1}]' };
    };
    try {
      const zv = await loadLibrary(recordingHandler(() => Promise.reject(new Error('@zv://app/.reply/cd34'))));
      const value = await zv.invoke('get_sfx_files');
      assert.deepEqual(value, [3, { z: 0, a: 1 }]);
      assert.deepEqual(Object.keys(value[1]), ['z', 'a']);
      assert.deepEqual(fetched, ['zv://app/.reply/cd34']);
    } finally {
      delete globalThis.fetch;
    }
  });

  test('an answer that is not JSON text rejects', async () => {
    for (const answer of [undefined, { a: 1 }, [], [1], ['a', 'b']]) {
      const zv = await loadLibrary(recordingHandler(() => Promise.resolve(answer)));
      await assert.rejects(zv.invoke('x'), (v) => v === 'the window shell answered without JSON text');
    }
  });

  // WebKit rejects with an Error whose message is the text the shell gave: the error value as JSON.
  const rejections = [
    ['an error text', new Error('"command nope not found"'), 'command nope not found'],
    ['an error object', new Error('{"code":"busy","n":2}'), { code: 'busy', n: 2 }],
    ['a message that is not JSON', new Error('WebKit: no handler'), 'WebKit: no handler'],
    ['a bare string reason', '"Отменено"', 'Отменено'],
    ['a JSON number text stays a number', new Error('42'), 42],
  ];
  for (const [what, reason, expected] of rejections) {
    test(`rejects with the value of ${what}`, async () => {
      const zv = await loadLibrary(recordingHandler(() => Promise.reject(reason)));
      await assert.rejects(zv.invoke('x'), (value) => {
        assert.deepEqual(value, expected);
        return true;
      });
    });
  }

  // The message object is one level and its args another: a value in them may nest 125 more.
  test('a message deeper than the program reads is refused before it is posted', async () => {
    const nest = (levels) => {
      let v = 1;
      for (let i = 0; i < levels; i++) v = [v];
      return v;
    };
    const h = recordingHandler();
    const zv = await loadLibrary(h);
    assert.equal(await zv.invoke('x', { a: nest(125) }), null);
    assert.equal(h.posted.length, 1);
    const cyclic = {};
    cyclic.self = cyclic;
    for (const args of [{ a: nest(126) }, { a: nest(30000) }, cyclic]) {
      await assert.rejects(zv.invoke('x', args), (v) => v === 'bad message: nested too deep (more than 127 levels)');
    }
    await assert.rejects(zv.emit('e', nest(127)), (v) => v.startsWith('bad message: nested too deep'));
    assert.equal(h.posted.length, 1);
  });

  test('a postMessage that throws rejects instead of throwing', async () => {
    const zv = await loadLibrary(recordingHandler(() => {
      throw new Error('"cannot clone"');
    }));
    await assert.rejects(zv.invoke('x', { f: 1 }), (v) => v === 'cannot clone');
  });

  test('without the shell every call rejects', async () => {
    const zv = await loadLibrary(null);
    await assert.rejects(zv.invoke('x'), (v) => v === 'the window shell is not available');
    await assert.rejects(zv.version(), (v) => v === 'the window shell is not available');
  });
});

describe('events', () => {
  let zv;
  let h;
  beforeEach(async () => {
    h = recordingHandler();
    zv = await loadLibrary(h);
  });

  test('__zvEmit hands {event, payload} to the listeners of that event only', () => {
    const seen = [];
    zv.listen('zv-drop', (e) => seen.push(e));
    zv.listen('tray-settings', (e) => seen.push(['other', e]));
    window.__zvEmit('zv-drop', { kind: 'hover', paths: ['/a'] });
    window.__zvEmit('nobody-listens', 1);
    assert.deepEqual(seen, [{ event: 'zv-drop', payload: { kind: 'hover', paths: ['/a'] } }]);
  });

  test('unlisten stops one registration; the same function listened twice runs twice', () => {
    let calls = 0;
    const f = () => calls++;
    const off1 = zv.listen('e', f);
    zv.listen('e', f);
    window.__zvEmit('e', null);
    off1();
    off1();
    window.__zvEmit('e', null);
    assert.equal(calls, 3);
  });

  test('once runs a single time, and can be cancelled before it fires', () => {
    const seen = [];
    zv.once('e', (e) => seen.push(e.payload));
    const cancel = zv.once('e', (e) => seen.push(['cancelled', e.payload]));
    cancel();
    window.__zvEmit('e', 1);
    window.__zvEmit('e', 2);
    assert.deepEqual(seen, [1]);
  });

  test('a throwing listener does not keep the others from running', () => {
    const errors = [];
    const original = console.error;
    console.error = (e) => errors.push(e);
    try {
      const seen = [];
      zv.listen('e', () => {
        throw new Error('boom');
      });
      zv.listen('e', (e) => seen.push(e.payload));
      window.__zvEmit('e', 'x');
      assert.deepEqual(seen, ['x']);
      assert.equal(errors.length, 1);
    } finally {
      console.error = original;
    }
  });

  test('a listener added during a delivery waits for the next one', () => {
    const seen = [];
    zv.listen('e', () => {
      seen.push('first');
      zv.listen('e', () => seen.push('added'));
    });
    window.__zvEmit('e', null);
    assert.deepEqual(seen, ['first']);
  });

  test('emit posts the reserved emit message; a missing payload is null', async () => {
    await zv.emit('zv-theme', { accent: '#ff8cc6' });
    await zv.emit('ping');
    assert.deepEqual(h.posted, [
      { emit: 'zv-theme', payload: { accent: '#ff8cc6' } },
      { emit: 'ping', payload: null },
    ]);
  });
});

describe('window, version and dialog messages', () => {
  test('each call posts its reserved message', async () => {
    const h = recordingHandler();
    const zv = await loadLibrary(h);
    await zv.window.show();
    await zv.window.setFocus();
    await zv.window.setSize(900, 600);
    await zv.window.innerSize();
    await zv.version();
    await zv.openDialog();
    await zv.openDialog({ multiple: true, title: 'Звуки', filters: [{ name: 'Аудио', extensions: ['wav', 'mp3'] }] });
    assert.deepEqual(h.posted, [
      { win: 'show', args: {} },
      { win: 'setFocus', args: {} },
      { win: 'setSize', args: { width: 900, height: 600 } },
      { win: 'innerSize', args: {} },
      { shell: 'version' },
      { shell: 'openDialog', args: { directory: false, multiple: false, title: null, filters: [] } },
      { shell: 'openDialog', args: { directory: false, multiple: true, title: 'Звуки',
        filters: [{ name: 'Аудио', extensions: ['wav', 'mp3'] }] } },
    ]);
  });

  test('the library is also window.zv', async () => {
    const zv = await loadLibrary(recordingHandler());
    assert.equal(window.zv, zv.default);
    assert.equal(window.zv.invoke, zv.invoke);
  });
});

describe('fileUrl', () => {
  // The same bytes as the program's local_file_url: UTF-8, everything but A-Z a-z 0-9 - . _ ~ /
  // percent-encoded with upper-case hex.
  const cases = [
    ['/home/u/a b.wav', 'zv-file://local/home/u/a%20b.wav'],
    ['/tmp/кадр.png', 'zv-file://local/tmp/%D0%BA%D0%B0%D0%B4%D1%80.png'],
    ['/x/AZaz09-._~', 'zv-file://local/x/AZaz09-._~'],
    ["/x/#?%&+=;,@!'()*[]$:", "zv-file://local/x/%23%3F%25%26%2B%3D%3B%2C%40%21%27%28%29%2A%5B%5D%24%3A"],
    ['/x/\\"<>`{}|^', 'zv-file://local/x/%5C%22%3C%3E%60%7B%7D%7C%5E'],
    ['/x/tab\there\n', 'zv-file://local/x/tab%09here%0A'],
    ['/x/😀.gif', 'zv-file://local/x/%F0%9F%98%80.gif'],
    ['/x/\u00e9\u0301.mp3', 'zv-file://local/x/%C3%A9%CC%81.mp3'],
    // A lone surrogate cannot be UTF-8; it travels as U+FFFD.
    ['/x/\ud800.png', 'zv-file://local/x/%EF%BF%BD.png'],
    ['//double//slash/', 'zv-file://local//double//slash/'],
  ];
  test('encodes paths byte for byte', async () => {
    const zv = await loadLibrary(recordingHandler());
    for (const [path, url] of cases) assert.equal(zv.fileUrl(path), url, path);
  });
});
