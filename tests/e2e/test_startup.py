#!/usr/bin/env python3
"""The program as a user's desktop runs it: start-up, the command channel, the URL schemes, events,
window queries and the rule that the windows never leave the app's pages.

Usage: test_startup.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
Needs Xvfb and WebKitWebDriver. Prints one line per test and 'N passed, N failed' last.
"""

import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import Program, run_tests, wait_until  # noqa: E402

PNG_SIGNATURE = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]

FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0], {headers: arguments[1] || {}}).then(async (r) => {
  const bytes = new Uint8Array(await r.arrayBuffer());
  done({status: r.status, type: r.headers.get('content-type'), range: r.headers.get('content-range'),
        length: bytes.length, head: [...bytes.slice(0, 8)], text: new TextDecoder().decode(bytes.slice(0, 64))});
}, (e) => done({rejected: String(e)}));
"""

WINDOW_CALL = """
const done = arguments[arguments.length - 1];
zv.window[arguments[0]](...arguments[1]).then((v) => done({ok: v}), (e) => done({error: e}));
"""


def build_dir():
    if len(sys.argv) > 1:
        return sys.argv[1]
    return os.environ.get("ZV_BUILD_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "build")


def project_version():
    """The version the build gives the program: project(... VERSION x.y.z) of the top CMake file."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(top, encoding="utf-8") as f:
        match = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read())
    return match.group(1)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_equal(actual, expected, what):
    check(actual == expected, f"{what}: expected {expected!r}, got {actual!r}")


