#!/usr/bin/env python3
"""The main page in the real program under Xvfb: the first start's sign-in screen, guest mode, the
rail of sections, the published libraries and the web font from the asset table, and the language
switch to English and back — with no console errors.

Usage: test_main_page.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
ZV_E2E_SHOTS=<folder> saves signin-ru.png, main-ru.png and main-en.png there.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, check_equal, run_with_program, wait_until  # noqa: E402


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

    for test in (first_start_shows_the_sign_in_screen, signing_in_offline_says_so, guest_mode_opens_the_main_page,
                 libraries_and_font_come_from_the_asset_table, opening_a_section_shows_its_panel, english_and_back,
                 no_console_errors):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(main())
