"""Zelvo Studio's music fit engine: `zvmusic.py fit <project folder>`.

Reads music/plan.json of the project (written by the studio's track planning):
  duration, sr, phrases [{start, end}], voice_src (media file, segments.tsv or null),
  sections [{from, to, file, mood}], under (dB), target_voice, target_music (dBFS RMS).
Cuts each section's track to the section (looped when short) with short fades at its outer ends
and a crossfade into an adjacent next section, brings voice and music toward their targets,
lowers the music under every phrase by `under` dB with a smooth attack and release, and writes
into the music folder:
  clips/clip_<n>.wav   one 48 kHz stereo clip per section with a file, as placed on the edit
  clips.tsv            path, start, length, section number (from 1), source offset, track name
  preview_mix.wav      voice and music together; preview_music.wav the music alone
  preview.json         {file, music, voice}
  voice_wave.json      {rate, peaks}: the voice's peak per 1/rate s
Speaks on standard output: PROGRESS <0..1>, then DONE, or ERR <code> <text>. Decoding is done by
ffmpeg (files are given to it as file: URLs, so no name is taken for another protocol).
Needs Python 3 and numpy.
"""
import json
import math
import os
import subprocess
import sys
import wave

try:
    import numpy as np
except ImportError:  # reported through the protocol below
    np = None

CROSSFADE = 1.0    # seconds of overlap between adjacent sections
EDGE_FADE = 0.05   # fade at a clip's outer ends
ATTACK = 0.12      # the music goes down this long before a phrase
RELEASE = 0.35     # and comes back up this long after it
PEAK_RATE = 20     # voice peaks per second
MAX_GAIN_DB = 24.0


