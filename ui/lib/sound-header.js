// The sample rate, channel count and, where the header says it, the length in frames of a sound
// file, read from its first bytes: WAV, FLAC, MP3, Ogg (Vorbis, Opus) and MP4/M4A (when its index
// comes first). Null when the bytes do not say. A WAV of plain integer or float samples also says
// where they begin (`pcm`, not enumerable: {offset, bits, float}).

const MP3_RATES = [
  [11025, 12000, 8000], // MPEG 2.5
  null,
  [22050, 24000, 16000], // MPEG 2
  [44100, 48000, 32000], // MPEG 1
];

function tag(v, at) {
  return at + 4 <= v.byteLength ? String.fromCharCode(v.getUint8(at), v.getUint8(at + 1), v.getUint8(at + 2), v.getUint8(at + 3)) : '';
}

// WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT, and WAVE_FORMAT_EXTENSIBLE naming either.
function wavSampleKind(v, at, size) {
  let tagValue = v.getUint16(at + 8, true);
  if (tagValue === 0xfffe && size >= 40 && at + 8 + 26 <= v.byteLength) tagValue = v.getUint16(at + 8 + 24, true);
  return tagValue === 1 ? 'int' : tagValue === 3 ? 'float' : null;
}

function wav(v) {
  let at = 12;
  let fmt = null;
  while (at + 8 <= v.byteLength) {
    const id = tag(v, at);
    const size = v.getUint32(at + 4, true);
    if (id === 'fmt ' && at + 24 <= v.byteLength) {
      fmt = {
        channels: v.getUint16(at + 10, true), rate: v.getUint32(at + 12, true), align: v.getUint16(at + 20, true),
        bits: v.getUint16(at + 22, true), kind: wavSampleKind(v, at, size),
      };
    } else if (id === 'data') {
      if (!fmt) return null;
      const frames = fmt.align > 0 && size !== 0xffffffff ? Math.floor(size / fmt.align) : null;
      const info = { rate: fmt.rate, channels: fmt.channels, frames };
      const plain = (fmt.kind === 'int' && [16, 24, 32].includes(fmt.bits)) || (fmt.kind === 'float' && fmt.bits === 32);
      // Plain samples need no decoder: where they start and how they are stored.
      if (plain && fmt.align === (fmt.bits / 8) * fmt.channels) {
        Object.defineProperty(info, 'pcm', { value: { offset: at + 8, bits: fmt.bits, float: fmt.kind === 'float' }, enumerable: false });
      }
      return info;
    }
    at += 8 + size + (size & 1);
  }
  return fmt ? { rate: fmt.rate, channels: fmt.channels, frames: null } : null;
}

function flac(v, at = 4) {
  // The first metadata block is the stream information.
  if (v.byteLength < at + 4 + 18 || (v.getUint8(at) & 0x7f) !== 0) return null;
  const s = at + 4 + 10;
  const rate = (v.getUint8(s) << 12) | (v.getUint8(s + 1) << 4) | (v.getUint8(s + 2) >> 4);
  const channels = ((v.getUint8(s + 2) >> 1) & 7) + 1;
  const frames = (v.getUint8(s + 3) & 0x0f) * 2 ** 32 + v.getUint32(s + 4);
  return { rate, channels, frames: frames > 0 ? frames : null };
}

function ogg(v) {
  const segments = v.byteLength > 26 ? v.getUint8(26) : 0;
  const p = 27 + segments;
  if (p + 19 > v.byteLength) return null;
  if (v.getUint8(p) === 1 && tag(v, p + 1) === 'vorb') {
    return { rate: v.getUint32(p + 12, true), channels: v.getUint8(p + 11), frames: null };
  }
  // Opus always decodes at 48 kHz.
  if (tag(v, p) === 'Opus' && tag(v, p + 4) === 'Head') return { rate: 48000, channels: v.getUint8(p + 9), frames: null };
  return null;
}

function mp3(v) {
  let at = 0;
  if (tag(v, 0).startsWith('ID3') && v.byteLength >= 10) {
    const size = ((v.getUint8(6) & 0x7f) << 21) | ((v.getUint8(7) & 0x7f) << 14) | ((v.getUint8(8) & 0x7f) << 7) | (v.getUint8(9) & 0x7f);
    at = 10 + size;
  }
  const end = Math.min(v.byteLength - 4, at + 8192);
  for (; at < end; at++) {
    if (v.getUint8(at) !== 0xff || (v.getUint8(at + 1) & 0xe0) !== 0xe0) continue;
    const version = (v.getUint8(at + 1) >> 3) & 3;
    const layer = (v.getUint8(at + 1) >> 1) & 3;
    const rateIndex = (v.getUint8(at + 2) >> 2) & 3;
    if (version === 1 || layer === 0 || rateIndex === 3 || (v.getUint8(at + 2) >> 4) === 15) continue;
    const channels = (v.getUint8(at + 3) >> 6) === 3 ? 1 : 2;
    return { rate: MP3_RATES[version][rateIndex], channels, frames: null };
  }
  return null;
}

// The first audio sample entry of an MP4 file's index (moov/trak/mdia/minf/stbl/stsd).
function mp4(v) {
  const inside = (from, to, path) => {
    let at = from;
    while (at + 8 <= to) {
      let size = v.getUint32(at);
      const id = tag(v, at + 4);
      let head = 8;
      if (size === 1 && at + 16 <= to) {
        size = v.getUint32(at + 8) * 2 ** 32 + v.getUint32(at + 12);
        head = 16;
      } else if (size === 0) size = to - at;
      if (size < head) return null;
      const stop = Math.min(to, at + size);
      if (id === path[0]) {
        if (path.length > 1) {
          const found = inside(at + head + (id === 'stsd' ? 8 : 0), stop, path.slice(1));
          if (found) return found;
        } else if (at + 36 <= v.byteLength) {
          const channels = v.getUint16(at + 24);
          const rate = v.getUint32(at + 32) >>> 16;
          return rate > 0 && channels > 0 ? { rate, channels, frames: null } : null;
        }
      }
      at += size;
    }
    return null;
  };
  for (const entry of ['mp4a', 'alac', 'Opus', 'fLaC']) {
    const found = inside(0, v.byteLength, ['moov', 'trak', 'mdia', 'minf', 'stbl', 'stsd', entry]);
    if (found) return found;
  }
  return null;
}

export function soundHeader(bytes) {
  const v = new DataView(bytes.buffer ?? bytes, bytes.byteOffset ?? 0, bytes.byteLength);
  let info = null;
  const head = tag(v, 0);
  try {
    if ((head === 'RIFF' || head === 'RF64') && tag(v, 8) === 'WAVE') info = wav(v);
    else if (head === 'fLaC') info = flac(v);
    else if (head === 'OggS') info = ogg(v);
    else if (tag(v, 4) === 'ftyp') info = mp4(v);
    else info = mp3(v);
  } catch {
    info = null; // a header cut short
  }
  if (!info || !(info.rate >= 1000 && info.rate <= 768000) || !(info.channels >= 1 && info.channels <= 32)) return null;
  return info;
}
