#!/usr/bin/env python3
"""The sound library view in the real program under Xvfb, over a generated library of a few hundred
short WAV files: the list shows, a search narrows it, a sound plays (its file is served and decoded
by the web view), a row dragged onto a GTK drop target delivers the WAV file, and a tone in each of
WAV, MP3, Ogg, FLAC and M4A plays (its time advances) and draws its waveform.

Usage: test_sound_library.py [BUILD_DIR]. Needs what test_windows.py needs (xdotool, x11-utils,
PyGObject). The session is kept light (no heavy animation, a few hundred sounds); every wait polls
with deadlines of a minute or more, and lost synthetic input is repeated. ZV_E2E_SHOTS=<folder>
keeps library-ru.png there. Prints one line per test and 'N passed, N failed' last.
"""

import math
import os
import struct
import subprocess
import sys
import urllib.request
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, Desk, DropTarget, check, run_with_program, wait_until  # noqa: E402

KINDS = ["whoosh", "boom", "click", "riser", "ding", "glitch"]
FOLDERS = ["hits", "air", "ui"]
COUNT = 240


def write_wav(path, seconds, freq):
    rate = 8000
    frames = int(rate * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(
            struct.pack("<h", int(12000 * math.sin(2 * math.pi * freq * i / rate) * (1 - i / frames)))
            for i in range(frames)))


def make_library(root):
    """COUNT sounds in three folders; returns (folder, {kind: count})."""
    lib = os.path.join(root, "Звуки")
    counts = {}
    for i in range(COUNT):
        kind = KINDS[i % len(KINDS)]
        folder = os.path.join(lib, FOLDERS[i % len(FOLDERS)])
        os.makedirs(folder, exist_ok=True)
        write_wav(os.path.join(folder, f"{kind}_{i:03d}.wav"), 0.2 + (i % 7) * 0.05, 220 + 10 * (i % 30))
        counts[kind] = counts.get(kind, 0) + 1
    return lib, counts


# One tone in each format the library plays; M4A needs the web view's AAC decoder.
FORMATS = {"wav": ["-c:a", "pcm_s16le"], "mp3": ["-c:a", "libmp3lame"], "ogg": ["-c:a", "libvorbis"],
           "flac": ["-c:a", "flac"], "m4a": ["-c:a", "aac"]}


def make_formats(root):
    """tone.<ext> for each of FORMATS in a folder of its own, two seconds each; returns the folder."""
    folder = os.path.join(root, "Форматы")
    os.makedirs(folder, exist_ok=True)
    for ext, codec in FORMATS.items():
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                        *codec, os.path.join(folder, f"tone.{ext}")], check=True)
    return folder


def main():
    return run_with_program(run_tests)