def main():
    binary = os.path.join(build_dir(), "zelvo-studio")
    version = project_version()

    with Program(binary) as program:
        s = program.session
        wait_until(lambda: s.execute("return document.readyState === 'complete' && !!window.zv"), 30, "the main page")

        def console_errors():
            return [line for line in program.driver_output().splitlines()
                    if line.startswith("CONSOLE") and "ERROR" in line]

        def page_loads_under_its_policy():
            check_equal(s.execute("return location.href"), "zv://app/index.html", "page")
            check_equal(s.execute("return document.documentElement.lang"), "ru", "language")
            status = wait_until(
                lambda: s.execute("const e = document.getElementById('status');"
                                  "return e.dataset.state === 'wait' ? null : e.textContent"), 10, "the status line")
            check_equal(status, "Окно работает", "status line")
            check_equal(console_errors(), [], "console errors of the pages")

        def page_console_reaches_the_test():
            # The check above means something only if the console is really seen here.
            s.execute("console.error('zv-console-probe')")
            wait_until(lambda: any("zv-console-probe" in line for line in console_errors()), 10, "the console line")

        def launched_by_autostart_answers_false():
            check_equal(s.invoke("launched_by_autostart"), {"ok": False}, "launched_by_autostart")

        def settings_command_is_stored():
            check_equal(s.invoke("set_ai_enabled", {"enabled": True}), {"ok": None}, "set_ai_enabled")
            config_path = os.path.join(program.home, ".local", "share", "com.brantel.zelvostudio", "config.json")
            with open(config_path, encoding="utf-8") as f:
                config = json.load(f)
            check_equal(config.get("ai_enabled"), True, "ai_enabled in config.json")
            check_equal(s.invoke("get_ai_enabled"), {"ok": True}, "get_ai_enabled")

        def unknown_command_rejects_with_its_text():
            check_equal(s.invoke("nope"), {"error": "command nope not found"}, "unknown command")

        def assets_are_served_with_their_type():
            png = s.execute_async(FETCH, "/assets/tray.png")
            check_equal(png["status"], 200, "PNG status")
            check_equal(png["type"], "image/png", "PNG content type")
            check_equal(png["head"], PNG_SIGNATURE, "PNG bytes")
            script = s.execute_async(FETCH, "/lib/zv-shell.js")
            check(script["type"].startswith("text/javascript"), f"script type {script['type']!r}")
            missing = s.execute_async(FETCH, "/assets/no-such-file.png")
            check_equal(missing["status"], 404, "missing asset")

        def local_files_follow_the_policy():
            text_file = os.path.join(program.home, "note.txt")
            with open(text_file, "w") as f:
                f.write("secret")
            picture = os.path.join(program.home, "кадр 1.PNG")
            with open(picture, "wb") as f:
                f.write(bytes(range(256)) * 4)
            url = s.execute("return zv.fileUrl(arguments[0])", text_file)
            refused = s.execute_async(FETCH, url)
            check_equal(refused.get("status"), 403, "a .txt file")
            check("secret" not in refused.get("text", ""), "refused file content leaked")

            url = s.execute("return zv.fileUrl(arguments[0])", picture)
            check_equal(url, "zv-file://local" + program.home + "/%D0%BA%D0%B0%D0%B4%D1%80%201.PNG", "file URL")
            whole = s.execute_async(FETCH, url)
            check_equal((whole["status"], whole["length"], whole["type"]), (200, 1024, "image/png"), "whole file")
            part = s.execute_async(FETCH, url, {"Range": "bytes=2-5"})
            check_equal((part["status"], part["range"], part["head"]), (206, "bytes 2-5/1024", [2, 3, 4, 5]), "range")
            tail = s.execute_async(FETCH, url, {"Range": "bytes=-3"})
            check_equal((tail["status"], tail["range"], tail["length"]), (206, "bytes 1021-1023/1024", 3), "suffix range")
            beyond = s.execute_async(FETCH, url, {"Range": "bytes=5000-"})
            check_equal((beyond["status"], beyond["range"]), (416, "bytes */1024"), "range past the end")
            absent = s.execute_async(FETCH, s.execute("return zv.fileUrl(arguments[0])", picture + ".gone.png"))
            check_equal(absent["status"], 404, "missing local file")

        def events_reach_listeners():
            # Through the shell and back: emit() goes to every window, __zvEmit hands it out.
            got = s.execute_async("""
                const done = arguments[arguments.length - 1];
                const seen = [];
                zv.listen('e2e-ping', (e) => seen.push(e));
                zv.once('e2e-ping', (e) => seen.push({once: e.payload}));
                const offDone = zv.listen('e2e-done', () => { offDone(); done(seen); });
                zv.emit('e2e-ping', {n: 1, text: 'кавычка " и \\u2028 </script>'})
                  .then(() => zv.emit('e2e-ping'))
                  .then(() => zv.emit('e2e-done'));
            """)
            payload = {"n": 1, "text": "кавычка \" и \u2028 </script>"}
            check_equal(got, [{"event": "e2e-ping", "payload": payload}, {"once": payload},
                              {"event": "e2e-ping", "payload": None}], "deliveries")

        def version_matches_the_binary():
            got = s.execute_async("const done = arguments[arguments.length - 1]; zv.version().then(done, done);")
            check_equal(got, version, "version")

        def window_queries_answer():
            check_equal(s.execute_async(WINDOW_CALL, "isVisible", []), {"ok": True}, "isVisible")
            scale = s.execute_async(WINDOW_CALL, "scaleFactor", [])["ok"]
            check(scale >= 1, f"scale factor {scale}")
            size = s.execute_async(WINDOW_CALL, "innerSize", [])["ok"]
            check_equal(size, {"width": 1336 * scale, "height": 829 * scale}, "inner size")
            check_equal(s.execute_async(WINDOW_CALL, "setSize", [-1, 5]),
                        {"error": "width must be a positive number"}, "bad size")
            check_equal(s.execute_async(WINDOW_CALL, "setSize", [900, 600]), {"ok": None}, "setSize")
            wait_until(lambda: s.execute_async(WINDOW_CALL, "innerSize", [])["ok"]["width"] == 900 * scale, 10,
                       "the new size")
            check_equal(s.execute_async(WINDOW_CALL, "setSize", [1336, 829]), {"ok": None}, "size back")

        def outside_links_open_in_the_browser():
            link = s.execute("""
                const a = document.createElement('a');
                a.href = 'https://example.com/from-link'; a.target = '_blank'; a.id = 'e2e-link';
                a.textContent = 'ссылка'; a.style.cssText = 'position:fixed;left:10px;top:10px';
                document.body.appendChild(a); return a;""")
            element_id = next(iter(link.values()))
            s._call("POST", f"/element/{element_id}/click", {})
            wait_until(lambda: "https://example.com/from-link" in program.opened(), 10, "the link at the opener")
            s.execute("location.href = 'https://example.com/navigated'")
            wait_until(lambda: "https://example.com/navigated" in program.opened(), 10, "the navigation at the opener")
            s.execute("location.href = 'about:blank'")
            s.execute("document.getElementById('e2e-link').remove()")
            check_equal(s.execute("return location.href"), "zv://app/index.html", "the page after navigations")
            check_equal(program.opened(), ["https://example.com/from-link", "https://example.com/navigated"],
                        "what was opened outside")

        tests = [(f.__name__, f) for f in (
            page_loads_under_its_policy,
            page_console_reaches_the_test,
            launched_by_autostart_answers_false,
            settings_command_is_stored,
            unknown_command_rejects_with_its_text,
            assets_are_served_with_their_type,
            local_files_follow_the_policy,
            events_reach_listeners,
            version_matches_the_binary,
            window_queries_answer,
            outside_links_open_in_the_browser,
        )]
        status = run_tests(tests)
        shot = os.environ.get("ZV_E2E_SCREENSHOT")
        if shot:
            s.screenshot(shot)
        return status


if __name__ == "__main__":
    sys.exit(main())
