#!/usr/bin/python3
"""Waveform of a long sound in the real program under Xvfb against the in-process floor.

Usage: bench/waveform.py [BUILD_DIR] [RUNS]   (defaults: build, 3)

A 5-minute 48 kHz stereo 16-bit WAV (57.6 MB) is made with ffmpeg in a folder that becomes the
sound library's source, and listed (the program's loopback server serves only listed files). Ours:
the page's waveform of it (`measured` of ui/lib/waveform.js: the fetch from the library's loopback
server, the samples and the 160 levels), each run on a fresh copy so nothing is cached; the fetch
alone (from that server and through the file scheme) and the web view's decoder alone on the
fetched bytes (which the page uses for compressed files, not for plain WAV samples) are timed too. The floor: this process reading the same file
and computing the same 160 levels (every eighth sample of the first channel) with numpy.
Prints the medians and ours over the floor; the goal is within 4x.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from zv_e2e import Program, wait_until  # noqa: E402

MEASURE = """
const done = arguments[arguments.length - 1];
const t0 = performance.now();
import('/lib/waveform.js').then((w) => w.measured(arguments[0], 300)).then(
  (m) => done({ms: performance.now() - t0, ok: Boolean(m.values), dur: m.dur}), (e) => done({error: String(e)}));
"""

HALVES = """
const done = arguments[arguments.length - 1];
(async () => {
  const base = await zv.invoke('sfx_media_base');
  const local = zv.fileUrl(arguments[1]);
  const t = performance.now();
  const served = await fetch(base + local.slice('zv-file://local'.length), {cache: 'no-store'});
  if (!served.ok) throw new Error('the server answered ' + served.status);
  const got = await served.arrayBuffer();
  const t0 = performance.now();
  const data = await (await fetch(zv.fileUrl(arguments[0]))).arrayBuffer();
  const t1 = performance.now();
  const ctx = new OfflineAudioContext(1, 1, 48000);
  const buf = await ctx.decodeAudioData(data);
  const t2 = performance.now();
  return {server: t0 - t, scheme: t1 - t0, decode: t2 - t1, bytes: data.byteLength, served: got.byteLength, rate: buf.sampleRate};
})().then(done, (e) => done({error: String(e)}));
"""

LIST = """
const done = arguments[arguments.length - 1];
zv.invoke('add_sfx_path', {path: arguments[0]}).then(() => zv.invoke('get_sfx_files', {aiEnabled: false}))
  .then((list) => done({listed: list.length}), (e) => done({error: String(e)}));
"""


def floor_ms(path):
    t0 = time.perf_counter()
    with open(path, "rb") as f:
        raw = f.read()
    samples = numpy.frombuffer(raw, dtype="<i2", offset=44)[0::2].astype(numpy.float32) / 32768.0
    picked = numpy.abs(samples[::8])
    # Bin b holds the picked samples whose index i has floor(8 i 160 / n) == b: contiguous runs.
    starts = numpy.searchsorted(numpy.minimum(159, (numpy.arange(picked.size) * 8 * 160) // samples.size), numpy.arange(160))
    levels = numpy.maximum.reduceat(picked, starts)
    levels = numpy.sqrt(levels / levels.max())
    return (time.perf_counter() - t0) * 1000


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    binary = os.path.abspath(os.path.join(build, "zelvo-studio"))
    work = tempfile.mkdtemp(prefix="zv-wave-bench-")
    source = os.path.join(work, "long.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=300",
                    "-ac", "2", "-c:a", "pcm_s16le", source], check=True)
    copies = []
    for i in range(3 * runs):
        copy = os.path.join(work, f"long-{i}.wav")
        os.link(source, copy)
        copies.append(copy)
    floors = [floor_ms(source) for _ in range(5)]
    ours, served, fetches, decodes = [], [], [], []
    with Program(binary, offline=True) as prog:
        s = prog.session
        wait_until(lambda: s.execute("return !!window.zv && !!document.querySelector('.zv-auth-card')"), 60, "the page")
        time.sleep(2)
        listed = s.execute_async(LIST, work)
        if listed.get("listed") != len(copies) + 1:
            raise SystemExit(f"the folder was not listed: {listed!r}")
        for i in range(runs):
            got = s.execute_async(MEASURE, copies[i])
            if not got.get("ok"):
                raise SystemExit(f"no waveform: {got!r}")
            ours.append(got["ms"])
            halves = s.execute_async(HALVES, copies[runs + i], copies[2 * runs + i])
            if "error" in halves:
                raise SystemExit(f"the halves failed: {halves!r}")
            fetches.append(halves["scheme"])
            served.append(halves["server"])
            decodes.append(halves["decode"])
    floor = statistics.median(floors)
    mine = statistics.median(ours)
    print(f"5-minute 48 kHz stereo WAV, {os.path.getsize(source) / 1e6:.1f} MB, {runs} runs (medians):")
    print(f"  ours (page waveform)   {mine:8.0f} ms   ({mine / floor:.1f}x the floor)")
    print(f"    fetch alone, server  {statistics.median(served):8.0f} ms   (the library's loopback server)")
    print(f"    fetch alone, scheme  {statistics.median(fetches):8.0f} ms   (the zv-file: scheme)")
    print(f"    web view decoder     {statistics.median(decodes):8.0f} ms   (the same bytes; compressed files go this way)")
    print(f"  floor (in-process)     {floor:8.0f} ms")
    for path in copies + [source]:
        os.remove(path)
    os.rmdir(work)


if __name__ == "__main__":
    main()
