// Waveforms of real sound files: their headers read, decoded at their own rate, and the sample
// bound that keeps long sounds from being decoded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startRig } from './rig.mjs';

let rig;
let dir;
before(async () => {
  rig = await startRig();
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-sounds-'));
});
after(async () => {
  await rig?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

function make(name, rate, channels, extra = []) {
  const file = path.join(dir, name);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `sine=frequency=300:sample_rate=${rate}:duration=1.5`,
    '-ac', String(channels), ...extra, file]);
  return file;
}

// A page whose file scheme serves the given local files (path -> bytes) and counts what it serves.
async function pageWith(files) {
  const page = await rig.open('/__test/lib.html');
  await page.route('**/__file/**', (route) => {
    const p = decodeURIComponent(new URL(route.request().url()).pathname.slice('/__file'.length));
    const bytes = files[p];
    if (!bytes) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, body: bytes, headers: { 'content-type': 'application/octet-stream' } });
  });
  await page.evaluate(() => {
    window.__served = [];
    window.__decoded = [];
    const orig = window.fetch;
    window.fetch = (url, ...rest) => {
      const u = String(url);
      if (!u.startsWith('zv-file://local')) return orig(url, ...rest);
      window.__served.push(decodeURIComponent(u.slice('zv-file://local'.length)));
      return orig('/__file' + u.slice('zv-file://local'.length), ...rest);
    };
    const decode = OfflineAudioContext.prototype.decodeAudioData;
    OfflineAudioContext.prototype.decodeAudioData = function counted(data) {
      return decode.call(this, data).then((buf) => {
        window.__decoded.push({ ctxRate: this.sampleRate, rate: buf.sampleRate, channels: buf.numberOfChannels });
        return buf;
      });
    };
  });
  return page;
}

test('each format: the header gives rate and channels, and the waveform decodes at the file\'s own rate', async () => {
  const cases = [
    ['/a.wav', make('a.wav', 48000, 2), { rate: 48000, channels: 2, frames: 72000 }],
    ['/b.flac', make('b.flac', 96000, 1), { rate: 96000, channels: 1, frames: 144000 }],
    ['/c.mp3', make('c.mp3', 22050, 2, ['-metadata', 'title=Звук']), { rate: 22050, channels: 2, frames: null }],
    ['/d.ogg', make('d.ogg', 32000, 1, ['-c:a', 'libvorbis']), { rate: 32000, channels: 1, frames: null }],
    ['/e.m4a', make('e.m4a', 44100, 2, ['-c:a', 'aac', '-movflags', '+faststart']), { rate: 44100, channels: 2, frames: null }],
  ];
  const files = Object.fromEntries(cases.map(([p, f]) => [p, fs.readFileSync(f)]));
  const page = await pageWith(files);
  for (const [p, , want] of cases) {
    const got = await page.evaluate(async (name) => {
      const { soundHeader } = await import('/lib/sound-header.js');
      const bytes = new Uint8Array(await (await fetch('/__file' + name)).arrayBuffer());
      return soundHeader(bytes.subarray(0, 65536));
    }, p);
    assert.deepEqual(got, want, p);
  }
  const results = await page.evaluate(async (paths) => {
    const { measured } = await import('/lib/waveform.js');
    return Promise.all(paths.map((p) => measured(p, 1.5).then((m) => Boolean(m.values) && Math.abs(m.dur - 1.5) < 0.1)));
  }, cases.map(([p]) => p));
  assert.deepEqual(results, cases.map(() => true));
  // Every file but the WAV (plain samples, read directly) went through the decoder, at its own rate.
  const decoded = await page.evaluate(() => window.__decoded);
  assert.equal(decoded.length, cases.length - 1);
  for (const d of decoded) assert.equal(d.rate, d.ctxRate);
  assert.deepEqual(decoded.map((d) => d.rate).sort((a, b) => a - b), [22050, 32000, 44100, 96000]);
  // Bytes that say nothing, or a header cut short, give no header.
  const none = await page.evaluate(async () => {
    const { soundHeader } = await import('/lib/sound-header.js');
    return [new Uint8Array(0), new Uint8Array([0x52, 0x49, 0x46, 0x46, 0, 0, 0, 0, 0x57, 0x41]), new Uint8Array(200).fill(7)].map((b) => soundHeader(b));
  });
  assert.deepEqual(none, [null, null, null]);
});

