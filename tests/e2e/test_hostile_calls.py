#!/usr/bin/env python3
"""Hostile calls from the page in the real program: rounds of 200 concurrent sfx_drop_scan calls
with arguments of every wrong kind (a megabyte of text, 100,000 paths, deep nesting, NaN, devices,
traversal, a lone surrogate, wrong types); every call is answered and the program lives on.

Usage: test_hostile_calls.py [BUILD_DIR]. ZV_E2E_ROUNDS=<n> repeats the round on one program
(1 by default); scripts/sanitize runs it against the sanitizer build, with STRACE=1 under strace.
Prints one line per test and 'N passed, N failed' last.
"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, check_equal, request, run_with_program, wait_until  # noqa: E402

ROUND = r"""
const done = arguments[arguments.length - 1];
const big = 'я'.repeat(1 << 20);
const nest = (n) => { let v = '/tmp'; for (let i = 0; i < n; i++) v = [v]; return v; };
const many = Array.from({length: 100000}, (_, i) => '/tmp/x' + i);
const forms = [
  {paths: big}, {paths: [big]}, {paths: many}, {paths: nest(120)}, {paths: nest(126)}, {paths: nest(30000)},
  {paths: [NaN]}, {paths: null}, {paths: 5}, {paths: {a: 1}}, {paths: ['../../../../etc/passwd']},
  {paths: ['/dev/zero', '/proc/self/mem', '/etc/shadow', '\udc00', '/tmp/../tmp/./', '']},
  {paths: ['/tmp'], section: big}, {paths: ['/tmp'], section: 7}, {},
  {paths: Array.from({length: 5000}, () => big.slice(0, 200))},
];
const calls = [];
for (let i = 0; i < 200; i++) {
  calls.push(zv.invoke('sfx_drop_scan', forms[i % forms.length]).then(() => 'ok', (e) => typeof e));
}
Promise.all(calls).then((r) => done(r.filter((x) => x === 'ok' || x === 'string').length),
                        (e) => done(String(e)));
"""


def main():
    return run_with_program(run, offline=True)


def run(program, results):
    s = program.session
    s._call("POST", "/timeouts", {"script": 600_000})
    rounds = int(os.environ.get("ZV_E2E_ROUNDS", "1"))

    def every_hostile_call_is_answered():
        wait_until(lambda: s.execute("return !!window.zv"), DEADLINE_S, "the page library")
        pid = program.process_id()
        for n in range(rounds):
            # A round under the sanitizers and strace takes minutes: the driver call waits for it.
            answered = request("POST", f"{s.base_url}/session/{s.id}/execute/async", {"script": ROUND, "args": []},
                               timeout_s=900)
            check_equal(answered, 200, f"calls answered in round {n + 1}")
            check_equal(program.ended(pid), False, f"the program after round {n + 1}")
        got = s.invoke("sfx_drop_scan", {"paths": [program.root]})
        check_equal("ok" in got, True, f"a sound call afterwards: {got!r}")

    results.run(every_hostile_call_is_answered.__name__, every_hostile_call_is_answered)


if __name__ == "__main__":
    sys.exit(main())
