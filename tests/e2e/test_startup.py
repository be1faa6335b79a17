#!/usr/bin/env python3
"""The program as a user's desktop runs it: start-up, the command channel, the URL schemes, events,
window queries, drops, the open dialog, the tray, closing a window, and the rule that the windows
never leave the app's pages.

Usage: test_startup.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
Needs Xvfb, WebKitWebDriver, dbus-daemon, and for the helpers that play the user and the panel
/usr/bin/python3 with PyGObject (python3-gi, gir1.2-gtk-3.0) and libXtst. Prints one line per test
and 'N passed, N failed' last; exits non-zero on a failure. ZV_E2E_SCREENSHOT=<file.png> keeps a
screenshot of the main window, ZV_E2E_KEEP=1 the temporary folders.
"""

import json
import os
import re
import stat
import sys
import tempfile
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import (WINDOW_CALL, Program, Results, UserInput, check, check_equal, close_windows_named,  # noqa: E402
                    count_windows_named, program_binary, wait_until)

PNG_SIGNATURE = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]

FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0], {headers: arguments[1] || {}}).then(async (r) => {
  const bytes = new Uint8Array(await r.arrayBuffer());
  done({status: r.status, type: r.headers.get('content-type'), range: r.headers.get('content-range'),
        length: bytes.length, head: [...bytes.slice(0, 8)], text: new TextDecoder().decode(bytes.slice(0, 64))});
}, (e) => done({rejected: String(e)}));
"""

def project_version():
    """The version the build gives the program: project(... VERSION x.y.z) of the top CMake file."""
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(top, encoding="utf-8") as f:
        match = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read())
    return match.group(1)


def wait_for_page(session):
    wait_until(lambda: session.execute("return document.readyState === 'complete' && !!window.zv"), 30, "the main page")


def main():
    binary = program_binary()
    version = project_version()
    results = Results()
    with tempfile.TemporaryDirectory(prefix="zv-e2e-home-") as home_root:
        home = os.path.join(home_root, "home")
        try:
            first_run(binary, home, version, results)
            second_run(binary, home, results)
        except Exception as e:  # the program or the driver did not start
            results.fail("start", e)
    with tempfile.TemporaryDirectory(prefix="zv-e2e-home-") as home_root:
        try:
            open_umask_run(binary, os.path.join(home_root, "home"), results)
        except Exception as e:
            results.fail("start under umask 000 with a FIFO for config.json", e)
    return results.summary()


def open_umask_run(binary, home, results):
    """Under umask 000, with a FIFO in place of config.json and the data folder left open by an older
    version: the program starts with the default settings, keeps the FIFO aside, and what it keeps
    is the owner's only."""
    app_dir = os.path.join(home, ".local", "share", "com.brantel.zelvostudio")
    studio_dir = os.path.join(home, ".local", "share", "Zelvo", "Studio")
    os.makedirs(app_dir)
    os.chmod(app_dir, 0o777)
    os.mkfifo(os.path.join(app_dir, "config.json"))
    with Program(binary, home=home, umask=0) as program:
        s = program.session
        # A start that opened the FIFO would wait for a writer and never show the page.
        wait_for_page(s)

        def a_fifo_for_settings_gives_the_defaults():
            check_equal(s.invoke("get_current_shortcut"), {"ok": "Alt+Q"}, "get_current_shortcut")
            check_equal(s.invoke("get_delay"), {"ok": 0.5}, "get_delay")
            check(stat.S_ISFIFO(os.lstat(os.path.join(app_dir, "config.json.bad")).st_mode), "the FIFO kept aside")

        def data_folders_and_stores_are_the_owners_only():
            check_equal(s.invoke("log_sfx_event", {"filename": "boom.wav", "eventType": "play_long", "itemType": None}),
                        {"ok": None}, "log_sfx_event")
            modes = {}
            for path, mode in ((app_dir, 0o700), (studio_dir, 0o700), (os.path.join(app_dir, "config.json"), 0o600),
                               (os.path.join(app_dir, "app.log"), 0o600), (os.path.join(app_dir, ".running"), 0o600),
                               (os.path.join(app_dir, "sfx_stats.json"), 0o600)):
                modes[os.path.relpath(path, home)] = (oct(stat.S_IMODE(os.stat(path).st_mode)), oct(mode))
            check_equal({k: v[0] for k, v in modes.items()}, {k: v[1] for k, v in modes.items()}, "modes")

        for test in (a_fifo_for_settings_gives_the_defaults, data_folders_and_stores_are_the_owners_only):
            results.run(test.__name__, test)


