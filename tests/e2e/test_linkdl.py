#!/usr/bin/env python3
"""The link downloader's store in the real program under Xvfb, called from its page: the state of a
fresh home (the default folder "…/Zelvo Studio/Скачанное", tools not ready, no jobs), a relative
folder refused with "bad_path", an absolute one with spaces around it set trimmed and kept in
linkdl.json, clearing the history, and installing the download tools from a loopback release
server (ZV_YTDLP_RELEASE_URL / ZV_DENO_RELEASE_URL): refused with "no_tools" while the served
digest is wrong, then installed with rising "linkdl-tools" events.

Usage: test_linkdl.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
"""

import hashlib
import http.server
import io
import json
import os
import sys
import threading
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
        wrapper = f'#!/bin/sh\nif [ "$1" = --version ]; then echo {VERSION}; exit 0; fi\nexec yt-dlp "$@"\n'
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

    for test in (fresh_state, relative_folder_is_refused, folder_is_trimmed_and_saved, clearing_the_history_answers_null,
                 tools_refused_on_a_wrong_digest, tools_installed_from_the_release_server):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(run_with_program(run_tests, offline=True))
