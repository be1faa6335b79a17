#!/usr/bin/env python3
"""The subtitle editor and the relay to the endpoint beside Resolve, from the real program's page:
the stand-in engine (tests/support/fake-subs-engine) serves the editor of a finished project, and
no endpoint has announced itself.

Usage: test_subs_editor.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
Prints one line per test and 'N passed, N failed' last; exits non-zero on a failure.
"""

import json
import os
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import Program, Results, check, check_equal, program_binary, wait_until  # noqa: E402
from test_subs import FAKE, install_engine  # noqa: E402

INVOKE = """
const done = arguments[arguments.length - 1];
window.zv.invoke(arguments[0], arguments[1]).then((v) => done({ok: v}), (e) => done({error: e}));
"""

ID = "Интервью"


def editor_pids(studio):
    try:
        with open(os.path.join(studio, "helper", "vidazodi", "calls.jsonl"), encoding="utf-8") as f:
            calls = [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []
    return [c["pid"] for c in calls if c["args"][:1] == ["editor"]]


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    results = Results()
    with tempfile.TemporaryDirectory(prefix="zv-e2e-subs-edit-") as root:
        home = os.path.join(root, "home")
        studio = os.path.join(home, ".local", "share", "Zelvo", "Studio")
        install_engine(studio)
        shutil.copytree(os.path.join(FAKE, "catalog"), os.path.join(studio, "subs"))
        started = []
        try:
            with Program(program_binary(), home=home, offline=True) as program:
                session = program.session
                wait_until(lambda: session.execute("return document.readyState === 'complete' && !!window.zv"), 30,
                           "the main page")

                def invoke(name, args):
                    return session.execute_async(INVOKE, name, args)

                def ok(name, args):
                    answer = invoke(name, args)
                    check("ok" in answer, f"{name} failed: {answer}")
                    return answer["ok"]

                projects = ok("subs_status", {})["dir"]
                folder = os.path.join(projects, ID)
                os.makedirs(os.path.join(folder, "job"))
                with open(os.path.join(folder, "project.json"), "w", encoding="utf-8") as f:
                    json.dump({"name": ID, "state": "done"}, f)
                with open(os.path.join(folder, "job", "job.json"), "w", encoding="utf-8") as f:
                    f.write('{"fps": 25}')

                def open_twice():
                    first = ok("subs_edit_open", {"id": ID})
                    second = ok("subs_edit_open", {"id": ID})
                    check(isinstance(first.get("port"), int) and first["port"] > 0, f"port: {first}")
                    check_equal(second, first, "the second open")
                    pids = editor_pids(studio)
                    started.extend(pids)
                    check_equal(len(pids), 1, "editors started")
                    check(alive(pids[0]), "the editor runs")

                def forward():
                    state = ok("subs_edit_api", {"id": ID, "path": "/api/state"})
                    check_equal(state["dur"], 12.5, "dur")
                    check_equal([w["w"] for w in state["words"]], ["Привет", "мир"], "words")
                    check_equal(invoke("subs_edit_api", {"id": ID, "path": "/api/state/"}), {"error": "bad path"},
                                "a path with a trailing slash")

                def close():
                    check_equal(ok("subs_edit_close", {"id": ID}), None, "subs_edit_close")
                    time.sleep(1)
                    check(started and not any(alive(p) for p in editor_pids(studio)), "no editor left a second later")

                def relay_offline():
                    check_equal(invoke("resolve_bridge", {"path": "/now"}), {"error": "offline"}, "resolve_bridge")

                results.run("two opens of a finished project answer one editor's port", open_twice)
                results.run("subs_edit_api forwards the editor's state and refuses other paths", forward)
                results.run("subs_edit_close answers null and the editor ends", close)
                results.run("resolve_bridge without an endpoint is offline", relay_offline)
        except Exception as e:  # the program or the driver did not start
            results.fail("start", e)
        finally:
            for pid in started:
                if alive(pid):
                    os.kill(pid, 9)
    return results.summary()


if __name__ == "__main__":
    sys.exit(main())
