#!/usr/bin/env python3
"""analyze_beats against `aubio tempo` on the same synthetic tracks: 60 to 180 bpm, straight and
swung (every second beat late by 10 % of a beat), each with a kick on the beat, a hi-hat between and
pink noise under it, rendered with sox. Prints, per track, each side's time and tempo, then each
side's total time and how many tempos came within 1 bpm of the truth.

Usage: bench/beats_bench.py [BUILD_DIR] [SECONDS]   (defaults: build, 180 s per track)
Needs zv_beats_bench (cmake -DZV_BUILD_BENCH=ON, then ninja zv_beats_bench), sox, and aubio-tools
(Debian's `aubio`), which the project itself does not install.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPOS = [60, 75, 90, 105, 120, 135, 150, 165, 180]
SWINGS = [0.0, 0.1]
RATE = 44100


def sox(*args):
    subprocess.run(["sox", "-V1", *map(str, args)], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def render(root, bpm, swing, seconds):
    """A track of `seconds` at `bpm`: beat pairs of kick + hat, the first beat of each pair
    (1 + swing) periods long and the second (1 - swing), over pink noise."""
    period = 60.0 / bpm
    name = os.path.join(root, f"t{bpm}_s{int(swing * 100)}.wav")
    kick = os.path.join(root, "kick.wav")
    hat = os.path.join(root, "hat.wav")
    if not os.path.exists(kick):
        sox("-n", "-r", RATE, "-c", 1, "-b", 16, kick, "synth", 0.12, "sine", 60, "fade", "q", 0.002, 0.12, 0.11)
        sox("-n", "-r", RATE, "-c", 1, "-b", 16, hat, "synth", 0.03, "whitenoise", "fade", "q", 0.001, 0.03, 0.029,
            "vol", 0.3)
    first = os.path.join(root, "first.wav")
    second = os.path.join(root, "second.wav")
    # Each beat: the kick, a hat half a beat on, silence to the beat's length.
    half = os.path.join(root, "half.wav")
    sox(kick, half, "pad", 0, max(period / 2 - 0.12, 0.0))
    both = os.path.join(root, "both.wav")
    sox(half, hat, both)
    for out, length in ((first, period * (1 + swing)), (second, period * (1 - swing))):
        sox(both, out, "pad", 0, length, "trim", 0, length)
    pair = os.path.join(root, "pair.wav")
    sox(first, second, pair)
    pairs = int(seconds / (2 * period)) + 1
    beats = os.path.join(root, "beats.wav")
    sox(pair, beats, "repeat", pairs - 1, "trim", 0, seconds)
    noise = os.path.join(root, "noise.wav")
    sox("-n", "-r", RATE, "-c", 1, "-b", 16, noise, "synth", seconds, "pinknoise", "vol", 0.08)
    sox("-m", beats, noise, "-c", 2, name)
    return name


def ours(binary, files):
    out = subprocess.run([binary, *files], check=True, capture_output=True, text=True).stdout
    rows = {}
    for line in out.splitlines():
        row = json.loads(line)
        rows[row["file"]] = row
    return rows


def aubio(path):
    t0 = time.monotonic()
    out = subprocess.run(["aubio", "tempo", path], check=True, capture_output=True, text=True).stdout
    ms = (time.monotonic() - t0) * 1000
    words = out.split()
    return ms, float(words[0]) if words else float("nan")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 180.0
    binary = os.path.join(build, "bench", "zv_beats_bench")
    with tempfile.TemporaryDirectory(prefix="zv-beats-bench-") as root:
        cases = [(bpm, swing, render(root, bpm, swing, seconds)) for swing in SWINGS for bpm in TEMPOS]
        # Each side reads every file once before timing, so both find it in the page cache.
        for _, _, f in cases:
            with open(f, "rb") as fh:
                fh.read()
        mine = ours(binary, [f for _, _, f in cases])
        print(f"{'track':>14} {'ours ms':>9} {'(analysis)':>10} {'ours bpm':>9} {'grid':>5}  {'aubio ms':>9} {'aubio bpm':>9}")
        totals = {"ours": 0.0, "aubio": 0.0}
        hits = {"ours": 0, "aubio": 0}
        for bpm, swing, f in cases:
            row = mine[f]
            a_ms, a_bpm = aubio(f)
            o_bpm = row.get("bpm", float("nan"))
            totals["ours"] += row.get("ms", 0.0)
            totals["aubio"] += a_ms
            hits["ours"] += abs(o_bpm - bpm) <= 1
            hits["aubio"] += abs(a_bpm - bpm) <= 1
            print(f"{bpm:>5} bpm sw{swing:.1f} {row.get('ms', 0):>9.1f} {row.get('analysis_ms', 0):>10.1f} "
                  f"{o_bpm:>9.2f} {str(row.get('on_grid', '-')):>5}  {a_ms:>9.1f} {a_bpm:>9.2f}")
        n = len(cases)
        print(f"\n{n} tracks of {seconds:.0f} s: ours {totals['ours']:.0f} ms in all (decode and analysis), "
              f"aubio {totals['aubio']:.0f} ms (its whole process) "
              f"(ratio {totals['aubio'] / max(totals['ours'], 1e-9):.1f}x)")
        print(f"within 1 bpm: ours {hits['ours']}/{n}, aubio {hits['aubio']}/{n}")


if __name__ == "__main__":
    main()