def run_tests(program, results):
    s = program.session
    shots = os.environ.get("ZV_E2E_SHOTS")
    lib, counts = make_library(program.root)
    desk = Desk(program.environment)

    def state():
        return s.execute("return window.zvLibrary ? window.zvLibrary.state() : null")

    def the_library_shows():
        wait_until(lambda: s.execute("return !!document.querySelector('.zv-auth-guest')"), DEADLINE_S,
                   "the sign-in screen")
        s.execute("document.querySelector('.zv-auth-guest').click()")
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), DEADLINE_S,
                   "guest mode")
        wait_until(state, DEADLINE_S, "the sound view")
        added = s.invoke("add_sfx_path", {"path": lib, "section": "sfx"})
        check("ok" in added, f"add_sfx_path {added!r}")
        s.execute_async("const done = arguments[arguments.length - 1];"
                        "window.zvLibrary.reload().then(() => done(true), (e) => done(String(e)));")
        wait_until(lambda: len(state()["shown"]) == COUNT, 2 * DEADLINE_S, f"{COUNT} sounds listed")
        rows = wait_until(lambda: s.execute("return document.querySelectorAll('.zvl-row').length"), DEADLINE_S,
                          "the rows")
        check(0 < rows < 60, f"{rows} rows exist (the list is virtualised)")
        count = s.execute("return document.querySelector('.zvl-count').textContent")
        check(count == f"Звуков: {COUNT}", f"count line {count!r}")
        # Waveforms are measured from the files themselves.
        wait_until(lambda: s.execute(
            "const c = document.querySelector('.zvl-row canvas'); if (!c) return false;"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i]) n++; return n > 200;"),
            DEADLINE_S, "a measured waveform")
        s.settled_screenshot(shots, "library-ru.png")

    def replies_keep_their_key_order():
        # Read in the page itself: the key order the page sees is what it gets from the channel.
        keys = s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "Promise.all([zv.invoke('sfx_trim_status'), zv.invoke('get_lib_store'),"
            "             zv.invoke('get_sfx_files', {aiEnabled: false, section: 'sfx'})]).then("
            "  ([trim, store, files]) => done({trim: Object.keys(trim), store: Object.keys(store),"
            "    entries: files.length, first: Object.keys(files[0]),"
            "    all: files.every((f) => Object.keys(f).join() === Object.keys(files[0]).join())}),"
            "  (e) => done({error: String(e)}));")
        check(keys.get("trim") == ["folders", "off", "dir", "bytes"], f"sfx_trim_status keys {keys!r}")
        check(keys.get("store") == ["path", "missing", "bytes"], f"get_lib_store keys {keys!r}")
        check(keys.get("entries") == COUNT, f"get_sfx_files entries {keys!r}")
        check(keys.get("first") == ["name", "path", "ext", "score", "last_used", "rel", "sub", "added", "dur"],
              f"get_sfx_files entry keys {keys!r}")
        check(keys.get("all") is True, "every entry has the same key order")

    def a_search_narrows_it():
        s.execute("const i = document.getElementById('zv-sfx-search'); i.value = 'whoosh';"
                  "i.dispatchEvent(new Event('input'));")
        shown = wait_until(lambda: (lambda st: st["shown"] if len(st["shown"]) == counts["whoosh"] else None)(state()),
                           DEADLINE_S, "the search result")
        check(all("whoosh" in k for k in shown), f"found {shown[:5]!r}")

    def a_sound_plays():
        key = state()["shown"][0]
        s.execute("document.querySelector(`.zvl-row[data-key='${arguments[0]}'] .zvl-play`).click()", key)

        def playing():
            return s.execute(
                "const a = document.querySelector('.zvl-view audio');"
                "return window.zvLibrary.state().playing === arguments[0] && !a.error && a.readyState >= 1"
                "  ? {src: a.getAttribute('src'), dur: a.duration,"
                "     name: document.querySelector('.zvl-player-name').textContent} : null;", key)

        got = wait_until(playing, DEADLINE_S, "the sound loaded in the player")
        # The file scheme, or a blob of the file read through it where the media player refuses the scheme.
        check(got["src"].startswith(("zv-file://local/", "blob:")), f"played from {got['src']!r}")
        check(0.1 < got["dur"] < 1.0, f"duration {got['dur']!r}")
        # Read while it plays: a sound this short may be over by the next look.
        check(got["name"].startswith("whoosh"), f"player bar {got['name']!r}")
        s.execute("document.querySelector('.zvl-player-main').click()")  # pause: keep the session quiet

    def a_row_dragged_onto_a_drop_target_delivers_the_wav():
        key = state()["shown"][1]
        check(s.execute("return !!document.querySelector(`.zvl-row[data-key='${arguments[0]}']`)", key), "the row is shown")
        s.execute("window.__dragDone = []; zv.listen('zv-drag-done', (e) => window.__dragDone.push(e.payload));")
        main = wait_until(lambda: desk.program_window("main"), DEADLINE_S, "the main window")

        def row_start():
            rect = s.execute("const r = document.querySelector(`.zvl-row[data-key='${arguments[0]}'] .zvl-name`)"
                             ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", key)
            return (main["x"] + int(rect[0]) + 10, main["y"] + int(rect[1] + rect[3] / 2))

        with DropTarget(program, 1550, 650, 300) as target:
            uris = desk.drag_onto(target, None, before_each=row_start)
        check(len(uris) == 1 and uris[0].startswith("file://"), f"dropped {uris!r}")
        dropped = urllib.request.url2pathname(uris[0][len("file://"):])
        check(dropped.endswith(".wav") and os.path.isfile(dropped), f"dropped file {dropped!r}")
        with wave.open(dropped, "rb") as w:
            check(w.getnframes() > 0, "the dropped WAV has sound")
        check(os.path.basename(dropped).lower() == key.split("/")[-1], f"dropped {dropped!r} for {key!r}")
        done = wait_until(lambda: s.execute("return window.__dragDone.length ? window.__dragDone : null"),
                          DEADLINE_S, "zv-drag-done")
        check(done[-1] == {"dropped": True}, f"zv-drag-done {done!r}")

    def each_format_plays():
        folder = make_formats(program.root)
        added = s.invoke("add_sfx_path", {"path": folder, "section": "sfx"})
        check("ok" in added, f"add_sfx_path {added!r}")
        s.execute_async("const done = arguments[arguments.length - 1];"
                        "window.zvLibrary.reload().then(() => done(true), (e) => done(String(e)));")
        s.execute("const i = document.getElementById('zv-sfx-search'); i.value = 'tone';"
                  "i.dispatchEvent(new Event('input'));")
        shown = wait_until(lambda: (lambda st: st["shown"] if len(st["shown"]) == len(FORMATS) else None)(state()),
                           DEADLINE_S, "the five tones")
        for key in shown:
            s.execute("document.querySelector(`.zvl-row[data-key='${arguments[0]}'] .zvl-play`).click()", key)

            def advancing():
                got = s.execute(
                    "const a = document.querySelector('.zvl-view audio');"
                    "if (window.zvLibrary.state().playing !== arguments[0]) return null;"
                    "return {error: a.error ? a.error.code : 0, time: a.currentTime};", key)
                if got and got["error"]:
                    return got
                return got if got and got["time"] > 0.2 else None

            got = wait_until(advancing, DEADLINE_S, f"{key} playing")
            check(got["error"] == 0 and got["time"] > 0.2, f"{key}: {got!r}")
            s.execute("document.querySelector('.zvl-player-main').click()")  # pause before the next one

    def each_format_draws_its_waveform():
        # Fetched through the file scheme and decoded by the web view, as a row in view is.
        folder = os.path.join(program.root, "Форматы")
        for ext in FORMATS:
            got = s.execute_async(
                "const done = arguments[arguments.length - 1];"
                "import('/lib/waveform.js').then((w) => w.measured(arguments[0])).then("
                "  (m) => done({bars: m.values ? m.values.filter((v) => v > 0.5).length : -1, dur: m.dur}),"
                "  (e) => done({error: String(e)}));", os.path.join(folder, f"tone.{ext}"))
            check(got.get("bars", -1) > 100 and abs((got.get("dur") or 0) - 2) < 0.1, f"{ext} waveform: {got!r}")

    def no_console_errors():
        errors = program.console_errors()
        check(errors == [], f"console errors {errors!r}")

    for test in (the_library_shows, replies_keep_their_key_order, a_search_narrows_it, a_sound_plays, a_row_dragged_onto_a_drop_target_delivers_the_wav,
                 each_format_plays, each_format_draws_its_waveform, no_console_errors):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(main())
