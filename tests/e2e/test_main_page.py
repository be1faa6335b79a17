#!/usr/bin/env python3
"""The main page in the real program under Xvfb: the first start's sign-in screen, guest mode, the
rail of sections, the published libraries and the web font from the asset table, and the language
switch to English and back — with no console errors.

Usage: test_main_page.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
ZV_E2E_SHOTS=<folder> saves signin-ru.png, main-ru.png and main-en.png there.
"""

import os
import signal
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, check_equal, run_with_program, wait_until  # noqa: E402


def descendants(pid):
    """Every process below `pid` (web processes may run inside a sandbox helper)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        for child, parent in parents.items():
            if parent == p:
                found.append(child)
                todo.append(child)
    return found


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def main():
    # Offline: the sign-in screen's network message is one of the things shown here.
    return run_with_program(run, offline=True)


def run(program, results):
    s = program.session
    shots = os.environ.get("ZV_E2E_SHOTS")

    def shot(name):
        s.settled_screenshot(shots, name)

    def rail_label(tab):
        return s.execute("const b = document.querySelector(`#zv-rail [data-tab='${arguments[0]}'] .zv-rail-label`);"
                         "return b ? b.textContent : null;", tab)

    def first_start_shows_the_sign_in_screen():
        wait_until(lambda: s.execute("return !!document.querySelector('#zv-auth:not([hidden]) .zv-auth-card')"),
                   DEADLINE_S, "the sign-in screen")
        check_equal(s.execute("return document.querySelector('.zv-auth-title').textContent"), "Вход в Zelvo", "title")
        shot("signin-ru.png")

    def signing_in_offline_says_so():
        s.execute("const c = document.querySelector('.zv-auth-card');"
                  "c.querySelector('input[name=email]').value = 'me@mail.ru';"
                  "c.querySelector('input[name=password]').value = 'secret1';"
                  "c.querySelector('.zv-auth-submit').click();")
        text = wait_until(lambda: s.execute("const e = document.querySelector('.zv-auth-error');"
                                            "return e.hidden ? null : e.textContent"), DEADLINE_S, "the error line")
        check_equal(text, "Нет связи с сервером. Проверьте интернет и попробуйте снова.", "offline sign-in")

    def guest_mode_opens_the_main_page():
        s.execute("document.querySelector('.zv-auth-guest').click()")
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), DEADLINE_S, "the screen closed")
        check_equal(s.execute("return document.body.classList.contains('zv-guest')"), True, "guest mode")
        check_equal(s.execute("return [...document.querySelectorAll('#zv-rail .active')].map((b) => b.dataset.tab)"),
                    ["sfx"], "active section")
        check_equal(rail_label("fonts"), "Шрифты", "a rail label")
        check_equal(s.execute("return document.documentElement.lang"), "ru", "language")

    def libraries_and_font_come_from_the_asset_table():
        got = wait_until(lambda: s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "document.fonts.load('16px Manrope', 'Шрифт').then((f) => done({"
            "  font: f.length > 0 && document.fonts.check('16px Manrope', 'Шрифт')}), () => done(null));"),
            DEADLINE_S, "the web font")
        check_equal(got, {"font": True}, "the web font")
        # The main page loads no published library itself; the table still serves them.
        for library in ("/vendor/wavesurfer.min.js", "/vendor/wavesurfer-regions.min.js", "/vendor/lottie_light.min.js"):
            status = s.execute_async("const done = arguments[arguments.length - 1];"
                                     "fetch(arguments[0]).then((r) => done(r.status), () => done(0));", library)
            check_equal(status, 200, library)

    def opening_a_section_shows_its_panel():
        s.execute("document.querySelector(`#zv-rail [data-tab='fonts']`).click()")
        wait_until(lambda: s.execute("return document.querySelector('.zv-panel.open')?.dataset.panel === 'fonts'"),
                   DEADLINE_S, "the fonts panel")
        s.execute("document.querySelector(`#zv-rail [data-tab='sfx']`).click()")
        wait_until(lambda: s.execute("return !document.querySelector('.zv-panel.open')"), DEADLINE_S, "the sound view")
        shot("main-ru.png")

    def english_and_back():
        s.execute("document.querySelector(`.zv-lang-btn[data-lang='en']`).click()")
        wait_until(lambda: rail_label("fonts") == "Fonts", DEADLINE_S, "English labels")
        check_equal(s.execute("return document.documentElement.lang"), "en", "language")
        check_equal(s.execute("return localStorage.getItem('app_lang')"), "en", "stored language")
        check_equal(s.execute("return document.querySelector('.zvl-title').textContent"), "Sounds",
                    "the section text")
        shot("main-en.png")
        s.execute("document.querySelector(`.zv-lang-btn[data-lang='ru']`).click()")
        wait_until(lambda: rail_label("fonts") == "Шрифты", DEADLINE_S, "Russian labels again")
        check_equal(s.execute("return document.querySelector('.zvl-title').textContent"), "Звуки",
                    "the section text in Russian")

    def no_console_errors():
        check_equal(program.console_errors(), [], "console errors of the page")

    def hostile_messages_get_their_own_errors():
        got = s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "const nest = (n) => { let v = 'x'; for (let i = 0; i < n; i++) v = [v]; return v; };"
            "const error = (p) => p.then((v) => ({ok: v}), (e) => ({error: e}));"
            "const raw = (m) => error(window.webkit.messageHandlers.zv.postMessage(m).then("
            "  (t) => t, (e) => { throw zv.errorValue(e); }));"
            "(async () => done({"
            "  deep: await error(zv.invoke('sfx_drop_scan', {paths: nest(30000)})),"
            "  rawDeep: await raw({cmd: 'sfx_drop_scan', args: {paths: nest(126)}}),"
            "  surrogate: await error(zv.invoke('sfx_drop_scan', {paths: ['\\udc00']})),"
            "  after: await error(zv.version()),"
            "}))();")
        check_equal(got["deep"], {"error": "bad message: nested too deep (more than 127 levels)"}, "a deep call")
        check_equal(got["rawDeep"], {"error": "bad message: nested too deep (more than 127 levels)"},
                    "a deep message posted past the page library")
        check_equal(got["surrogate"], {"error": "bad message: invalid text (a lone surrogate or bytes that are not UTF-8)"},
                    "a lone surrogate")
        check_equal("ok" in got["after"], True, "the page still answers")

    def a_dead_web_process_reloads_the_page():
        # The driver ends its session with the page's process, so the reloaded page is seen by what
        # its start sequence does: with the flag cleared, it turns start at login on again.
        autostart = os.path.join(program.home, ".config", "autostart", "com.brantel.zelvostudio.desktop")
        wait_until(lambda: os.path.exists(autostart), DEADLINE_S, "start at login turned on by the first start")
        got = s.invoke("set_ui_flag", {"key": "autostart_auto", "value": False})
        check_equal("ok" in got, True, f"set_ui_flag {got!r}")
        os.remove(autostart)
        pid = program.process_id()
        killed = [p for p in descendants(pid) if process_name(p).startswith("WebKitWebProc")]
        check_equal(len(killed) > 0, True, "the program has web processes")
        for p in killed:
            os.kill(p, signal.SIGKILL)
        wait_until(lambda: os.path.exists(autostart), DEADLINE_S, "the page's start sequence run again")
        check_equal(program.ended(pid), False, "the program lives on")
        with open(os.path.join(program.app_dir, "app.log"), encoding="utf-8") as f:
            log = f.read()
        check_equal("window: веб-процесс окна main завершился (сбой), страница загружается заново" in log, True,
                    "the log line")

    for test in (first_start_shows_the_sign_in_screen, signing_in_offline_says_so, guest_mode_opens_the_main_page,
                 libraries_and_font_come_from_the_asset_table, opening_a_section_shows_its_panel, english_and_back,
                 no_console_errors, hostile_messages_get_their_own_errors, a_dead_web_process_reloads_the_page):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(main())
