#!/usr/bin/env python3
"""Search by meaning in the real program under Xvfb, with the fake helper service
(tests/support/fake_vidazodi.py) and an empty model set in the temporary home's studio data folder
and the AI switch on: a meaning search adds the helper's sounds after the text results, "Найти
похожие по звучанию" shows its bar, re-analysis sends forget and then index with `only`, and a
name given to a sound is still shown after a restart. A second run without the model files keeps
the AI entries hidden while the text search works.

Usage: test_meaning_search.py [BUILD_DIR]. Prints one line per test and 'N passed, N failed' last.
"""

import json
import os
import sys
import tempfile
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, Program, Results, check, program_binary, wait_until  # noqa: E402

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "fake_vidazodi.py")
SOUNDS = ["door slam.wav", "door knock.wav", "glass break.wav", "rain soft.wav", "82.wav"]
MODELS = ["clap_audio_int8.onnx", "clap_text_int8.onnx", "clap.json", "clap_mel.npy", "clap_labels.npz",
          "clap_tok/tokenizer.json"]


def prepare_home(root, with_models):
    home = os.path.join(root, "home")
    lib = os.path.join(root, "Звуки")
    os.makedirs(lib)
    for name in SOUNDS:
        with wave.open(os.path.join(lib, name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(b"\x00\x10" * 2000)
    studio = os.path.join(home, ".local", "share", "Zelvo", "Studio")
    os.makedirs(os.path.join(studio, "helper", "vidazodi"))
    os.symlink(os.path.abspath(FAKE), os.path.join(studio, "helper", "vidazodi", "vidazodi"))
    if with_models:
        for name in MODELS:
            path = os.path.join(studio, "models", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
    app_dir = os.path.join(home, ".local", "share", "com.brantel.zelvostudio")
    os.makedirs(app_dir, mode=0o700)
    config = os.path.join(app_dir, "config.json")
    with open(config, "w") as f:
        json.dump({"sfx_paths": [lib], "ai_enabled": True}, f)
    os.chmod(config, 0o600)
    return home, lib, studio


def helper_requests(studio):
    try:
        with open(os.path.join(studio, "fake_helper_requests.log"), encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def open_library(s):
    # A restarted page may remember guest mode and show no sign-in screen.
    first = wait_until(lambda: s.execute(
        "const auth = document.getElementById('zv-auth');"
        "if (auth && !auth.hidden && document.querySelector('.zv-auth-guest')) return 'sign-in';"
        "return window.zvLibrary && window.zvLibrary.state().shown.length ? 'library' : null;"), DEADLINE_S,
        "the sign-in screen or the library")
    if first == "sign-in":
        s.execute("document.querySelector('.zv-auth-guest').click()")
    wait_until(lambda: s.execute("return window.zvLibrary && window.zvLibrary.state().shown.length === arguments[0]",
                                 len(SOUNDS)), 2 * DEADLINE_S, "the sounds listed")


def search(s, text):
    s.execute("const i = document.getElementById('zv-sfx-search'); i.value = arguments[0];"
              "i.dispatchEvent(new Event('input'));", text)


def shown(s):
    return s.execute("return window.zvLibrary.state().shown")


def menu_entries(s, key):
    s.execute("const r = document.querySelector(`.zvl-row[data-key='${arguments[0]}'] .zvl-name`);"
              "const b = r.getBoundingClientRect();"
              "r.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, clientX: b.left + 5, clientY: b.top + 5}));", key)
    return wait_until(lambda: s.execute("const m = [...document.querySelectorAll('.zvl-menu-item')];"
                                        "return m.length ? m.map((e) => e.textContent) : null;"), DEADLINE_S, "the item menu")


def click_entry(s, label):
    s.execute("[...document.querySelectorAll('.zvl-menu-item')].find((e) => e.textContent === arguments[0]).click()", label)


def run_with_models(results):
    root = tempfile.mkdtemp(prefix="zv-e2e-meaning-")
    home, lib, studio = prepare_home(root, with_models=True)
    with Program(program_binary(), home=home) as program:
        s = program.session

        def the_analysis_loads():
            open_library(s)
            wait_until(lambda: any(r.get("cmd") == "load" for r in helper_requests(studio)), DEADLINE_S, "the load request")
            first = helper_requests(studio)[0]
            check(list(first) == ["cmd", "roots", "id"] and first["id"] == 1, f"first request {first!r}")
            start = json.load(open(os.path.join(studio, "fake_helper_start.json")))
            check(start["env"].get("HF_HUB_OFFLINE") == "1" and start["nice"] >= 10, f"helper start {start['nice']!r}")

        def a_meaning_search_adds_the_helpers_sounds():
            search(s, "glass door")
            got = wait_until(lambda: (lambda k: k if len(k) == 3 else None)(shown(s)), DEADLINE_S, "the meaning results")
            check(set(got) == {"door slam.wav", "door knock.wav", "glass break.wav"}, f"shown {got!r}")
            searches = [r for r in helper_requests(studio) if r.get("cmd") == "search"]
            check(searches and searches[0]["text"] == "glass door" and searches[0]["limit"] == 300, f"searches {searches!r}")
            search(s, "")

        def find_similar_shows_its_bar():
            entries = menu_entries(s, "door slam.wav")
            check("Найти похожие по звучанию" in entries, f"menu {entries!r}")
            click_entry(s, "Найти похожие по звучанию")
            bar = wait_until(lambda: s.execute("const b = document.querySelector('.zvl-similar span'); return b && b.textContent"),
                             DEADLINE_S, "the similar bar")
            check(bar == "Похожие по звучанию на «door slam»", f"bar {bar!r}")
            check(shown(s) == ["door slam.wav", "door knock.wav"], f"similar {shown(s)!r}")
            s.execute("document.querySelector('.zvl-similar-close').click()")

        def re_analysis_forgets_then_indexes_the_file():
            menu_entries(s, "rain soft.wav")
            click_entry(s, "Проанализировать заново")
            wait_until(lambda: any(r.get("cmd") == "index" for r in helper_requests(studio)), DEADLINE_S, "the index request")
            cmds = [r for r in helper_requests(studio) if r.get("cmd") in ("forget", "index")]
            path = os.path.join(lib, "rain soft.wav")
            check(cmds[0] == {"cmd": "forget", "path": path, "music": False, "id": cmds[0]["id"]}, f"forget {cmds[0]!r}")
            check(cmds[1]["only"] == [path] and cmds[1]["roots"] == [lib], f"index {cmds[1]!r}")

        def a_given_name_is_saved():
            saved = s.execute_async(
                "const done = arguments[arguments.length - 1];"
                "zv.invoke('load_sfx_metadata', {section: 'sfx'}).then((m) => { m.names = {'82.wav': 'Дверь хлопает'};"
                "  return zv.invoke('save_sfx_metadata', {data: m, section: 'sfx'}); }).then(() => done(true), (e) => done(String(e)));")
            check(saved is True, f"saved {saved!r}")

        def no_console_errors():
            check(program.console_errors() == [], f"console errors {program.console_errors()!r}")

        for test in (the_analysis_loads, a_meaning_search_adds_the_helpers_sounds, find_similar_shows_its_bar,
                     re_analysis_forgets_then_indexes_the_file, a_given_name_is_saved, no_console_errors):
            results.run(test.__name__, test)

    with Program(program_binary(), home=home) as program:
        s = program.session

        def the_given_name_outlasts_the_restart():
            open_library(s)
            name = s.execute("const r = document.querySelector(`.zvl-row[data-key='82.wav'] .zvl-name`); return r && r.textContent")
            check(name is not None and "Дверь хлопает" in name, f"row name {name!r}")

        results.run(the_given_name_outlasts_the_restart.__name__, the_given_name_outlasts_the_restart)


def run_without_models(results):
    root = tempfile.mkdtemp(prefix="zv-e2e-meaning-")
    home, _, studio = prepare_home(root, with_models=False)
    with Program(program_binary(), home=home) as program:
        s = program.session

        def without_models_the_entries_stay_hidden():
            open_library(s)
            search(s, "door")
            wait_until(lambda: len(shown(s)) == 2, DEADLINE_S, "the text results")
            entries = menu_entries(s, "door slam.wav")
            check("Найти похожие по звучанию" not in entries and "Проанализировать" not in entries, f"menu {entries!r}")
            check(helper_requests(studio) == [], "the helper never started")
            check(program.console_errors() == [], f"console errors {program.console_errors()!r}")

        results.run(without_models_the_entries_stay_hidden.__name__, without_models_the_entries_stay_hidden)


def main():
    results = Results()
    try:
        run_with_models(results)
        run_without_models(results)
    except Exception as e:  # the program or the driver did not start
        results.fail("start", e)
    return results.summary()


if __name__ == "__main__":
    sys.exit(main())
