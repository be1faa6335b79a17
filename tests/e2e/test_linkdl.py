#!/usr/bin/env python3
"""The link downloader's store in the real program under Xvfb, called from its page: the state of a
fresh home (the default folder "…/Zelvo Studio/Скачанное", tools not ready, no jobs), a relative
folder refused with "bad_path", an absolute one with spaces around it set trimmed and kept in
linkdl.json, clearing the history, and installing the download tools from a loopback release
server (ZV_YTDLP_RELEASE_URL / ZV_DENO_RELEASE_URL): refused with "no_tools" while the served
digest is wrong, then installed with rising "linkdl-tools" events. The installed yt-dlp is a wrapper
around Debian's yt-dlp, which then probes a generated 20 s H.264/AAC clip on the loopback media
server of tests/support: eleven keys in order, its length, one H.264 quality, AAC sound, the
thumbnail, an owner-only probe cache, and a second probe answered from that cache.

Usage: test_linkdl.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
"""

import hashlib
import http.server
import io
import json
import os
import shutil
import stat
import sys
import tempfile
import threading
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from media_server import MediaServer, generate_clip  # noqa: E402
from zv_e2e import DEADLINE_S, check, check_equal, run_with_program, wait_until  # noqa: E402


VERSION = "2026.01.01-e2e"


