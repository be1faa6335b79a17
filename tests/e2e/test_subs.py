#!/usr/bin/env python3
"""The subtitle engine's status and a project's whole life in the real program, with the stand-in engine
(tests/support/fake-subs-engine) installed in the program's home where the module would be.

Usage: test_subs.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
Prints one line per test and 'N passed, N failed' last; exits non-zero on a failure.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import Program, Results, check, check_equal, program_binary, wait_until  # noqa: E402

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "fake-subs-engine")


def install_engine(studio, with_script=True):
    engine = os.path.join(studio, "helper", "vidazodi")
    os.makedirs(engine, exist_ok=True)
    shutil.copy(os.path.join(FAKE, "vidazodi"), os.path.join(engine, "vidazodi"))
    shutil.copytree(os.path.join(FAKE, "fixtures"), os.path.join(engine, "fixtures"))
    if with_script:
        os.makedirs(os.path.join(engine, "_internal", "subs"), exist_ok=True)
        with open(os.path.join(engine, "_internal", "subs", "studio_subs.py"), "w") as f:
            f.write("# the engine finds its steps here\n")


# The reply with its keys as the page reads them (WebDriver's own hand-over of an object to this
# script does not keep its key order).
INVOKE_WITH_KEYS = """
const done = arguments[arguments.length - 1];
window.zv.invoke(arguments[0], {}).then((v) => done({ok: v, keys: Object.keys(v)}), (e) => done({error: e}));
"""


INVOKE = """
const done = arguments[arguments.length - 1];
window.zv.invoke(arguments[0], arguments[1]).then((v) => done({ok: v}), (e) => done({error: e}));
"""


def main():
    results = Results()
    with tempfile.TemporaryDirectory(prefix="zv-e2e-subs-") as root:
        home = os.path.join(root, "home")
        studio = os.path.join(home, ".local", "share", "Zelvo", "Studio")
        install_engine(studio)
        shutil.copytree(os.path.join(FAKE, "catalog"), os.path.join(studio, "subs"))
        try:
            with Program(program_binary(), home=home, offline=True) as program:
                session = program.session
                wait_until(lambda: session.execute("return document.readyState === 'complete' && !!window.zv"), 30,
                           "the main page")

                def status():
                    answer = session.execute_async(INVOKE_WITH_KEYS, "subs_status")
                    check("ok" in answer, f"subs_status failed: {answer}")
                    check_equal(answer["keys"], ["engine", "styles", "dir", "mock"], "keys")
                    return answer["ok"]

                def installed():
                    s = status()
                    check_equal(s["engine"], "ok", "engine")
                    check_equal(s["styles"], True, "styles")
                    check_equal(s["mock"], False, "mock")
                    check(s["dir"].endswith("/Zelvo Studio/Автомонтаж"), f"projects folder: {s['dir']}")

                def invoke(name, args):
                    answer = session.execute_async(INVOKE, name, args)
                    check("ok" in answer, f"{name} failed: {answer}")
                    return answer["ok"]

                def project_life():
                    clip = os.path.join(root, "Интервью.mp4")
                    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=160x90:d=5:r=25",
                                    "-f", "lavfi", "-i", "sine=d=5", "-shortest", clip], check=True,
                                   stdin=subprocess.DEVNULL)
                    pid = invoke("subs_start", {"media": clip})
                    check_equal(pid, "Интервью", "project id")
                    deadline = time.monotonic() + 60
                    while True:
                        project = invoke("subs_project", {"id": pid})
                        if project["state"] in ("done", "error", "stopped") or time.monotonic() > deadline:
                            break
                        time.sleep(0.2)
                    check_equal(project["state"], "done", f"final state ({project.get('err')})")
                    check(project["out"] and os.path.isfile(project["out"]), f"result file: {project['out']}")
                    check_equal([p["id"] for p in invoke("subs_projects", {})], [pid], "listed")
                    check_equal(invoke("subs_delete", {"id": pid}), None, "subs_delete")
                    check_equal(invoke("subs_projects", {}), [], "listed after delete")
                    trashed = os.path.join(home, ".local", "share", "Trash", "files", pid, "project.json")
                    check(os.path.isfile(trashed), "the project folder is in the Trash")

                def old_engine():
                    shutil.rmtree(os.path.join(studio, "helper", "vidazodi", "_internal"))
                    os.remove(os.path.join(studio, "subs", "catalog.tsv"))
                    s = status()
                    check_equal(s["engine"], "old", "engine")
                    check_equal(s["styles"], False, "styles without catalog.tsv")

                def no_engine():
                    shutil.rmtree(os.path.join(studio, "helper"))
                    check_equal(status()["engine"], "none", "engine")

                results.run("subs_status with the engine and its catalogue", installed)
                results.run("a project from a media file runs, lists and goes to the Trash", project_life)
                results.run("subs_status with an engine that has no subtitle script", old_engine)
                results.run("subs_status without an engine", no_engine)
        except Exception as e:  # the program or the driver did not start
            results.fail("start", e)
    return results.summary()


if __name__ == "__main__":
    sys.exit(main())
