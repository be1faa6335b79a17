#!/usr/bin/env python3
"""The link download page "Скачать" in the real program under Xvfb, as a user drives it: the link
put on the desktop's clipboard and pasted into the section with Ctrl+V (no text field focused)
shows the probe card of a site the fake yt-dlp of tests/support describes (the storyboard fixture
tests/data/linkdl/storyboard_site.json, its media on the loopback media server); the tools come
from a loopback release server the first time the probe needs them. "Отрезок" opens the cut
editor, whose strip draws every cell from the link's storyboard sheets, and whose player plays the
H.264/AAC format through the preview proxy (its currentTime advances, its requests reach the media
server). "Скачать" starts the download, which reaches "done" in the list, and the finished row
dragged onto another program's window (the GTK drop target) delivers the downloaded file.

Usage: test_linkdl_page.py [BUILD_DIR]. Needs what test_windows.py needs (xdotool, x11-utils,
PyGObject) and GStreamer's libav plugin for the player. Every wait polls with deadlines of a
minute or more; lost synthetic input is repeated. ZV_E2E_SHOTS=<folder> keeps linkdl-card.png,
linkdl-cut.png and linkdl-list.png there. Prints one line per test and 'N passed, N failed' last.
"""

import json
import os
import re
import shutil
import sys
import tempfile
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from linkdl_tools import ReleaseServer, fake_ytdlp_wrapper  # noqa: E402
from media_server import MediaServer, generate_clip, generate_storyboard  # noqa: E402
from zv_e2e import DEADLINE_S, Desk, DropTarget, UserInput, check, check_equal, run_with_program, wait_until  # noqa: E402

LINK = "https://video.example/watch?v=storyboard"
TITLE = "Кадры по ссылке"
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "linkdl", "storyboard_site.json")

WORK = tempfile.mkdtemp(prefix="zv-e2e-linkpage-")
MEDIA_DIR = os.path.join(WORK, "www")
os.makedirs(MEDIA_DIR)
generate_clip(MEDIA_DIR, "clip.mp4", seconds=20, dash=False)
generate_storyboard(MEDIA_DIR, "clip.mp4")
CLIP = os.path.join(MEDIA_DIR, "clip.mp4")
MEDIA = MediaServer(MEDIA_DIR)
SCENARIO = os.path.join(WORK, "scenario.json")
with open(SCENARIO, "w", encoding="utf-8") as f:
    json.dump({"calls": os.path.join(WORK, "calls.jsonl"), "links": {LINK: {"description": os.path.abspath(FIXTURE)}},
               "replace": {"http://media.invalid": MEDIA.base}, "download": {"sources": {"18": CLIP}}}, f)
RELEASES = ReleaseServer(fake_ytdlp_wrapper(SCENARIO))
RELEASES.use()