def second_run(binary, home, results):
    """The same home again: what the pages stored is still there."""
    with Program(binary, home=home) as program:
        s = program.session
        wait_for_page(s)

        def local_storage_survives_a_restart():
            check_equal(s.execute("return localStorage.getItem('zv_e2e_probe')"), "сохранено", "stored page key")

        results.run("local_storage_survives_a_restart", local_storage_survives_a_restart)


def first_run(binary, home, version, results):
    with Program(binary, home=home) as program:
        s = program.session
        wait_for_page(s)
        s.execute("localStorage.setItem('zv_e2e_probe', 'сохранено')")  # for the second run

        console_errors = program.console_errors
        def page_loads_under_its_policy():
            check_equal(s.execute("return location.href"), "zv://app/index.html", "page")
            check_equal(s.execute("return document.documentElement.lang"), "ru", "language")
            # The main page has built its rail of sections.
            wait_until(lambda: s.execute("return document.querySelectorAll('#zv-rail [data-tab]').length"),
                       30, "the rail of sections")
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
            odd = os.path.join(program.home, "a#b?c%d&e+f;g 😀 ü.png")
            with open(odd, "wb") as f:
                f.write(b"odd")
            back = s.execute_async(FETCH, s.execute("return zv.fileUrl(arguments[0])", odd))
            check_equal((back["status"], back["text"]), (200, "odd"), "a name full of URL characters")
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

        def version_is_the_build_version():
            got = s.execute_async("const done = arguments[arguments.length - 1]; zv.version().then(done, done);")
            check_equal(got, version, "version")

        def window_queries_answer():
            check_equal(s.execute_async(WINDOW_CALL, "isVisible", []), {"ok": True}, "isVisible")
            scale = s.execute_async(WINDOW_CALL, "scaleFactor", [])["ok"]
            check(scale >= 1, f"scale factor {scale}")
            expected = {"width": 1344 * scale, "height": 834 * scale}
            wait_until(lambda: s.execute_async(WINDOW_CALL, "innerSize", [])["ok"] == expected, 30, "the first size")
            size = s.execute_async(WINDOW_CALL, "innerSize", [])["ok"]
            # The page's first show sizes the window to 70 % x 80 % of the 1920 x 1042 work area
            # (the screen less its top strip), at least 1336 x 829.
            check_equal(size, {"width": 1344 * scale, "height": 834 * scale}, "inner size")
            check_equal(s.execute_async(WINDOW_CALL, "setSize", [-1, 5]),
                        {"error": "width must be a positive number"}, "bad size")
            # Above the minimum size the show set (1336 x 829 at zoom 1).
            check_equal(s.execute_async(WINDOW_CALL, "setSize", [1400, 900]), {"ok": None}, "setSize")
            wait_until(lambda: s.execute_async(WINDOW_CALL, "innerSize", [])["ok"]["width"] == 1400 * scale, 30,
                       "the new size")
            check_equal(s.execute_async(WINDOW_CALL, "setSize", [1344, 834]), {"ok": None}, "size back")

        def outside_links_open_in_the_browser():
            link = s.execute("""
                const a = document.createElement('a');
                a.href = 'https://example.com/from-link'; a.target = '_blank'; a.id = 'e2e-link';
                a.textContent = 'ссылка'; a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:2147483647';
                document.body.appendChild(a); return a;""")
            element_id = next(iter(link.values()))
            s.click(element_id)
            wait_until(lambda: "https://example.com/from-link" in program.opened(), 10, "the link at the opener")
            s.execute("location.href = 'https://example.com/navigated'")
            wait_until(lambda: "https://example.com/navigated" in program.opened(), 10, "the navigation at the opener")
            s.execute("location.href = 'about:blank'")
            s.execute("document.getElementById('e2e-link').remove()")
            check_equal(s.execute("return location.href"), "zv://app/index.html", "the page after navigations")
            check_equal(program.opened(), ["https://example.com/from-link", "https://example.com/navigated"],
                        "what was opened outside")

        def dropped_files_reach_the_page():
            path = os.path.join(program.home, "звук 1.wav")
            with open(path, "wb") as f:
                f.write(b"RIFF")
            s.execute("window.__drops = []; zv.listen('zv-drop', (e) => window.__drops.push(e.payload));")

            def drops(count):
                return wait_until(lambda: (lambda d: d if len(d) >= count else None)(
                    s.execute("return window.__drops")), 10, f"{count} drop events")

            with UserInput(program, ["file://" + urllib.request.pathname2url(path)]) as drag:
                # Dropped on the main window (at 0,0, 1336 by 829).
                drag.do("press")
                drag.do("glide 600 400")
                drops(1)
                drag.do("release")
                drops(2)
                # Carried over the window and away again.
                drag.do("move 1600 100")
                drag.do("press")
                drag.do("glide 600 400")
                drops(3)
                drag.do("glide 1700 400")
                drops(4)
                drag.do("release")
            check_equal(drops(4), [{"kind": "hover", "paths": [path]}, {"kind": "drop", "paths": [path]},
                                   {"kind": "hover", "paths": [path]}, {"kind": "cancel", "paths": []}], "zv-drop")
            check_equal(s.execute("return location.href"), "zv://app/index.html", "the page after the drop")

        # Dialogs are answered by typing, since keys are what the X server can fake: so ASCII paths.
        # The titles are ASCII too, as the window lookup reads the plain WM_NAME.
        def run_dialog(user, options, keys):
            s.execute("window.__dialog = null; zv.openDialog(arguments[0]).then("
                      "(v) => { window.__dialog = {ok: v}; }, (e) => { window.__dialog = {error: e}; });", options)
            wait_until(lambda: count_windows_named(program.xvfb.display, options["title"]), 10, "the dialog")
            for k in keys:
                user.do(k)
            try:
                return wait_until(lambda: s.execute("return window.__dialog"), 10, "the dialog's answer")
            except TimeoutError:
                if os.environ.get("ZV_E2E_SCREENSHOT"):
                    user.do("shot " + os.environ["ZV_E2E_SCREENSHOT"] + ".dialog.png")
                raise

        def typed(path):
            # "/" or "." opens the location field (other keys start a search), which needs a moment
            # before it takes more keys and may hold the selected name: so all of it is replaced.
            # "./name" is read in the folder the dialog shows.
            if not path.startswith("/"):
                path = "./" + path
            return ["type " + path[0], "pause 400", "key Control_L+a", "type " + path, "key Return"]

        def write_files(*paths):
            for path in paths:
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(b"RIFF")

        def open_dialog_answers_the_choice():
            path = os.path.join(program.home, "picked", "sound.wav")
            write_files(path)
            with UserInput(program) as user:
                user.do("move 668 414")  # over the dialog, which opens centred on the main window
                one = {"title": "Pick a sound", "filters": [{"name": "Звуки", "extensions": ["wav", "mp3"]}]}
                check_equal(run_dialog(user, one, typed(path)), {"ok": path}, "one file")
                many = {"title": "Pick several", "multiple": True}
                check_equal(run_dialog(user, many, typed(path)), {"ok": [path]}, "a list of files")
                cancelled = {"title": "Pick a folder", "directory": True}
                check_equal(run_dialog(user, cancelled, ["key Escape"]), {"ok": None}, "cancelled")
            check_equal(s.execute_async("const done = arguments[arguments.length - 1];"
                                        "zv.openDialog({multiple: 'yes'}).then(done, (e) => done({error: e}));"),
                        {"error": "multiple must be a boolean"}, "bad options")

        def dialogs_open_at_home_or_the_last_choice():
            # A name typed without its folder is taken from the folder the dialog shows, so the
            # answer tells where the dialog opened.
            home = program.home
            write_files(os.path.join(home, "first.wav"), os.path.join(home, "songs", "one.wav"),
                        os.path.join(home, "songs", "two.wav"))
            for folder in ("packs/drums", "packs/bass"):
                os.makedirs(os.path.join(home, folder))
            sounds = {"title": "Add sounds"}
            folders = {"title": "Add a folder", "directory": True}
            with UserInput(program) as user:
                user.do("move 668 414")
                check_equal(run_dialog(user, sounds, typed("first.wav")), {"ok": home + "/first.wav"},
                            "a file dialog's first opening")
                # Its Open, with nothing selected, takes the folder shown (greyed on "Recent").
                check_equal(run_dialog(user, folders, ["key Alt_L+o"]), {"ok": home}, "a folder dialog's first opening")
                check_equal(run_dialog(user, sounds, typed(home + "/songs/one.wav")), {"ok": home + "/songs/one.wav"},
                            "a file elsewhere")
                check_equal(run_dialog(user, sounds, typed("two.wav")), {"ok": home + "/songs/two.wav"},
                            "a file dialog after a choice")
                check_equal(run_dialog(user, folders, typed(home + "/packs/drums")), {"ok": home + "/packs/drums"},
                            "a folder elsewhere")
                check_equal(run_dialog(user, folders, ["key Alt_L+o"]), {"ok": home + "/packs/drums"},
                            "a folder dialog after a choice: that folder selected again")
                check_equal(run_dialog(user, folders, typed("bass")), {"ok": home + "/packs/bass"},
                            "a folder dialog after a choice: in the folder that holds it")
                check_equal(run_dialog(user, {"title": "Pick a cover"}, typed("first.wav")),
                            {"ok": home + "/first.wav"}, "another purpose")

        def tray_item_shows_the_program_menu():
            program.tray.query("item")
            icon = program.tray.query("icon")
            with open(os.path.join(icon["theme_path"], icon["name"] + ".png"), "rb") as f:
                check_equal(list(f.read(8)), PNG_SIGNATURE, "tray icon file")
            check_equal(program.tray.query("labels"), ["Открыть Zelvo Studio", "Настройки", "", "Выйти"], "tray menu")

        def tray_settings_reaches_the_main_page():
            s.execute("window.__tray = []; zv.listen('tray-settings', (e) => window.__tray.push(e));")
            program.tray.query("click Настройки")
            got = wait_until(lambda: s.execute("return window.__tray.length ? window.__tray : null"), 10,
                             "tray-settings")
            check_equal(got, [{"event": "tray-settings", "payload": None}], "events")

        def policy_is_in_force():
            # Whatever the policy's text, the page must not evaluate strings or reach other hosts.
            check(s.execute("try { eval('1'); return 'ran' } catch (e) { return e.name }") == "EvalError", "eval ran")
            got = s.execute_async("const done = arguments[arguments.length - 1];"
                                  "fetch('https://example.com/').then(() => done('fetched'), () => done('refused'));")
            check_equal(got, "refused", "fetch to another host")
            # Refused by the policy itself, not merely for want of a network.
            wait_until(lambda: any("Refused to connect to https://example.com/" in line for line in console_errors()),
                       10, "the policy's refusal")

        def closing_a_window_hides_it():
            check(close_windows_named(program.xvfb.display, "Zelvo Studio") >= 1, "no window to close")
            wait_until(lambda: s.execute_async(WINDOW_CALL, "isVisible", []) == {"ok": False}, 10, "the hidden window")
            # Still there with its page: it shows again.
            check_equal(s.execute("return location.href"), "zv://app/index.html", "the page")
            check_equal(s.execute_async(WINDOW_CALL, "show", []), {"ok": None}, "show")
            check_equal(s.execute_async(WINDOW_CALL, "isVisible", []), {"ok": True}, "visible again")

        tests = [(f.__name__, f) for f in (
            page_loads_under_its_policy,
            page_console_reaches_the_test,
            launched_by_autostart_answers_false,
            settings_command_is_stored,
            unknown_command_rejects_with_its_text,
            assets_are_served_with_their_type,
            local_files_follow_the_policy,
            events_reach_listeners,
            version_is_the_build_version,
            window_queries_answer,
            outside_links_open_in_the_browser,
            dropped_files_reach_the_page,
            open_dialog_answers_the_choice,
            dialogs_open_at_home_or_the_last_choice,
            tray_item_shows_the_program_menu,
            tray_settings_reaches_the_main_page,
            policy_is_in_force,
            closing_a_window_hides_it,
        )]
        for name, test in tests:
            results.run(name, test)
        shot = os.environ.get("ZV_E2E_SCREENSHOT")
        if shot:
            s.screenshot(shot)


if __name__ == "__main__":
    sys.exit(main())
