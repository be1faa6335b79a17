#!/usr/bin/env python3
"""The reference for zv_helper_call_bench: a minimal Python JSON-lines client (a subprocess, a
reader thread, a table of waiters by id) driving the same echoing fake helper service at 1, 8 and
64 concurrent callers.

    python3 bench/helper_call_reference.py [calls per caller, default 400]
"""

import itertools
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "fake_vidazodi.py")


class Client:
    def __init__(self):
        data = tempfile.mkdtemp(prefix="zv-helper-ref-")
        env = dict(os.environ, ZS_DATA=data, PYTHONUTF8="1")
        self.proc = subprocess.Popen([sys.executable, FAKE, "serve"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, env=env)
        self.ids = itertools.count(1)
        self.lock = threading.Lock()
        self.waiting = {}
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            try:
                obj = json.loads(line)
            except ValueError:
                continue
            waiter = self.waiting.pop(obj.get("id"), None) if isinstance(obj, dict) else None
            if waiter:
                waiter[1] = obj
                waiter[0].set()

    def call(self, request):
        rid = next(self.ids)
        waiter = [threading.Event(), None]
        self.waiting[rid] = waiter
        line = (json.dumps(dict(request, id=rid), separators=(",", ":")) + "\n").encode()
        with self.lock:
            self.proc.stdin.write(line)
            self.proc.stdin.flush()
        waiter[0].wait(60)
        return waiter[1]


def run(client, callers, per_caller):
    times = []
    times_lock = threading.Lock()

    def work():
        mine = []
        for _ in range(per_caller):
            t0 = time.perf_counter()
            client.call({"cmd": "echo"})
            mine.append((time.perf_counter() - t0) * 1000)
        with times_lock:
            times.extend(mine)

    started = time.perf_counter()
    threads = [threading.Thread(target=work) for _ in range(callers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.perf_counter() - started
    times.sort()
    return times[len(times) // 2], times[len(times) * 99 // 100], len(times) / seconds


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    client = Client()
    run(client, 1, 20)
    for callers in (1, 8, 64):
        p50, p99, rate = run(client, callers, max(1, calls // callers * (1 if callers == 1 else 2)))
        print(f"python client, {callers:2d} callers: p50 {p50:.3f} ms, p99 {p99:.3f} ms, {rate:.0f} calls/s")
    client.proc.kill()


if __name__ == "__main__":
    main()