def run_tests(program, results):
    s = program.session
    shots = os.environ.get("ZV_E2E_SHOTS")
    desk = Desk(program.environment)
    hands = UserInput(program)
    state = {}

    def q(selector):
        return s.execute("return !!document.querySelector(arguments[0])", selector)

    def click(selector):
        """A real click (a user gesture for the page) on the first element that matches."""
        found = s._call("POST", "/element", {"using": "css selector", "value": selector})
        s.click(next(iter(found.values())))

    def the_section_opens():
        wait_until(lambda: s.execute("return document.readyState === 'complete' && !!window.zv"), DEADLINE_S, "the page")
        wait_until(lambda: q(".zv-auth-guest"), DEADLINE_S, "the sign-in screen")
        s.execute("document.querySelector('.zv-auth-guest').click()")
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), DEADLINE_S, "guest mode")
        s.execute("document.querySelector(`#zv-rail [data-tab='linkdl']`).click()")
        # The first opening shows the introduction; "Начать" closes it for good.
        wait_until(lambda: q(".zvd-intro .zvd-intro-go"), DEADLINE_S, "the introduction")
        click(".zvd-intro-go")
        wait_until(lambda: not q(".zvd-intro") and q(".zvd-field"), DEADLINE_S, "the link field")

    def a_pasted_link_shows_its_card():
        check(hands.ask("clip " + LINK) == "ok", "the link on the clipboard")
        main = wait_until(lambda: desk.program_window("main"), DEADLINE_S, "the main window")
        # Keys go to the window under the pointer: over the section's heading, outside any field.
        rect = s.execute("const r = document.querySelector('.zvd-heading').getBoundingClientRect();"
                         "return [r.left + r.width / 2, r.top + r.height / 2];")
        hands.do(f"move {main['x'] + int(rect[0])} {main['y'] + int(rect[1])}")

        def probing():
            if q(".zvd-probe .zvd-card"):
                return True
            # The paste anywhere in the section outside a text field.
            s.execute("document.activeElement?.blur()")
            hands.do("key Control_L+v")
            return wait_until_or_none(lambda: q(".zvd-probe .zvd-card"), 5)

        wait_until(probing, 2 * DEADLINE_S, "the paste to start a probe")
        card = wait_until(lambda: s.execute(
            "const c = document.querySelector('.zvd-card.zvd-ready'); if (!c) return null;"
            "return {key: c.dataset.key, title: c.querySelector('.zvd-title').textContent,"
            "  site: c.querySelector('.zvd-site').textContent, channel: c.querySelector('.zvd-channel')?.textContent,"
            "  quality: c.querySelector('.zvd-qtext').textContent, field: document.querySelector('.zvd-field').value};"),
            2 * DEADLINE_S, "the card")
        check_equal((card["title"], card["site"], card["channel"]), (TITLE, "video.example", "Test Channel"), "the card's texts")
        check_equal(card["field"], LINK, "the field shows the pasted link")
        check("360" in card["quality"], f"the quality {card['quality']!r}")
        wait_until(lambda: s.execute("const i = document.querySelector('.zvd-card .zvd-thumb img');"
                                     "return !!i && i.complete && i.naturalWidth > 0"), DEADLINE_S, "the card's picture")
        state["key"] = card["key"]
        s.settled_screenshot(shots, "linkdl-card.png")

    def the_cut_editor_shows_the_storyboard():
        click(".zvd-cut-btn")
        strip = wait_until(lambda: s.execute(
            "const c = document.querySelector('.zvd-cut-host .zvc-frames');"
            "return c && Number(c.dataset.cells) > 0 && c.dataset.drawn === c.dataset.cells"
            "  ? {cells: Number(c.dataset.cells), drawn: Number(c.dataset.drawn)} : null;"),
            DEADLINE_S, "the strip drawn from the storyboard")
        check(strip["drawn"] >= 4, f"the strip's frames {strip!r}")
        # The sheets drawn are the media server's, fetched by the program.
        fetched = {r[1] for r in MEDIA.requests}
        check({"/media/clip-sb-M0.jpg", "/media/clip-sb-M1.jpg"} <= fetched, f"the sheets fetched: {sorted(fetched)!r}")

    def the_preview_plays_through_the_proxy():
        src = wait_until(lambda: s.execute("const v = document.querySelector('.zvc-player video');"
                                           "return v && !document.querySelector('.zvc-player').hidden ? v.src : null"),
                         DEADLINE_S, "the preview player")
        check(re.fullmatch(r"http://127\.0\.0\.1:\d+/p/[0-9a-f]{32}/" + re.escape(state["key"]), src) is not None,
              f"the player's address {src!r}")

        def advancing():
            got = s.execute("const v = document.querySelector('.zvc-player video');"
                            "return v ? {t: v.currentTime, paused: v.paused, error: v.error ? v.error.code : 0} : null")
            if not got or got["error"]:
                return got
            if got["paused"]:
                click(".zvc-play")
                return None
            return got if got["t"] > 1.0 else None

        got = wait_until(advancing, 2 * DEADLINE_S, "the preview playing")
        check(got["error"] == 0, f"the player's error {got!r}")
        first = got["t"]
        wait_until(lambda: s.execute("return document.querySelector('.zvc-player video').currentTime") > first + 0.5,
                   DEADLINE_S, "currentTime advancing")
        # Only the proxy asks for the format's address (the fake yt-dlp copies the file itself).
        fetched = [r for r in MEDIA.requests if r[1] == "/media/clip.mp4"]
        check(fetched and all(r[0] == "GET" for r in fetched), f"the player's requests upstream {fetched!r}")
        click(".zvc-play")  # pause: a still picture for the screenshot and a quiet session
        wait_until(lambda: s.execute("return document.querySelector('.zvc-player video').paused"), DEADLINE_S, "the pause")
        s.settled_screenshot(shots, "linkdl-cut.png")

    def a_started_download_reaches_done():
        click(".zvd-go")
        wait_until(lambda: not q(".zvd-card.zvd-ready"), DEADLINE_S, "the card to give way to the list")

        def done_row():
            return s.execute("const r = document.querySelector('.zvd-row[data-state=\"done\"]');"
                             "return r ? {id: r.dataset.id, title: r.querySelector('.zvd-row-title').textContent,"
                             "  draggable: r.classList.contains('zvd-draggable')} : null")

        row = wait_until(done_row, 2 * DEADLINE_S, "the row to reach done")
        check_equal((row["title"], row["draggable"]), (TITLE, True), "the finished row")
        items = [i for i in s.invoke("linkdl_state")["ok"]["items"] if i["id"] == row["id"]]
        check_equal(len(items), 1, "the row's item")
        item = items[0]
        check_equal((item["state"], os.path.basename(item["path"])), ("done", TITLE + ".mp4"), "the item")
        with open(item["path"], "rb") as got, open(CLIP, "rb") as want:
            check(got.read() == want.read(), "the file is the format's download")
        state["row"], state["path"] = row["id"], item["path"]
        # The tick of a just finished row gives way to its number after three seconds.
        wait_until(lambda: s.execute("return !document.querySelector('.zvd-row .zvd-tick')"), DEADLINE_S, "the tick")
        s.settled_screenshot(shots, "linkdl-list.png")

    def the_finished_row_drags_its_file_out():
        s.execute("window.__dragDone = []; zv.listen('zv-drag-done', (e) => window.__dragDone.push(e.payload));")
        main = wait_until(lambda: desk.program_window("main"), DEADLINE_S, "the main window")

        def row_start():
            rect = s.execute("const r = document.querySelector(`.zvd-row[data-id='${arguments[0]}'] .zvd-row-title`)"
                             ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", state["row"])
            return (main["x"] + int(rect[0]) + 10, main["y"] + int(rect[1] + rect[3] / 2))

        with DropTarget(program, 1550, 650, 300) as target:
            uris = desk.drag_onto(target, None, before_each=row_start)
        check(len(uris) == 1 and uris[0].startswith("file://"), f"dropped {uris!r}")
        check_equal(urllib.request.url2pathname(uris[0][len("file://"):]), state["path"], "the dropped file")
        done = wait_until(lambda: s.execute("return window.__dragDone.length ? window.__dragDone : null"),
                          DEADLINE_S, "zv-drag-done")
        check_equal(done[-1], {"dropped": True}, "zv-drag-done")

    def no_console_errors():
        errors = program.console_errors()
        check(errors == [], f"console errors {errors!r}")

    try:
        for test in (the_section_opens, a_pasted_link_shows_its_card, the_cut_editor_shows_the_storyboard,
                     the_preview_plays_through_the_proxy, a_started_download_reaches_done,
                     the_finished_row_drags_its_file_out, no_console_errors):
            results.run(test.__name__, test)
    finally:
        hands.close()


def wait_until_or_none(check_fn, timeout_s):
    try:
        return wait_until(check_fn, timeout_s, "")
    except TimeoutError:
        return None


if __name__ == "__main__":
    try:
        sys.exit(run_with_program(run_tests, offline=True))
    finally:
        MEDIA.stop()
        RELEASES.stop()
        shutil.rmtree(WORK, ignore_errors=True)
