#!/usr/bin/env python3
"""Fitted music on the Resolve timeline, from the real program's page: the stand-in Resolve
(tests/support/fake-resolve) shows project "Фильм" with timeline "Монтаж 1" and runs the bridge the
program installed; the end-to-end fake vendor is the music service and our fit engine cuts the
clips.

Usage: test_music_timeline.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
Prints one line per test and 'N passed, N failed' last; exits non-zero on a failure.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_vendor import FakeVendor  # noqa: E402
from zv_e2e import FakeResolve, Program, Results, check, check_equal, program_binary, wait_until  # noqa: E402

ID = "Фильм — Монтаж 1"


def make(cmd):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def main():
    results = Results()
    vendor = FakeVendor()
    vendor.music_reply = {"ok": True, "prompts": [], "left": 9, "sections": [
        {"from": 0, "to": 5, "mood": "calm", "track": {"src": "own", "id": 1}},
        {"from": 5, "to": 10, "mood": "calm", "track": {"src": "own", "id": 2}}]}
    try:
        with tempfile.TemporaryDirectory(prefix="zv-e2e-music-tl-") as root:
            home = os.path.join(root, "home")
            os.makedirs(os.path.join(home, ".config"))
            with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
                f.write('XDG_MUSIC_DIR="$HOME/Music"\n')
            projects = os.path.join(home, "Music", "Zelvo Studio", "Автомонтаж")
            src = os.path.join(root, "src")
            os.makedirs(src)
            for name, source in (("one.wav", "sine=f=330:d=8"), ("two.wav", "anoisesrc=d=8:c=pink:a=0.3")):
                make(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-ac", "2",
                      os.path.join(src, name)])
            own = [{"id": 1, "name": "One", "path": os.path.join(src, "one.wav")},
                   {"id": 2, "name": "Two", "path": os.path.join(src, "two.wav")}]
            fusion = os.path.join(home, ".local", "share", "DaVinciResolve", "Fusion")
            os.makedirs(fusion)
            with Program(program_binary(), home=home, vendor=vendor) as program:
                session = program.session
                wait_until(lambda: session.execute("return document.readyState === 'complete' && !!window.zv"), 30,
                           "the main page")
                wait_until(lambda: os.path.isfile(os.path.join(fusion, "Config", "Zelvo.fu")), 30,
                           "the Resolve scripts installed")
                resolve = FakeResolve(home, "film.lua")

                def diagnostics():
                    out = []
                    for p in [os.path.join(fusion, "Scripts", "Utility", "Zelvo", "bridge_log.txt")]:
                        try:
                            with open(p, encoding="utf-8", errors="replace") as f:
                                out.append(f"--- {p}\n{f.read()[-3000:]}")
                        except OSError:
                            pass
                    return "\n".join(out) + "\n--- host.log\n" + resolve.host_log()

                def fitted_timeline_project():
                    resolve.start()
                    beat = os.path.join(fusion, "Scripts", "Utility", "Zelvo", "heartbeat.txt")
                    wait_until(lambda: os.path.isfile(beat), 60, "the bridge's heartbeat")
                    deadline = time.monotonic() + 60
                    while True:
                        poll = session.invoke("subs_timeline").get("ok") or {}
                        if poll.get("ok") is True or time.monotonic() > deadline:
                            break
                        time.sleep(2.5)
                    check(poll.get("ok") is True, f"subs_timeline: {poll}\n{diagnostics()}")
                    made = session.invoke("subs_attach")
                    check_equal(made.get("ok", {}).get("id"), ID, "the timeline project")
                    # Words as the words step would leave them: the run then goes on without it.
                    with open(os.path.join(projects, ID, "words.json"), "w", encoding="utf-8") as f:
                        json.dump({"dur": 10.0, "lang": "ru", "words": [{"t": 1, "e": 2.5, "w": "Привет."}]}, f)
                    check_equal(session.invoke("music_run", {"id": ID, "own": own}), {"ok": None}, "music_run")
                    wait_until(lambda: session.invoke("music_state", {"id": ID})["ok"]["running"] is False, 120,
                               "the run's end")
                    state = session.invoke("music_state", {"id": ID})["ok"]
                    check_equal(state["state"], "done", f"the run ({state.get('err')} {state.get('err_text')})")
                    check_equal(len(state["clips"]), 2, "two fitted clips")

                def place_and_unplace():
                    placed = session.invoke("music_place", {"id": ID})
                    check("ok" in placed, f"music_place: {placed}\n{diagnostics()}")
                    report = placed["ok"]
                    check_equal(report["placed"], ["Музыка", "Музыка 2"], "the tracks the music landed on")
                    check_equal(report["id"], ID, "the report's id")
                    check("own" not in report, "no own list in the report")
                    again = session.invoke("music_place", {"id": ID})
                    check_equal(again.get("ok", {}).get("placed"), ["Музыка", "Музыка 2"], "placed again")
                    off = session.invoke("music_unplace", {"id": ID})
                    check("ok" in off, f"music_unplace: {off}")
                    check("placed" not in off["ok"], "nothing placed any more")

                def media_project():
                    folder = os.path.join(projects, "m1")
                    os.makedirs(folder)
                    with open(os.path.join(folder, "project.json"), "w", encoding="utf-8") as f:
                        json.dump({"kind": "media", "media": own[0]["path"]}, f)
                    with open(os.path.join(folder, "timeline.json"), "w", encoding="utf-8") as f:
                        json.dump({"fps": 25}, f)
                    check_equal(session.invoke("music_place", {"id": "m1"}), {"error": "no_timeline"}, "a media project")

                try:
                    results.run("music_run on the timeline project open in Resolve", fitted_timeline_project)
                    results.run("music_place and music_unplace on the Музыка tracks", place_and_unplace)
                    results.run("music_place on a media project", media_project)
                finally:
                    resolve.__exit__(None, None, None)
    except Exception as e:  # the program or the driver did not start
        results.fail("start", e)
    finally:
        vendor.stop()
    return results.summary()


if __name__ == "__main__":
    sys.exit(main())
