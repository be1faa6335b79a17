// A generated sound library for the browser tests of the sound view and the quick window.

const WORDS = ['Whoosh', 'Boom', 'Hit', 'Click', 'Riser', 'Glitch', 'Ding', 'Swoosh', 'Impact', 'Pop', 'Shutter', 'Typing'];
const FOLDERS = ['hits', 'air', 'ui', 'foley'];

export function entries(n, { cloud = 0, music = false } = {}) {
  const out = [];
  for (let i = 0; i < n; i++) {
    const word = WORDS[i % WORDS.length];
    const sub = FOLDERS[i % FOLDERS.length];
    const name = `${word} ${String(i).padStart(3, '0')}`;
    out.push({
      name, path: `/lib/${sub}/${name}.wav`, ext: 'wav', score: (i * 7) % 13, last_used: i % 17 === 0 ? 1700000000 + i : 0,
      rel: `${sub}/${name}.wav`, sub, added: 1600000000 + ((i * 7919) % 1000) * 60, dur: 0.5 + ((i * 37) % 90) / 10,
    });
  }
  for (let i = 0; i < cloud; i++) {
    const name = `Cloud ${music ? 'Track' : 'Swell'} ${i}`;
    out.push({
      name, path: `/cloud/${name}.mp3`, ext: 'mp3', score: 0, last_used: 0, rel: `zelvo/${name}.mp3`, sub: '',
      cloud: { file: `${name}.mp3`, url: `https://cdn.invalid/${i}.mp3`, folder: 'swells', dur: 3 + i, peaks: '0369cfilorux'.repeat(10), genres: '', cached: false, moods: [], bpm: 0, energy: 0, descr: '', kind: music ? '' : 'sfx', src: '', en: `Cloud EN ${i}` },
      added: 0, dur: 3 + i,
    });
  }
  return out;
}

export function meta() {
  return {
    folders: [{ name: 'Избранное', color: '#ff5c8a', icon: '❤️' }, { name: 'Удары', color: '#fff', icon: '📁' }],
    tags: [{ name: 'громко', color: '#4fffa3', icon: '' }],
    folder_associations: { 'air/boom 001.wav': ['Удары'], 'hits/whoosh 012.wav': ['Избранное'] },
    tag_associations: { 'air/boom 001.wav': ['громко'] },
    kind_hidden: [], kind_overrides: {}, disk_covers: {},
  };
}

// The fake channel's commands for a main page with the library.
export function libraryCommands({ n = 300, cloud = 0, list = null } = {}) {
  const sfx = list ?? entries(n, { cloud });
  return {
    get_saved_email: { result: '' },
    get_ai_enabled: { result: false },
    get_sfx_files: { result: sfx },
    load_sfx_metadata: { result: meta() },
    get_sfx_paths: { result: ['/lib'] },
    get_sfx_volume: { result: 0.7 },
    sfx_durations: { result: {} },
    sfx_covers_dir: { result: '/data/covers' },
    save_sfx_metadata: { result: null },
    log_sfx_event: { result: null },
    log_sfx_impressions: { result: null },
    log_usage: { result: null },
    prepare_drag_sequence: { result: null },
    confirm_drag: { result: null },
    cancel_drag: { result: null },
    cursor_in_window: { result: null },
    show_at_mouse: { result: null },
    set_tray_lang: { result: null },
  };
}

// Makes media elements quiet in a page without files: play() resolves, no loading happens.
export function quietMedia() {
  const proto = HTMLMediaElement.prototype;
  const srcs = new WeakMap();
  Object.defineProperty(proto, 'src', {
    configurable: true,
    get() { return srcs.get(this) ?? ''; },
    set(v) { srcs.set(this, v); this.setAttribute('data-src', v); },
  });
  proto.play = function play() { this.__playing = true; return Promise.resolve(); };
  proto.pause = function pause() { this.__playing = false; };
  proto.load = function load() {};
  window.fetch = ((orig) => (url, ...rest) => (String(url).startsWith('zv-file:') ? Promise.reject(new Error('no files in tests')) : orig(url, ...rest)))(window.fetch);
}