def tool_zip(entries):
    """A stored ZIP of (name, bytes, mode) entries."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = mode << 16
            z.writestr(info, data)
    return out.getvalue()


class ReleaseServer:
    """The two projects' release locations on 127.0.0.1: a padded yt-dlp wrapper with _internal/
    and a deno above 1,000,000 bytes, with their digest files; `wrong_digest` serves a bad sum."""

    def __init__(self):
        # Debian's yt-dlp predates --js-runtimes (the program's first argument pair): it is dropped.
        wrapper = (f'#!/bin/sh\nif [ "$1" = --version ]; then echo {VERSION}; exit 0; fi\n'
                   'if [ "$1" = --js-runtimes ]; then shift 2; fi\nexec yt-dlp "$@"\n')
        wrapper = wrapper + ("# " + "x" * 78 + "\n") * 2000
        self.ytdlp = tool_zip([("yt-dlp_linux", wrapper.encode(), 0o100755), ("_internal/", b"", 0o40755),
                               ("_internal/lib.so", b"runtime", 0o100644)])
        self.deno = tool_zip([("deno", b"d" * 1200000, 0o100755)])
        self.wrong_digest = True
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = server.file(self.path)
                if body is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def file(self, path):
        ytdlp_sum = "0" * 64 if self.wrong_digest else hashlib.sha256(self.ytdlp).hexdigest()
        return {
            "/yt/SHA2-256SUMS": f"{ytdlp_sum}  yt-dlp_linux.zip\n".encode(),
            "/yt/yt-dlp_linux.zip": self.ytdlp,
            "/deno/deno-x86_64-unknown-linux-gnu.zip": self.deno,
            "/deno/deno-x86_64-unknown-linux-gnu.zip.sha256sum": hashlib.sha256(self.deno).hexdigest().encode(),
        }.get(path)

    def stop(self):
        self.httpd.shutdown()


RELEASES = ReleaseServer()
MEDIA_DIR = tempfile.mkdtemp(prefix="zv-e2e-media-")
generate_clip(MEDIA_DIR, "clip.mp4", seconds=20, title="Клип для проверки")
MEDIA = MediaServer(MEDIA_DIR)
os.environ["ZV_YTDLP_RELEASE_URL"] = RELEASES.base + "/yt/"
os.environ["ZV_DENO_RELEASE_URL"] = RELEASES.base + "/deno/"


def run_tests(program, results):
    s = program.session
    store_file = os.path.join(program.app_dir, "linkdl.json")
    wait_until(lambda: s.execute("return document.readyState === 'complete' && !!window.zv"), DEADLINE_S, "the page")

    def fresh_state():
        answer = s.invoke("linkdl_state")
        check("ok" in answer, f"linkdl_state answered {answer!r}")
        state = answer["ok"]
        # Key order as the page sees it (the driver's own answer does not keep it).
        keys = s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "zv.invoke('linkdl_state').then((v) => done([Object.keys(v), Object.keys(v.tools)]));")
        check_equal(keys, [["dir", "tools", "engine", "items"], ["ready", "installing", "pct", "ytdlp", "err"]],
                    "keys of the state")
        check(state["dir"].startswith(program.home), f"the default folder lies in the home: {state['dir']!r}")
        check(state["dir"].endswith("/Zelvo Studio/Скачанное"), f"the default folder: {state['dir']!r}")
        check_equal(state["tools"]["ready"], False, "tools.ready")
        check_equal(state["items"], [], "items")
        with open(store_file, encoding="utf-8") as f:
            check_equal(json.load(f)["dir"], state["dir"], "the folder saved at start-up")

    def relative_folder_is_refused():
        check_equal(s.invoke("linkdl_set_dir", {"path": "relative/dir"}), {"error": "bad_path"}, "a relative folder")

    def folder_is_trimmed_and_saved():
        chosen = os.path.join(program.home, "Видео с сайтов")
        answer = s.invoke("linkdl_set_dir", {"path": "  " + chosen + "  "})
        check("ok" in answer, f"linkdl_set_dir answered {answer!r}")
        check_equal(answer["ok"]["dir"], chosen, "the folder answered")
        check(os.path.isdir(chosen), "the folder was made")
        with open(store_file, encoding="utf-8") as f:
            check_equal(json.load(f)["dir"], chosen, "the folder in linkdl.json")
        check_equal(s.invoke("linkdl_state")["ok"]["dir"], chosen, "the folder of the next state")

    def clearing_the_history_answers_null():
        check_equal(s.invoke("linkdl_clear_history"), {"ok": None}, "linkdl_clear_history")

    def tools_refused_on_a_wrong_digest():
        answer = s.invoke("linkdl_tools_update")
        check("error" in answer, f"linkdl_tools_update answered {answer!r}")
        check_equal(json.loads(answer["error"])["err"], "no_tools", "the error text")
        check_equal(s.invoke("linkdl_state")["ok"]["tools"]["ready"], False, "tools.ready after the refusal")

    def tools_installed_from_the_release_server():
        RELEASES.wrong_digest = False
        s.execute("window.__tools = []; zv.listen('linkdl-tools', (e) => window.__tools.push(e.payload));")
        answer = s.invoke("linkdl_tools_update")
        check("ok" in answer, f"linkdl_tools_update answered {answer!r}")
        expected = {"ready": True, "installing": False, "pct": 1.0, "ytdlp": VERSION, "err": ""}
        wait_until(lambda: s.execute("return window.__tools.length > 0 && window.__tools.at(-1).ytdlp !== ''"),
                   DEADLINE_S, "the version event")
        check_equal(s.invoke("linkdl_state")["ok"]["tools"], expected, "tools of the state")
        events = s.execute("return window.__tools")
        check(events[0]["installing"] and events[0]["pct"] == 0.0, f"the first event starts the install: {events[0]!r}")
        pcts = [e["pct"] for e in events]
        check(pcts == sorted(pcts), f"pct rises: {pcts!r}")
        check_equal(events[-1]["ytdlp"], VERSION, "the last event has the version")

    def probe_of_a_generated_clip():
        # Debian's yt-dlp takes a second or two here, but far longer on a busy machine.
        s._call("POST", "/timeouts", {"script": 110_000})  # within the driver call's own 120 s
        link = MEDIA.watch_url("clip.mp4")
        keys = s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "zv.invoke('linkdl_probe', {url: arguments[0]}).then("
            "  (v) => done({keys: Object.keys(v), probe: v}), (e) => done({error: e}));", link)
        check("probe" in keys, f"linkdl_probe answered {keys!r}")
        check_equal(keys["keys"], ["key", "url", "site", "title", "channel", "duration", "thumb", "webpage_url",
                                   "qualities", "audio", "has_storyboard"], "keys of the probe")
        probe = keys["probe"]
        check_equal(probe["url"], link, "url")
        check_equal(probe["title"], "Клип для проверки", "title")
        check_equal(probe["site"], "127.0.0.1", "site of a generic page")
        check_equal(probe["channel"], "Test Channel", "channel from the page's author")
        check(abs(probe["duration"] - 20) < 0.5, f"duration {probe['duration']!r}")
        check_equal(len(probe["qualities"]), 1, f"qualities {probe['qualities']!r}")
        quality = probe["qualities"][0]
        check_equal((quality["h"], quality["label"], quality["recode"], quality["recode_sec"]), (360, "360p", False, 0),
                    "the H.264 quality")
        check(quality["size"] > 0, f"an estimated size: {quality!r}")
        check_equal(probe["audio"]["codec"], "AAC", "the sound")
        check_equal(probe["has_storyboard"], False, "storyboard")
        linkdl = os.path.join(program.home, ".local", "share", "Zelvo", "Studio", "linkdl")
        check_equal(probe["thumb"], os.path.join(linkdl, "thumbs", probe["key"] + ".jpg"), "thumb")
        with open(probe["thumb"], "rb") as f:
            check_equal(f.read(3), b"\xff\xd8\xff", "the poster is a JPEG")
        cache = os.path.join(linkdl, "cache", probe["key"] + ".json")
        check_equal(stat.S_IMODE(os.stat(cache).st_mode), 0o600, "mode of the probe cache")
        with open(cache, encoding="utf-8") as f:
            check_equal(json.load(f)["title"], "Клип для проверки", "the cached description")
        pages = sum(1 for r in MEDIA.requests if r[1] == "/watch/clip.mp4")
        again = s.invoke("linkdl_probe", {"url": link})
        check_equal(again.get("ok"), probe, "the second probe")
        check_equal(sum(1 for r in MEDIA.requests if r[1] == "/watch/clip.mp4"), pages, "no second yt-dlp run")

    def probe_of_a_missing_page():
        answer = s.invoke("linkdl_probe", {"url": MEDIA.base + "/watch/nothing.mp4"})
        check("error" in answer, f"linkdl_probe answered {answer!r}")
        check_equal(json.loads(answer["error"])["err"], "unavailable", "a page that is not there")
        check_equal(json.loads(s.invoke("linkdl_probe", {"url": "no link"})["error"])["err"], "bad_url", "not a link")

    for test in (fresh_state, relative_folder_is_refused, folder_is_trimmed_and_saved, clearing_the_history_answers_null,
                 tools_refused_on_a_wrong_digest, tools_installed_from_the_release_server, probe_of_a_generated_clip,
                 probe_of_a_missing_page):
        results.run(test.__name__, test)


if __name__ == "__main__":
    try:
        sys.exit(run_with_program(run_tests, offline=True))
    finally:
        MEDIA.stop()
        shutil.rmtree(MEDIA_DIR, ignore_errors=True)
