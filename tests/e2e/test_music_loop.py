#!/usr/bin/env python3
"""Loops in the music library of the real program under Xvfb: on a generated 45 s, 120 bpm track
(a click on every beat, a chord per bar), the track menu's "Петля для продления" → "~30 секунд"
plays the marked piece and shows the toast with its bars and tempo, and the piece dragged onto a
GTK drop target delivers the loop file from "Музыка — фрагменты". The track is 45 s rather than 30 s
because a loop of about 30 s at 120 bpm is 16 bars and needs two more bars after it.

Usage: test_music_loop.py [BUILD_DIR]. Needs what test_sound_library.py needs. Prints one line per
test and 'N passed, N failed' last.
"""

import array
import math
import os
import sys
import urllib.request
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, Desk, DropTarget, check, run_with_program, wait_until  # noqa: E402

RATE = 44100
BPM = 120
SECONDS = 45
TRIADS = [(261.63, 329.63, 392.00), (220.00, 261.63, 329.63), (174.61, 220.00, 261.63), (196.00, 246.94, 293.66)]


def write_track(path):
    """Mono 16-bit: a 60 Hz kick and a 1 kHz blip on every beat (the kick louder on bar starts) over
    one sustained triad per bar."""
    period = 60.0 / BPM
    frames = RATE * SECONDS
    out = array.array("h", bytes(2 * frames))
    two_pi = 2 * math.pi
    for f in range(frames):
        t = f / RATE
        bar = int(t / (4 * period))
        beat_t = t % period
        beat = int(t / period)
        kick = (0.5 if beat % 4 == 0 else 0.25) * math.sin(two_pi * 60 * beat_t) * math.exp(-beat_t / 0.03)
        blip = 0.3 * math.sin(two_pi * 1000 * beat_t) * math.exp(-beat_t / 0.004) if beat_t < 0.015 else 0.0
        chord = 0.05 * sum(math.sin(two_pi * hz * t) for hz in TRIADS[bar % 4])
        out[f] = max(-32768, min(32767, int(round((kick + blip + chord) * 32767))))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(out.tobytes())


def main():
    return run_with_program(run_tests)


def run_tests(program, results):
    s = program.session
    desk = Desk(program.environment)
    lib = os.path.join(program.root, "Музыка для петель")
    os.makedirs(lib)
    write_track(os.path.join(lib, "Ритм 120.wav"))
    key = {}

    def state():
        return s.execute("return window.zvLibrary ? window.zvLibrary.state() : null")

    def the_track_is_listed():
        wait_until(lambda: s.execute("return !!document.querySelector('.zv-auth-guest')"), DEADLINE_S,
                   "the sign-in screen")
        s.execute("document.querySelector('.zv-auth-guest').click()")
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), DEADLINE_S,
                   "guest mode")
        wait_until(state, DEADLINE_S, "the sound view")
        added = s.invoke("add_sfx_path", {"path": lib, "section": "music"})
        check("ok" in added, f"add_sfx_path {added!r}")
        s.execute("document.querySelector('[data-tab=\"music\"]').click()")
        wait_until(lambda: state()["mode"] == "music", DEADLINE_S, "the music section")
        s.execute_async("const done = arguments[arguments.length - 1];"
                        "window.zvLibrary.reload().then(() => done(true), (e) => done(String(e)));")
        shown = wait_until(lambda: state()["shown"] if len(state()["shown"]) == 1 else None, DEADLINE_S,
                           "the track listed")
        key["track"] = shown[0]

    def ask_for_a_loop():
        """Opens the row's menu and picks "Петля для продления" → "~30 секунд"."""
        s.execute("const row = document.querySelector(`.zvl-row[data-key='${arguments[0]}'] .zvl-name`);"
                  "const r = row.getBoundingClientRect();"
                  "row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,"
                  "  clientX: r.left + 5, clientY: r.top + r.height / 2}));", key["track"])

        def item(label):
            return s.execute("return [...document.querySelectorAll('.zvl-menu-item')]"
                             ".some((b) => b.textContent.includes(arguments[0]))", label)

        wait_until(lambda: item("Петля для продления"), DEADLINE_S, "the loop entry")
        s.execute("[...document.querySelectorAll('.zvl-menu-item')]"
                  ".find((b) => b.textContent.includes('Петля для продления')).click()")
        wait_until(lambda: item("~30 секунд"), DEADLINE_S, "the loop lengths")
        s.execute("window.__toasts = [];"
                  "[...document.querySelectorAll('.zvl-submenu .zvl-menu-item')]"
                  ".find((b) => b.textContent.includes('~30 секунд')).click()")

    def toast_text():
        return s.execute("return [...document.querySelectorAll('.zv-toast-text')].map((t) => t.textContent)"
                         ".find((t) => t.startsWith('Петля')) || null")

    def the_loop_plays_with_its_toast():
        ask_for_a_loop()
        text = wait_until(toast_text, 2 * DEADLINE_S, "the loop's toast")
        check(text.startswith("Петля 16 тактов (") and "120 BPM" in text, f"toast {text!r}")
        got = wait_until(lambda: (lambda st: st if st["piece"] and st["playing"] == key["track"] else None)(state()),
                         DEADLINE_S, "the marked piece playing")
        piece = got["piece"]
        check(abs((piece["end"] - piece["start"]) - 32.0) < 0.1, f"piece {piece!r}")
        check(0 <= piece["start"] <= SECONDS - 32, f"piece {piece!r}")
        at = wait_until(lambda: s.execute("const a = document.querySelector('.zvl-view audio');"
                                          "return !a.error && a.currentTime > 0 ? a.currentTime : null"),
                        DEADLINE_S, "the player's time")
        check(at >= piece["start"] - 0.5, f"played from {at} for {piece!r}")
        s.execute("document.querySelector('.zvl-player-main').click()")  # pause: keep the session quiet

    def the_piece_dragged_delivers_the_loop_file():
        main = wait_until(lambda: desk.program_window("main"), DEADLINE_S, "the main window")

        def piece_point():
            st = state()
            if not st["piece"]:  # a lost drop cleared the mark: ask again
                ask_for_a_loop()
                st = wait_until(lambda: (lambda x: x if x["piece"] else None)(state()), 2 * DEADLINE_S, "the piece")
            rect = s.execute(
                "const r = document.querySelector(`.zvl-row[data-key='${arguments[0]}'] .zvl-wave`)"
                ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", key["track"])
            middle = (st["piece"]["start"] + st["piece"]["end"]) / 2 / SECONDS
            return (main["x"] + int(rect[0] + rect[2] * middle), main["y"] + int(rect[1] + rect[3] / 2))

        with DropTarget(program, 1550, 650, 300) as target:
            uris = desk.drag_onto(target, None, before_each=piece_point)
        check(len(uris) == 1 and uris[0].startswith("file://"), f"dropped {uris!r}")
        dropped = urllib.request.url2pathname(uris[0][len("file://"):])
        check(os.path.basename(os.path.dirname(dropped)) == "Музыка — фрагменты", f"dropped {dropped!r}")
        check(os.path.basename(dropped) == "Ритм 120 — петля 16 тактов.wav", f"dropped {dropped!r}")
        with wave.open(dropped, "rb") as w:
            seconds = w.getnframes() / w.getframerate()
        check(abs(seconds - 32.0) < 0.1, f"the loop lasts {seconds} s")

    def no_console_errors():
        errors = program.console_errors()
        check(errors == [], f"console errors {errors!r}")

    for test in (the_track_is_listed, the_loop_plays_with_its_toast, the_piece_dragged_delivers_the_loop_file,
                 no_console_errors):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(main())
