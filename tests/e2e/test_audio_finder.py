#!/usr/bin/env python3
"""The settings' «Найти на компьютере» in the real program under Xvfb: a generated pack of sounds in
the temporary home's Downloads is found (with its count, a sample and the pack mark), its kind and
files show, and «Добавить в источники» makes it a source of the sound library; a pack inside a
library folder is not offered; no console errors.

Usage: test_audio_finder.py [BUILD_DIR]. No mounted volume is searched (ZV_VOLUME_FOLDERS points at
an empty folder of the run). Prints one line per test and 'N passed, N failed' last.
"""

import math
import os
import struct
import sys
import tempfile
import wave

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, check, run_with_program, wait_until  # noqa: E402

PACK = "Whoosh Pack"
COUNT = 24


def write_wav(path, seconds, freq):
    rate = 8000
    frames = int(rate * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(9000 * math.sin(2 * math.pi * freq * i / rate)))
                               for i in range(frames)))


def make_pack(folder, count):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        write_wav(os.path.join(folder, f"whoosh_{i:02d}.wav"), 0.3 + 0.02 * i, 300 + 20 * i)


def main():
    # The finder's volumes: an empty folder, so the machine's own mounts stay out of the test.
    os.environ["ZV_VOLUME_FOLDERS"] = tempfile.mkdtemp(prefix="zv-e2e-volumes-")
    return run_with_program(run_tests)


def run_tests(program, results):
    s = program.session
    downloads = os.path.join(program.home, "Downloads")
    pack = os.path.join(downloads, PACK)
    known = os.path.join(program.home, "Music", "Мои звуки")

    def finder_lists_the_pack():
        make_pack(pack, COUNT)
        make_pack(os.path.join(known, "Booms"), 12)
        wait_until(lambda: s.execute("return !!document.querySelector('.zv-auth-guest')"), DEADLINE_S,
                   "the sign-in screen")
        s.execute("document.querySelector('.zv-auth-guest').click()")
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), DEADLINE_S, "guest mode")
        check("ok" in s.invoke("add_sfx_path", {"path": known, "section": "sfx"}), "the library folder added")
        wait_until(lambda: s.execute("return !!window.zvSettings"), DEADLINE_S, "the settings dialog")
        s.execute("window.zvSettings.open('sources', 'sfx')")
        wait_until(lambda: s.execute("return !!document.querySelector('#zvSettings:not([hidden]) #zvsFindSources')"),
                   DEADLINE_S, "the sources page")
        s.execute("window.__finderEvents = 0; zv.listen('audio-find-progress', () => window.__finderEvents++);")
        s.execute("document.getElementById('zvsFindSources').click()")
        rows = wait_until(lambda: s.execute(
            "const rows = [...document.querySelectorAll('#zvsFinderList .zvs-finder-item')];"
            "return rows.length ? rows.map((r) => ({path: r.dataset.path, text: r.textContent})) : null;"),
            2 * DEADLINE_S, "the found folders")
        check([r["path"] for r in rows] == [pack], f"found {rows!r}")
        text = rows[0]["text"]
        check(PACK in text and f"{COUNT} файла" in text and "набор" in text and "whoosh_" in text,
              f"the row says {text!r}")
        status = s.execute("return document.getElementById('zvsFinderStatus').textContent")
        check(status == "Найдено папок: 1", f"status {status!r}")

    def a_chosen_folder_shows_its_kind_and_files():
        s.execute("document.querySelector('#zvsFinderList .zvs-finder-item').click()")
        got = wait_until(lambda: s.execute(
            "const d = document.querySelector('#zvsFinderList .zvs-finder-detail:not([hidden])');"
            "if (!d) return null;"
            "const files = [...d.querySelectorAll('.zvs-finder-file')];"
            "const durs = files.map((f) => f.querySelector('.zvs-finder-dur').textContent);"
            "return files.length && durs.every((x) => x) ?"
            "  {kind: d.querySelector('.zvs-finder-kind').textContent, files: files.length, durs} : null;"),
            DEADLINE_S, "the folder's kind, files and durations")
        check(got["kind"] == "Звуки", f"kind {got['kind']!r}")
        check(got["files"] == COUNT, f"{got['files']} files listed")
        check(all(d == "0:01" for d in got["durs"]), f"durations {got['durs'][:3]!r}")

    def adding_makes_it_a_source():
        s.execute("document.querySelector('#zvsFinderList .zvs-finder-add').click()")
        wait_until(lambda: s.execute(
            "return document.querySelector('#zvsFinderList .zvs-finder-add').textContent === 'Добавлено'"),
            DEADLINE_S, "the folder marked as added")
        paths = s.invoke("get_sfx_paths", {"section": "sfx"})
        check(paths.get("ok") == [known, pack], f"get_sfx_paths {paths!r}")
        listed = wait_until(lambda: s.execute(
            "return [...document.querySelectorAll('#zvsSourceList .zvs-list-sub')].map((e) => e.textContent)"
            "  .includes(arguments[0]) || null", pack), DEADLINE_S, "the page's folder list")
        check(listed is True, "the sources page lists the pack")
        s.execute("document.getElementById('zvsFinderClose').click()")
        wait_until(lambda: s.execute("return !document.getElementById('zvsFinder')"), DEADLINE_S, "the finder closed")
        # A second search leaves the new source out as well.
        again = s.invoke("audio_find")
        check(again.get("ok") == [], f"audio_find after adding {again!r}")

    def no_console_errors():
        errors = program.console_errors()
        check(errors == [], f"console errors {errors!r}")

    for test in (finder_lists_the_pack, a_chosen_folder_shows_its_kind_and_files, adding_makes_it_a_source,
                 no_console_errors):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(main())
