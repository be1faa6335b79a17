#!/usr/bin/env python3
"""Music fitting in the real program: our fit engine written from the program's helper bundle at
start, the end-to-end fake vendor as the music service, and a media project with generated speech.

Usage: test_music.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
Prints one line per test and 'N passed, N failed' last; exits non-zero on a failure.
"""

import json
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_vendor import FakeVendor  # noqa: E402
from zv_e2e import Program, Results, check, check_equal, program_binary, wait_until  # noqa: E402


def make(cmd):
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def make_project(home, src):
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
        f.write('XDG_MUSIC_DIR="$HOME/Music"\n')
    os.makedirs(src)
    make(["espeak-ng", "-w", os.path.join(src, "a.wav"), "Hello, this is the music test."])
    talk = os.path.join(src, "talk.wav")
    make(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", os.path.join(src, "a.wav"), "-af", "apad=pad_dur=3",
          "-ar", "48000", talk])
    for name, source in (("one.wav", "sine=f=330:d=6"), ("two.wav", "anoisesrc=d=6:c=pink:a=0.3")):
        make(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", source, "-ac", "2",
              os.path.join(src, name)])
    project = os.path.join(home, "Music", "Zelvo Studio", "Автомонтаж", "m1")
    os.makedirs(project)
    with open(os.path.join(project, "project.json"), "w", encoding="utf-8") as f:
        json.dump({"kind": "media", "media": talk}, f)
    with open(os.path.join(project, "words.json"), "w", encoding="utf-8") as f:
        json.dump({"dur": 5.0, "lang": "en", "words": [{"t": 0.1, "e": 1.8, "w": "Hello."}]}, f)
    return project


def main():
    results = Results()
    vendor = FakeVendor()
    vendor.music_reply = {"ok": True, "prompts": ["calm"], "left": 9, "sections": [
        {"from": 0, "to": 2.5, "mood": "calm", "track": {"src": "own", "id": 1}},
        {"from": 2.5, "to": 5.0, "mood": "calm", "track": {"src": "own", "id": 2}}]}
    try:
        with tempfile.TemporaryDirectory(prefix="zv-e2e-music-") as root:
            home = os.path.join(root, "home")
            src = os.path.join(root, "src")
            project = make_project(home, src)
            own = [{"id": 1, "name": "One", "path": os.path.join(src, "one.wav")},
                   {"id": 2, "name": "Two", "path": os.path.join(src, "two.wav")}]
            with Program(program_binary(), home=home, vendor=vendor) as program:
                session = program.session
                wait_until(lambda: session.execute("return document.readyState === 'complete' && !!window.zv"), 30,
                           "the main page")
                studio = os.path.join(home, ".local", "share", "Zelvo", "Studio")
                engine = os.path.join(studio, "helper", "vidazodi")

                def bundle_written():
                    wait_until(lambda: os.path.isfile(os.path.join(engine, "_internal", "music", "zvmusic.py")),
                               20, "the helper bundle")
                    check(os.access(os.path.join(engine, "vidazodi"), os.X_OK), "the launcher is executable")

                def full_run():
                    session.execute("window.__music = []; zv.listen('music-progress', (e) => "
                                    "window.__music.push(e.payload));")
                    check_equal(session.invoke("music_run", {"id": "m1", "own": own}), {"ok": None}, "music_run")
                    check_equal(session.invoke("music_run", {"id": "m1", "own": own}), {"error": "busy"},
                                "a second music_run")
                    wait_until(lambda: any(e["stage"] in ("done", "error", "stopped")
                                           for e in session.execute("return window.__music")), 60, "the end")
                    stages = []
                    for e in session.execute("return window.__music"):
                        if not stages or stages[-1] != e["stage"]:
                            stages.append(e["stage"])
                    check_equal(stages, ["queue", "pick", "tracks", "fit", "done"], "stages")
                    music = os.path.join(project, "music")
                    with open(os.path.join(music, "clips.tsv"), encoding="utf-8") as f:
                        clips = [line.split("\t") for line in f.read().splitlines()]
                    check_equal(len(clips), 2, "clips")
                    for c in clips:
                        check(c[0].endswith(".wav") and os.path.isfile(c[0]), f"clip file {c[0]}")
                    check(os.path.isfile(os.path.join(music, "preview.json")), "preview.json")
                    check(os.path.isfile(os.path.join(music, "voice_wave.json")), "voice_wave.json")
                    sent = vendor.requests_to("/api_studio_music.php")
                    check_equal(len(sent), 1, "service calls")
                    check_equal(sent[0].json["style"], "auto", "style")

                results.run("the helper bundle is written at start", bundle_written)
                results.run("music_run fits music to a media project", full_run)
    except Exception as e:  # the program or the driver did not start
        results.fail("start", e)
    finally:
        vendor.stop()
    return results.summary()


if __name__ == "__main__":
    sys.exit(main())