test('plain WAV samples give the same levels as the decoder, also from a file cut short', async () => {
  const cases = [
    ['/s16.wav', make('s16.wav', 44100, 2, ['-c:a', 'pcm_s16le'])],
    ['/s24.wav', make('s24.wav', 22050, 1, ['-c:a', 'pcm_s24le'])],
    ['/s32.wav', make('s32.wav', 48000, 2, ['-c:a', 'pcm_s32le'])],
    ['/f32.wav', make('f32.wav', 16000, 3, ['-c:a', 'pcm_f32le'])],
  ];
  const files = Object.fromEntries(cases.map(([p, f]) => [p, fs.readFileSync(f)]));
  files['/cut.wav'] = files['/s16.wav'].subarray(0, files['/s16.wav'].length / 2);
  const page = await pageWith(files);
  for (const p of [...cases.map(([name]) => name), '/cut.wav']) {
    const got = await page.evaluate(async (name) => {
      const { measured } = await import('/lib/waveform.js');
      const { measure } = await import('/lib/peaks.js');
      const { soundHeader } = await import('/lib/sound-header.js');
      const bytes = await (await fetch('/__file' + name)).arrayBuffer();
      const info = soundHeader(new Uint8Array(bytes));
      const buf = await new OfflineAudioContext(1, 1, info.rate).decodeAudioData(bytes.slice(0));
      const want = measure(buf.getChannelData(0));
      const m = await measured(name);
      return { want, got: m.values, dur: m.dur, wantDur: buf.duration, };
    }, p);
    assert.equal(got.got.length, 160, p);
    assert.ok(got.got.every((v, i) => Math.abs(v - got.want[i]) < 1e-3), `${p} levels`);
    assert.ok(Math.abs(got.dur - got.wantDur) < 0.01, `${p} duration ${got.dur} ${got.wantDur}`);
  }
  // Only the reference decodes of this test went through the decoder.
  assert.equal(await page.evaluate(() => window.__decoded.length), cases.length + 1);
});

test('a sound whose decoded samples would pass the bound is never decoded', async () => {
  // A WAV header announcing 2^29 stereo frames (4 GiB of float samples) over a few real ones.
  const head = Buffer.alloc(44 + 4000);
  head.write('RIFF', 0); head.writeUInt32LE(0xffffff00, 4); head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(2, 22); head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(32000, 28); head.writeUInt16LE(4, 32); head.writeUInt16LE(16, 34);
  head.write('data', 36); head.writeUInt32LE(2 ** 31, 40);
  const short = fs.readFileSync(make('short.flac', 48000, 2));
  const page = await pageWith({ '/huge.wav': head, '/ten-hours.flac': short, '/forty-minutes.flac': short, '/short.flac': short });
  const got = await page.evaluate(async () => {
    const { measured } = await import('/lib/waveform.js');
    const out = {};
    // Known to last ten hours: not even fetched. Forty minutes of 48 kHz stereo (922 MB of samples):
    // refused once its header tells the rate. No known length: the header's own length counts.
    for (const [p, dur] of [['/ten-hours.flac', 36000], ['/forty-minutes.flac', 2400], ['/huge.wav', 0], ['/short.flac', 1.5]]) {
      out[p] = Boolean((await measured(p, dur)).values);
    }
    return { out, served: window.__served, decoded: window.__decoded.length };
  });
  assert.deepEqual(got.out, { '/ten-hours.flac': false, '/forty-minutes.flac': false, '/huge.wav': false, '/short.flac': true });
  assert.deepEqual(got.served, ['/forty-minutes.flac', '/huge.wav', '/short.flac']);
  assert.equal(got.decoded, 1);
});
