#!/usr/bin/env python3
"""The timeline open in Resolve as a subtitle project, from the real program's page: the stand-in
Resolve (tests/support/fake-resolve) shows project "Фильм" with timeline "Монтаж 1", and the
bridge the program installed runs inside it.

Usage: test_subs_timeline.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
Prints one line per test and 'N passed, N failed' last; exits non-zero on a failure.
"""

import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import FakeResolve, Program, Results, check, check_equal, program_binary, wait_until  # noqa: E402

INVOKE = """
const done = arguments[arguments.length - 1];
window.zv.invoke(arguments[0], arguments[1]).then((v) => done({ok: v}), (e) => done({error: e}));
"""

ID = "Фильм — Монтаж 1"


def main():
    results = Results()
    with tempfile.TemporaryDirectory(prefix="zv-e2e-subs-tl-") as root:
        home = os.path.join(root, "home")
        fusion = os.path.join(home, ".local", "share", "DaVinciResolve", "Fusion")
        os.makedirs(fusion)
        try:
            with Program(program_binary(), home=home, offline=True) as program:
                session = program.session
                wait_until(lambda: session.execute("return document.readyState === 'complete' && !!window.zv"), 30,
                           "the main page")
                wait_until(lambda: os.path.isfile(os.path.join(fusion, "Config", "Zelvo.fu")), 30,
                           "the Resolve scripts installed")
                resolve = FakeResolve(home, "film.lua")

                def read(path):
                    try:
                        with open(path, encoding="utf-8", errors="replace") as f:
                            return f.read()
                    except OSError:
                        return ""

                def diagnostics():
                    logs = [os.path.join(fusion, "Scripts", "Utility", "Zelvo", n)
                            for n in ("bridge_log.txt", "autostart_log.txt", "task.txt", "task_result.json", "heartbeat.txt")]
                    for folder, _, names in os.walk(program.app_dir):
                        logs += [os.path.join(folder, n) for n in names if n.endswith(".log")]
                    return "\n".join(f"--- {p}\n{read(p)[-3000:]}" for p in logs) + "\n--- host.log\n" + resolve.host_log()

                def invoke(name, args=None):
                    return session.execute_async(INVOKE, name, args or {})

                def attach_and_poll():
                    resolve.start()
                    # The bridge Resolve starts at launch (Zelvo.fu, autostart.lua) beats once it runs.
                    beat = os.path.join(fusion, "Scripts", "Utility", "Zelvo", "heartbeat.txt")
                    wait_until(lambda: os.path.isfile(beat), 60, "the bridge's heartbeat")
                    # As the page does: asked again every 2.5 s until Resolve answers.
                    deadline = time.monotonic() + 60
                    while True:
                        first = invoke("subs_timeline")
                        check("ok" in first, f"subs_timeline failed: {first}")
                        poll = first["ok"]
                        if poll["ok"] is True or time.monotonic() > deadline:
                            break
                        time.sleep(2.5)
                    check(poll["ok"] is True, f"ok: {poll}\n{diagnostics()}")
                    check_equal(poll["id"], ID, "id")
                    check_equal(poll["proj"], None, "no project yet")
                    check_equal(poll["tl"]["project"], "Фильм", "the timeline record")
                    made = invoke("subs_attach")
                    check("ok" in made, f"subs_attach failed: {made}")
                    record = made["ok"]
                    check_equal(record["id"], ID, "record id")
                    check_equal(record["kind"], "timeline", "kind")
                    check_equal(record["state"], "new", "state")
                    again = invoke("subs_attach")
                    check_equal(again.get("ok"), record, "the same record again")
                    polled = invoke("subs_timeline")["ok"]
                    check_equal(polled["proj"], record, "the poll shows the project")

                def offline():
                    resolve.stop()
                    answer = invoke("subs_timeline")
                    check_equal(answer.get("ok"), {"ok": False, "err": "offline"}, "with Resolve closed")

                try:
                    results.run("subs_timeline and subs_attach with the timeline open in Resolve", attach_and_poll)
                    results.run("subs_timeline with Resolve closed", offline)
                finally:
                    resolve.__exit__(None, None, None)
        except Exception as e:  # the program or the driver did not start
            results.fail("start", e)
    return results.summary()


if __name__ == "__main__":
    sys.exit(main())
