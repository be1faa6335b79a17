#!/usr/bin/env python3
"""Start-up cost of the real program under Xvfb: time from launching it to the main page's first
paint, and resident memory once the page is up (the program and its web-content processes).

Usage: bench/startup.py [BUILD_DIR] [RUNS]   (defaults: build, 5)
       bench/startup.py --library [SOUNDS] [BUILD_DIR] [RUNS]   (defaults: 100000, build, 3)
The program is launched through WebKitWebDriver (the end-to-end harness), in a fresh home each run.

--library: a generated library of SOUNDS tiny WAVs (their durations already cached, as after a
first listing) is reloaded in the sound view; it prints the time from the get_sfx_files call to
the rows on screen, and the slowest answer to get_sfx_volume sent every 50 ms meanwhile, beside
their floors: the listing's native work alone (zv_listing_bench over the same tree, when built)
and get_sfx_volume's answer in a quiet page.
"""

import json
import os
import re
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from zv_e2e import Program, wait_until  # noqa: E402

PAINT = """
const done = arguments[arguments.length - 1];
const look = () => {
  const p = performance.getEntriesByType('paint').find((e) => e.name === 'first-paint' || e.name === 'first-contentful-paint');
  if (p) return done(performance.timeOrigin + p.startTime);
  if (document.readyState === 'complete') return requestAnimationFrame(() => done(performance.timeOrigin + performance.now()));
  setTimeout(look, 5);
};
look();
"""


def children(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                out.append(int(entry))
        except OSError:
            pass
    return out


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def program_pid(binary):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == binary:
                    return int(entry)
            except OSError:
                pass
    return None


TINY_WAV = (b"RIFF" + (38).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little")
            + (1).to_bytes(2, "little") + (1).to_bytes(2, "little") + (44100).to_bytes(4, "little")
            + (88200).to_bytes(4, "little") + (2).to_bytes(2, "little") + (16).to_bytes(2, "little")
            + b"data" + (2).to_bytes(4, "little") + b"\0\0")


def make_library(root, count):
    """count tiny WAVs in folders of 1,000; returns the folder and the durations cache's text."""
    lib = os.path.join(root, "Sounds")
    cache = {}
    for i in range(count):
        folder = os.path.join(lib, f"pack{i // 1000:03}", "hits" if i % 2 else "loops")
        if i % 1000 < 2:
            os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"Sound {i:06} take.wav")
        with open(path, "wb") as f:
            f.write(TINY_WAV)
        st = os.stat(path)
        cache[path.replace("/", "\\").lower()] = [st.st_size, int(st.st_mtime), 1 / 44100]
    return lib, json.dumps(cache)


# Reloads the view; resolves with the ms from the call to the rows painted, and the answer times
# of get_sfx_volume sent every 50 ms meanwhile.
RELOAD = """
const [count, done] = [arguments[0], arguments[arguments.length - 1]];
const line = `Звуков: ${count}`;
document.querySelector('.zvl-count').textContent = '';  // the count line comes back with the rows
const t0 = performance.now();
const pings = [];
let over = false;
const ping = () => {
  if (over) return;
  const t = performance.now();
  window.zv.invoke('get_sfx_volume').then(() => pings.push(performance.now() - t));
  setTimeout(ping, 50);
};
window.zvLibrary.reload();
ping();
const look = () => {
  const c = document.querySelector('.zvl-count');
  if (c && c.textContent === line && document.querySelector('.zvl-row')) {
    requestAnimationFrame(() => {
      const ms = performance.now() - t0;
      over = true;
      setTimeout(() => done({ms, pings}), 300);
    });
  } else setTimeout(look, 5);
};
look();
"""

QUIET_PING = """
const done = arguments[arguments.length - 1];
const out = [];
const one = () => {
  const t = performance.now();
  window.zv.invoke('get_sfx_volume').then(() => {
    out.push(performance.now() - t);
    if (out.length < 20) setTimeout(one, 10); else done(out);
  });
};
one();
"""


def listing_floor(build, lib):
    tool = os.path.join(build, "bench", "zv_listing_bench")
    if not os.path.exists(tool):
        return None
    out = subprocess.run([tool, "--folder", lib], capture_output=True, text=True).stdout
    m = re.search(r"warm end to end\s+([0-9.]+) ms", out)
    return float(m.group(1)) if m else None


def library_main(args):
    count = int(args[0]) if args else 100_000
    build = args[1] if len(args) > 1 else "build"
    runs = int(args[2]) if len(args) > 2 else 3
    binary = os.path.abspath(os.path.join(build, "zelvo-studio"))
    prog = Program(binary)
    with prog:
        s = prog.session
        t = time.monotonic()
        lib, cache = make_library(prog.root, count)
        print(f"sounds: {count} (generated in {time.monotonic() - t:.1f} s)")
        wait_until(lambda: s.execute("return !!document.querySelector('.zv-auth-guest')"), 60, "the sign-in screen")
        s.execute("document.querySelector('.zv-auth-guest').click()")
        wait_until(lambda: s.execute("return !!window.zvLibrary"), 60, "the sound view")
        with open(os.path.join(prog.app_dir, "sfx_durs.json"), "w") as f:
            f.write(cache)
        added = s.invoke("add_sfx_path", {"path": lib, "section": "sfx"})
        if "ok" not in added:
            raise SystemExit(f"add_sfx_path: {added!r}")
        quiet = sorted(s.execute_async(QUIET_PING))
        loads, worst = [], []
        for _ in range(runs):
            r = s.execute_async(RELOAD, count)
            loads.append(r["ms"])
            worst.append(max(r["pings"]) if r["pings"] else float("nan"))
            time.sleep(1.0)
        floor = listing_floor(build, lib)
    print(f"runs: {runs}")
    print(f"get_sfx_files to rows on screen: ours {', '.join(f'{x:.0f}' for x in loads)} ms (median "
          f"{statistics.median(loads):.0f}); floor (native listing + reply text alone) "
          + (f"{floor:.0f} ms" if floor is not None else "n/a (build with -DZV_BUILD_BENCH=ON)"))
    print(f"get_sfx_volume answered during it: slowest ours {', '.join(f'{x:.0f}' for x in worst)} ms; "
          f"floor (quiet page) median {statistics.median(quiet):.1f} ms")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--library":
        return library_main(sys.argv[2:])
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    binary = os.path.abspath(os.path.join(build, "zelvo-studio"))
    paints, own, web = [], [], []
    for _ in range(runs):
        prog = Program(binary)
        start_ms = time.time() * 1000
        with prog:
            painted = prog.session.execute_async(PAINT)
            paints.append(painted - start_ms)
            pid = wait_until(lambda: program_pid(binary), 10, "the program's process")
            time.sleep(1.0)  # let the start settle
            own.append(rss_kib(pid))
            web.append(sum(rss_kib(c) for c in children(pid)))
    print(f"runs: {runs}")
    print(f"launch to first paint: median {statistics.median(paints):.0f} ms (min {min(paints):.0f}, max {max(paints):.0f})"
          " — includes starting the WebDriver session")
    print(f"resident memory after start: program {statistics.median(own) / 1024:.1f} MiB, "
          f"its web processes {statistics.median(web) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
