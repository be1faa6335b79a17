#!/usr/bin/env python3
"""Our fit engine on a 5-minute edit with three sections, against the equivalent ffmpeg filter graph
(atrim, acrossfade, sidechaincompress, loudnorm) run by hand on the same files.

Usage: bench/music_fit_bench.py [RUNS]   (default 3; prints the median of each side and the ratio)
Needs espeak-ng, ffmpeg and Debian's python3 with numpy.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHER = os.path.join(HERE, "..", "services", "vidazodi", "vidazodi")
DURATION = 300.0
SECTIONS = [(0.0, 100.0), (100.0, 200.0), (200.0, 300.0)]


def run(cmd):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def make_edit(root):
    """Speech of about 4 s every 7 s for five minutes, three tracks, the project and its plan."""
    sentence = os.path.join(root, "s.wav")
    run(["espeak-ng", "-w", sentence, "This is a sentence of the edit, spoken for the benchmark."])
    voice = os.path.join(root, "voice.wav")
    run(["ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", sentence, "-af",
         "apad=pad_dur=3,aloop=loop=-1:size=2e9", "-t", str(DURATION), "-ar", "48000", voice])
    tracks = []
    for i, source in enumerate(["sine=f=220:d=120", "anoisesrc=d=120:c=pink:a=0.3", "sine=f=440:d=120"]):
        path = os.path.join(root, "t%d.wav" % i)
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2", "-ar", "44100", path])
        tracks.append(path)
    out = subprocess.run(["ffmpeg", "-hide_banner", "-i", voice, "-af", "silencedetect=n=-35dB:d=0.3", "-f", "null",
                          "-"], capture_output=True, text=True).stderr
    starts = [float(l.split("silence_start: ")[1].split()[0]) for l in out.splitlines() if "silence_start" in l]
    ends = [float(l.split("silence_end: ")[1].split()[0]) for l in out.splitlines() if "silence_end" in l]
    phrases, t = [], 0.0
    for s, e in zip(starts, ends):
        if s > t:
            phrases.append({"start": t, "end": s})
        t = e
    project = os.path.join(root, "p")
    os.makedirs(os.path.join(project, "music"))
    plan = {"duration": DURATION, "sr": 48000, "phrases": phrases, "voice_src": voice,
            "sections": [{"from": a, "to": b, "file": f, "mood": None} for (a, b), f in zip(SECTIONS, tracks)],
            "under": 12.0, "target_voice": -20, "target_music": -15}
    with open(os.path.join(project, "music", "plan.json"), "w") as f:
        json.dump(plan, f)
    return project, voice, tracks


def ffmpeg_graph(root, voice, tracks):
    xf = 1.0
    parts = []
    for i, ((a, b), _) in enumerate(zip(SECTIONS, tracks)):
        length = b - a + (xf if i + 1 < len(SECTIONS) else 0)
        parts.append("[%d:a]aloop=loop=-1:size=2e9,atrim=0:%g,aresample=48000,aformat=channel_layouts=stereo[m%d]"
                     % (i + 1, length, i))
    parts.append("[m0][m1]acrossfade=d=%g[x01]" % xf)
    parts.append("[x01][m2]acrossfade=d=%g,loudnorm=I=-15:TP=-1:LRA=11,aresample=48000[music]" % xf)
    parts.append("[0:a]loudnorm=I=-20:TP=-1:LRA=11,aresample=48000,aformat=channel_layouts=stereo,asplit=2[v][side]")
    parts.append("[music][side]sidechaincompress=threshold=0.02:ratio=8:attack=120:release=350[ducked]")
    parts.append("[ducked]asplit=2[d1][d2]")
    parts.append("[d1][v]amix=inputs=2:normalize=0[mix]")
    cmd = ["ffmpeg", "-v", "error", "-y", "-i", voice] + sum((["-i", t] for t in tracks), [])
    cmd += ["-filter_complex", ";".join(parts), "-map", "[mix]", os.path.join(root, "ff_mix.wav"),
            "-map", "[d2]", os.path.join(root, "ff_music.wav")]
    run(cmd)


def timed(fn, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    with tempfile.TemporaryDirectory(prefix="zv-music-bench-") as root:
        project, voice, tracks = make_edit(root)

        def ours():
            out = subprocess.run([LAUNCHER, "music", "fit", project], capture_output=True, text=True, check=True)
            if "DONE" not in out.stdout:
                raise SystemExit("engine failed: " + out.stdout)

        t_ours = timed(ours, runs)
        t_ff = timed(lambda: ffmpeg_graph(root, voice, tracks), runs)
        print("5-minute edit, three sections, median of %d runs" % runs)
        print("  our fit engine      %.2f s" % t_ours)
        print("  ffmpeg filter graph %.2f s" % t_ff)
        print("  ratio               %.2fx (goal: at most 1.5x)" % (t_ours / t_ff))


if __name__ == "__main__":
    main()
