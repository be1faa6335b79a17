#!/usr/bin/env python3
"""The windows on a real X display: the main-window shortcut shows the main window at the pointer,
the quick-panel shortcut shows the panel beside the pointer above the other windows, and a sound
dragged out of the page lands in another program as its file URI.

Usage: test_windows.py [BUILD_DIR]. Needs what test_startup.py needs, and xdotool and xwininfo
(x11-utils). Synthetic input may be lost or late on a busy machine: every action is repeated while
the test polls for its effect, with deadlines of a minute. Prints one line per test and
'N passed, N failed' last.
"""

import os
import sys
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import (DEADLINE_S, WINDOW_CALL, Desk, DropTarget, check, run_with_program,  # noqa: E402
                    wait_until)


def clamp(v, low, high):
    return min(max(v, low), max(low, high))


def main():
    return run_with_program(run_tests)


def run_tests(program, results):
    s = program.session
    wait_until(lambda: s.execute("return document.readyState === 'complete' && !!window.zv"), DEADLINE_S,
               "the main page")
    desk = Desk(program.environment)
    sound = os.path.join(program.root, "удар boom.wav")
    with open(sound, "wb") as f:
        f.write(b"RIFF\x24\x00\x00\x00WAVE")

    def main_hotkey_shows_main_at_the_pointer():
        # The page's start sequence shows the window once; hiding it before that show would be undone.
        wait_until(lambda: desk.program_window("main"), DEADLINE_S, "the main window shown by the start")
        # On a loaded machine the start sequence's own show can still arrive after a hide: hide
        # again until the window stays hidden for two seconds.
        def hidden_for_good():
            check(s.execute_async(WINDOW_CALL, "hide", []) == {"ok": None}, "hide")
            quiet_until = time.monotonic() + 2
            while time.monotonic() < quiet_until:
                if desk.program_window("main"):
                    return None
                time.sleep(0.1)
            return True

        wait_until(hidden_for_good, DEADLINE_S, "the main window hidden")
        desk.xdo("mousemove", "700", "500")

        def placed():
            w = desk.program_window("main")
            if not w:
                return None
            x = clamp(700 - w["w"] / 2, 10, 1920 - w["w"] - 10)
            y = clamp(500 - w["h"] / 2, 48, 1080 - w["h"] - 10)
            return w if abs(w["x"] - x) <= 1 and abs(w["y"] - y) <= 1 else None

        desk.press_until("alt+q", placed, lambda: desk.program_window("main") is not None,
                         "the main window at the pointer")

    def quick_hotkey_shows_the_panel_above_other_windows():
        with DropTarget(program, 1550, 650, 300) as cover:
            check(cover.ask("raise") == "ok", "the other window on top")
            desk.xdo("mousemove", "1600", "700")

            def on_top():
                ws = desk.windows()
                quick = [i for i, w in enumerate(ws) if w["name"] == "Zelvo Studio" and w["w"] == 300 and w["h"] == 400]
                other = [i for i, w in enumerate(ws) if w["name"] == "zv-drop-target"]
                if not quick or not other or quick[0] > other[0]:
                    return None
                return ws[quick[0]]

            panel = desk.press_until("alt+w", on_top, lambda: desk.program_window("quick") is not None,
                                     "the quick panel above the other window")
            # 26 left of and 24 above the pointer, 8 inside the 1920 x 1042 work area.
            check((panel["x"], panel["y"]) == (1574, 672), f"quick panel at {panel['x']},{panel['y']}")
            check(s.invoke("quick_hide") == {"ok": None}, "quick_hide")
            wait_until(lambda: desk.program_window("quick") is None, DEADLINE_S, "the quick panel hidden")

    def drag_from_the_page_reaches_another_program():
        s.execute_async("""
            const done = arguments[arguments.length - 1];
            import('/lib/zv-drag.js').then((m) => {
              const el = document.createElement('div');
              el.id = 'e2e-drag';
              el.style.cssText = 'position:fixed;left:20px;top:20px;width:120px;height:120px;' +
                                 'background:#36c;z-index:2147483647';
              document.body.appendChild(el);
              window.__dragDone = [];
              zv.listen('zv-drag-done', (e) => window.__dragDone.push(e.payload));
              m.attachDrag(el, () => ({path: arguments[0]}));
              done(true);
            }, (e) => done(String(e)));""", sound)
        if desk.program_window("main") is None:
            s.execute_async(WINDOW_CALL, "show", [])
        main = wait_until(lambda: desk.program_window("main"), DEADLINE_S, "the main window")
        start = (main["x"] + 80, main["y"] + 80)
        with DropTarget(program, 1550, 650, 300) as target:
            uris = desk.drag_onto(target, start)
            check(uris == ["file://" + urllib.request.pathname2url(sound)], f"dropped {uris!r}")
            done = wait_until(lambda: s.execute("return window.__dragDone.length ? window.__dragDone : null"),
                              DEADLINE_S, "zv-drag-done")
            check(done[-1] == {"dropped": True}, f"zv-drag-done {done!r}")

    for test in (main_hotkey_shows_main_at_the_pointer, quick_hotkey_shows_the_panel_above_other_windows,
                 drag_from_the_page_reaches_another_program):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(main())