class FitError(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def progress(x):
    say("PROGRESS %.3f" % max(0.0, min(1.0, x)))


def decode(path, sr, channels, start=None, length=None):
    """The file's audio as float32 samples, shape (frames, channels)."""
    cmd = ["ffmpeg", "-v", "error", "-nostdin"]
    if start is not None and start > 0:
        cmd += ["-ss", "%.6f" % start]
    if length is not None:
        cmd += ["-t", "%.6f" % max(0.0, length)]
    cmd += ["-i", "file:" + os.path.abspath(path), "-vn", "-f", "f32le", "-ac", str(channels), "-ar", str(sr), "pipe:1"]
    try:
        run = subprocess.run(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as e:
        raise FitError("no_ffmpeg", str(e))
    if run.returncode != 0:
        msg = run.stderr.decode("utf-8", "replace").strip().splitlines()
        raise FitError("decode", "%s: %s" % (os.path.basename(path), msg[-1] if msg else "ffmpeg failed"))
    data = np.frombuffer(run.stdout, dtype=np.float32)
    return data[: len(data) - len(data) % channels].reshape(-1, channels)


def rms_db(x):
    if x.size == 0:
        return None
    r = float(np.sqrt(np.mean(np.square(x, dtype=np.float64))))
    return 20 * math.log10(r) if r > 1e-6 else None


def gain_toward(x, target_db):
    level = rms_db(x)
    if level is None:
        return 1.0
    return 10 ** (max(-MAX_GAIN_DB, min(MAX_GAIN_DB, target_db - level)) / 20)


def number(v, default=0.0):
    return float(v) if isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v) else default


def load_voice(src, sr, frames):
    voice = np.zeros(frames, dtype=np.float32)
    if not isinstance(src, str) or not os.path.isfile(src):
        return voice, False
    if src.endswith(".tsv"):
        with open(src, encoding="utf-8", errors="replace") as f:
            rows = [line.rstrip("\r\n").split("\t") for line in f]
        for row in rows:
            if len(row) < 4:
                continue
            try:
                src_in, src_out, at = float(row[1]), float(row[2]), float(row[3])
            except ValueError:
                continue
            if src_out <= src_in or not os.path.isfile(row[0]):
                continue
            part = decode(row[0], sr, 1, src_in, src_out - src_in)[:, 0]
            a = int(round(at * sr))
            if a >= frames or a + len(part) <= 0:
                continue
            lo = max(0, -a)
            hi = min(len(part), frames - a)
            voice[a + lo : a + hi] += part[lo:hi]
    else:
        part = decode(src, sr, 1, None, frames / sr)[:, 0]
        n = min(frames, len(part))
        voice[:n] = part[:n]
    return voice, True


def duck_envelope(phrases, sr, frames, under_db):
    """1 between phrases, 10^(-under/20) during them, with ramps around each phrase."""
    env = np.ones(frames, dtype=np.float32)
    low = 10 ** (-max(0.0, under_db) / 20)
    att, rel = int(ATTACK * sr), int(RELEASE * sr)
    for p in phrases:
        s = int(round(number(p.get("start")) * sr)) if isinstance(p, dict) else 0
        e = int(round(number(p.get("end")) * sr)) if isinstance(p, dict) else 0
        if e <= s:
            continue
        hold = slice(max(0, s), min(frames, e))
        env[hold] = np.minimum(env[hold], low)
        for a, b, rising in ((s - att, s, False), (e, e + rel, True)):
            lo, hi = max(0, a), min(frames, b)
            if hi <= lo:
                continue
            t = (np.arange(lo, hi, dtype=np.float32) - a) / max(1, b - a)
            shape = 0.5 - 0.5 * np.cos(np.pi * t)  # 0 -> 1
            ramp = low + (1 - low) * (shape if rising else 1 - shape)
            env[lo:hi] = np.minimum(env[lo:hi], ramp)
    return env


def write_wav(path, samples, sr):
    """samples: float (frames, channels); 16-bit PCM through a temporary name and a rename."""
    pcm = (np.clip(samples, -1.0, 1.0) * 32767.0).astype("<i2")
    tmp = path + ".part"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(samples.shape[1])
        w.setsampwidth(2)
        w.setframerate(sr)
        w.writeframes(pcm.tobytes())
    os.replace(tmp, path)


def write_text(path, text):
    tmp = path + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def fit(folder):
    music_dir = os.path.join(folder, "music")
    try:
        with open(os.path.join(music_dir, "plan.json"), encoding="utf-8") as f:
            plan = json.load(f)
    except (OSError, ValueError) as e:
        raise FitError("no_plan", str(e))
    if not isinstance(plan, dict):
        raise FitError("no_plan", "plan.json is not an object")
    sr = int(number(plan.get("sr"), 48000)) or 48000
    duration = number(plan.get("duration"))
    sections = [s for s in plan.get("sections") or [] if isinstance(s, dict)]
    if duration <= 0:
        duration = max([number(s.get("to")) for s in sections] + [0.0])
    if duration <= 0:
        raise FitError("no_duration", "the edit has no length")
    frames = int(math.ceil(duration * sr))
    phrases = [p for p in plan.get("phrases") or [] if isinstance(p, dict)]
    under = number(plan.get("under"), 12.0)
    target_voice = number(plan.get("target_voice"), -20.0)
    target_music = number(plan.get("target_music"), -15.0)
    progress(0.02)

    voice, has_voice = load_voice(plan.get("voice_src"), sr, frames)
    speech = np.zeros(frames, dtype=bool)
    for p in phrases:
        s, e = int(number(p.get("start")) * sr), int(number(p.get("end")) * sr)
        speech[max(0, s) : max(0, min(frames, e))] = True
    voice_gain = gain_toward(voice[speech] if speech.any() else voice, target_voice) if has_voice else 1.0
    voice *= voice_gain
    progress(0.2)

    envelope = duck_envelope(phrases, sr, frames, under)
    music = np.zeros((frames, 2), dtype=np.float32)
    clips_dir = os.path.join(music_dir, "clips")
    os.makedirs(clips_dir, exist_ok=True)
    rows = []
    placed = [(i, s) for i, s in enumerate(sections) if isinstance(s.get("file"), str)]
    for k, (i, s) in enumerate(placed):
        start, end = number(s.get("from")), min(number(s.get("to")), duration)
        if end <= start:
            continue
        nxt = placed[k + 1][1] if k + 1 < len(placed) else None
        joined_next = nxt is not None and abs(number(nxt.get("from")) - end) < 0.05
        prev = placed[k - 1][1] if k > 0 else None
        joined_prev = prev is not None and abs(number(prev.get("to")) - start) < 0.05
        tail = min(CROSSFADE, duration - end) if joined_next else 0.0
        length = end - start + tail
        n = int(round(length * sr))
        track = decode(s["file"], sr, 2, None, length)
        if len(track) == 0:
            raise FitError("decode", "%s: no audio" % os.path.basename(s["file"]))
        if len(track) < n:
            track = np.tile(track, (int(math.ceil(n / len(track))), 1))
        clip = np.array(track[:n], dtype=np.float32)
        a = int(round(start * sr))
        n = min(n, frames - a)
        clip = clip[:n]
        clip *= gain_toward(clip, target_music)
        fade_in = int((CROSSFADE if joined_prev else EDGE_FADE) * sr)
        fade_out = int((tail if joined_next and tail > 0 else EDGE_FADE) * sr)
        fade_in, fade_out = min(fade_in, n // 2), min(fade_out, n // 2)
        if fade_in > 0:
            clip[:fade_in] *= np.sin(0.5 * np.pi * np.linspace(0, 1, fade_in, dtype=np.float32))[:, None]
        if fade_out > 0:
            clip[n - fade_out :] *= np.cos(0.5 * np.pi * np.linspace(0, 1, fade_out, dtype=np.float32))[:, None]
        clip *= envelope[a : a + n, None]
        music[a : a + n] += clip
        path = os.path.join(clips_dir, "clip_%d.wav" % (i + 1))
        write_wav(path, clip, sr)
        name = os.path.splitext(os.path.basename(s["file"]))[0].replace("\t", " ").replace("\n", " ")
        rows.append("%s\t%.6g\t%.6g\t%d\t0\t%s\n" % (path, start, n / sr, i + 1, name))
        progress(0.2 + 0.6 * (k + 1) / len(placed))
    write_text(os.path.join(music_dir, "clips.tsv"), "".join(rows))

    mix = music + voice[:, None]
    peak = float(np.max(np.abs(mix))) if mix.size else 0.0
    if peak > 0.99:
        mix *= 0.99 / peak
    mix_path = os.path.join(music_dir, "preview_mix.wav")
    music_path = os.path.join(music_dir, "preview_music.wav")
    write_wav(mix_path, mix, sr)
    write_wav(music_path, music, sr)
    write_text(os.path.join(music_dir, "preview.json"),
               json.dumps({"file": mix_path, "music": music_path, "voice": has_voice}, ensure_ascii=False))
    progress(0.95)

    count = int(math.ceil(duration * PEAK_RATE - 1e-9))
    step = sr / PEAK_RATE
    absv = np.abs(voice)
    peaks = []
    for j in range(count):
        part = absv[int(j * step) : int((j + 1) * step)]
        peaks.append(round(float(part.max()) if part.size else 0.0, 4))
    write_text(os.path.join(music_dir, "voice_wave.json"), json.dumps({"rate": PEAK_RATE, "peaks": peaks}))
    progress(1.0)


def main(argv):
    if len(argv) < 2 or argv[0] != "fit":
        say("ERR bad_args usage: fit <project folder>")
        return 0
    if np is None:
        say("ERR no_numpy numpy is not installed")
        return 0
    try:
        fit(argv[1])
    except FitError as e:
        say("ERR %s %s" % (e.code, e.text.replace("\n", " ")))
        return 0
    except OSError as e:
        say("ERR disk %s" % str(e).replace("\n", " "))
        return 0
    say("DONE")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
