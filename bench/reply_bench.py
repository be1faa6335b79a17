#!/usr/bin/env python3
"""What a very large reply costs the window: the real program under Xvfb lists a generated library
of many tiny WAV files, and the page measures
  - the time from calling get_sfx_files to its parsed reply in the page (cold: durations probed;
    warm: from the durations cache),
  - the answer time of a get_sfx_volume sent right after it, and
  - the slowest of get_sfx_volume calls sent every 20 ms while the listing runs (every one has to
    pass the window's main thread; the page's own parse of the listing is part of it too), beside
    the longest stall of the page's own thread (a 5 ms timer), which the pings cannot beat.

Usage: bench/reply_bench.py [BUILD_DIR] [SOUNDS]   (defaults: build, 100000)
The library is made once per size under /tmp/zv-reply-bench-<SOUNDS> and kept for later runs.
"""

import os
import struct
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import zv_e2e  # noqa: E402
from zv_e2e import Program, wait_until  # noqa: E402

MEASURE = """
const done = arguments[arguments.length - 1];
const pings = [];
let listing = true;
const ping = () => {
  if (!listing) return;
  const t = performance.now();
  zv.invoke('get_sfx_volume').then(() => { pings.push(performance.now() - t); });
  setTimeout(ping, 20);
};
const t0 = performance.now();
const files = zv.invoke('get_sfx_files', {aiEnabled: false, section: 'sfx'});
const volume = zv.invoke('get_sfx_volume').then(() => performance.now() - t0);
setTimeout(ping, 20);
// The page's own thread: the longest gap between timer turns (its parse of the reply among them).
let last = performance.now();
let worstGap = 0;
const tick = () => {
  const now = performance.now();
  worstGap = Math.max(worstGap, now - last);
  last = now;
  if (listing) setTimeout(tick, 5);
};
setTimeout(tick, 5);
Promise.all([files, volume]).then(([list, volumeMs]) => {
  const listMs = performance.now() - t0;
  listing = false;
  setTimeout(() => done({entries: list.length, listMs, volumeMs, pings: pings.length,
                         worstPingMs: Math.max(0, ...pings), worstGapMs: worstGap}), 100);
}, (e) => done({error: String(e)}));
"""


def make_library(root, count):
    """`count` tiny mono WAV files (a tenth of a second) in folders of 1,000; kept between runs."""
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker):
        return root
    rate = 8000
    frames = rate // 10
    data = b"\0\0" * frames
    header = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data)))
    for i in range(count):
        folder = os.path.join(root, f"папка_{i // 1000:03d}")
        if i % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"звук_{i:06d}_whoosh.wav"), "wb") as f:
            f.write(header + data)
    open(marker, "w").close()
    return root


class BenchProgram(Program):
    def _environment(self):
        env = super()._environment()
        env.pop("ZV_CHECK_REPLIES", None)  # the check parses every reply again: not what users run
        return env


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    os.environ["ZV_BUILD_DIR"] = os.path.abspath(build)
    started = time.time()
    lib = make_library(f"/tmp/zv-reply-bench-{count}", count)
    print(f"library of {count} sounds ready ({time.time() - started:.0f} s)")
    with BenchProgram(os.path.join(build, "zelvo-studio")) as program:
        s = program.session
        s._call("POST", "/timeouts", {"script": 900_000})  # a cold listing of 100,000 sounds is slow
        wait_until(lambda: s.execute("return !!window.zv"), 60, "the page library")
        added = s.invoke("add_sfx_path", {"path": lib, "section": "sfx"})
        if "ok" not in added:
            sys.exit(f"add_sfx_path: {added!r}")
        for run in ("cold", "warm", "warm"):
            got = s.execute_async(MEASURE)
            if "error" in got:
                sys.exit(f"{run}: {got['error']}")
            print(f"{run}: {got['entries']} entries; get_sfx_files to reply in page {got['listMs']:.0f} ms; "
                  f"get_sfx_volume sent with it {got['volumeMs']:.0f} ms; "
                  f"slowest of {got['pings']} pings every 20 ms {got['worstPingMs']:.0f} ms; "
                  f"longest stall of the page's own thread {got['worstGapMs']:.0f} ms")
    return 0


if __name__ == "__main__":
    zv_e2e.request.__defaults__ = (None, 900)  # WebDriver calls may wait as long as the listing
    sys.exit(main())
