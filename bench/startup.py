#!/usr/bin/env python3
"""Start-up cost of the real program under Xvfb: time from launching it to the main page's first
paint, and resident memory once the page is up (the program and its web-content processes).

Usage: bench/startup.py [BUILD_DIR] [RUNS]   (defaults: build, 5)
The program is launched through WebKitWebDriver (the end-to-end harness), in a fresh home each run.
"""

import os
import statistics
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


def main():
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
