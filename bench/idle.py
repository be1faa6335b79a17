#!/usr/bin/env python3
"""Idle cost of the real program under Xvfb: the CPU its processes (the program and every process
under it: the web, network and child processes) take while nobody touches it, in three states:
the first start's sign-in screen shown, the sound library shown (as a guest), and the window hidden.

Usage: bench/idle.py [BUILD_DIR] [SECONDS]   (defaults: build, 30)
Each state is measured after 10 s untouched. Prints each state's CPU in per cent of one core;
goals: under 10 % shown, under 1 % hidden.
"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from zv_e2e import WINDOW_CALL, Program, wait_until  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
# Each state is measured after this long untouched (what a screen left open costs).
SETTLE_S = 10


def stat_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[1]), int(fields[11]) + int(fields[12])  # parent, utime + stime


def tree_ticks(root):
    """CPU ticks so far of `root` and every process below it."""
    parent, ticks = {}, {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parent[int(entry)], ticks[int(entry)] = stat_of(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    total, members = 0, 0
    for pid in ticks:
        p = pid
        while p and p != root and p in parent:
            p = parent[p]
        if p == root:
            total += ticks[pid]
            members += 1
    return total, members


def measure(root, seconds):
    start, _ = tree_ticks(root)
    t0 = time.monotonic()
    time.sleep(seconds)
    end, members = tree_ticks(root)
    elapsed = time.monotonic() - t0
    return 100.0 * (end - start) / TICKS / elapsed, members


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    binary = os.path.abspath(os.path.join(build, "zelvo-studio"))
    results = []
    with Program(binary, offline=True) as prog:
        s = prog.session
        pid = prog.process_id()
        wait_until(lambda: s.execute("return !!document.querySelector('#zv-auth:not([hidden]) .zv-auth-card')"),
                   60, "the sign-in screen")
        time.sleep(SETTLE_S)  # let the start settle
        results.append(("sign-in screen shown", *measure(pid, seconds)))

        s.execute("document.querySelector('.zv-auth-guest').click()")
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), 60, "the screen closed")
        wait_until(lambda: s.execute("return !!window.zvLibrary"), 60, "the library")
        time.sleep(SETTLE_S)
        results.append(("library shown", *measure(pid, seconds)))

        if s.execute_async(WINDOW_CALL, "hide", []) != {"ok": None}:
            raise SystemExit("the window could not be hidden")
        wait_until(lambda: s.execute("return document.visibilityState") == "hidden", 30, "the page to know it is hidden")
        time.sleep(SETTLE_S)
        results.append(("window hidden", *measure(pid, seconds)))
    print(f"CPU of the program and the processes under it, {seconds:.0f} s per state (per cent of one core):")
    for name, cpu, members in results:
        print(f"  {name:22s} {cpu:6.1f} %   ({members} processes)")


if __name__ == "__main__":
    main()
