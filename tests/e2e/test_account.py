#!/usr/bin/env python3
"""The account in the real program under Xvfb against the fake vendor service (fake_vendor.py):
signing in with e-mail and password on the sign-in screen, the settings' profile, still signed in
after a restart without an offline toast, a service message and its confirmation, feedback from the
page "Помощь и данные", an error toast's "Сообщить", "Выйти" back to guest mode, and the browser
sign-in through the recorded opener, with the browser played by this script — with no console errors.

Usage: test_account.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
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
from fake_vendor import ACCOUNT, FakeVendor  # noqa: E402
from zv_e2e import DEADLINE_S, Program, Results, check, check_equal, program_binary, wait_until  # noqa: E402

MESSAGE = {"id": 42, "text": "Вышла новая версия: https://zelvo.studio/news", "at": "2026-12-19 10:00"}
OFFLINE = "Нет связи с сервером. Работаем оффлайн."

# Keeps every toast text the page shows from now on (and those still shown) in window.__zvToastsSeen.
RECORD_TOASTS = """
window.__zvToastsSeen = [...document.querySelectorAll('.zv-toast .zv-toast-text')].map((n) => n.textContent);
new MutationObserver((changes) => {
  for (const c of changes) for (const n of c.addedNodes) {
    const t = n.nodeType === 1 && n.querySelector?.('.zv-toast-text');
    if (t) window.__zvToastsSeen.push(t.textContent);
  }
}).observe(document.body, {childList: true, subtree: true});
"""


def app_dir(program):
    return os.path.join(program.home, ".local", "share", "com.brantel.zelvostudio")


def os_pretty_name():
    """PRETTY_NAME of this machine's os-release, as the program reads it; "Linux" without one."""
    for place in ("/etc/os-release", "/usr/lib/os-release"):
        try:
            with open(place, encoding="utf-8") as f:
                for line in f:
                    key, _, value = line.strip().partition("=")
                    if key == "PRETTY_NAME" and value.strip("\"'"):
                        return value.strip("\"'")
            return "Linux"
        except FileNotFoundError:
            continue
    return "Linux"


def project_version():
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(top, encoding="utf-8") as f:
        return re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def main():
    results = Results()
    vendor = FakeVendor()
    vendor.inbox = [MESSAGE]
    try:
        with tempfile.TemporaryDirectory(prefix="zv-e2e-home-") as home_root:
            home = os.path.join(home_root, "home")
            try:
                with Program(program_binary(), home=home, vendor=vendor) as program:
                    first_run(program, vendor, results)
                with Program(program_binary(), home=home, vendor=vendor) as program:
                    second_run(program, vendor, results)
            except Exception as e:  # the program or the driver did not start
                results.fail("start", e)
    finally:
        vendor.stop()
    return results.summary()


def first_run(program, vendor, results):
    s = program.session

    def the_sign_in_screen_signs_in_with_email_and_password():
        wait_until(lambda: s.execute("return !!document.querySelector('#zv-auth:not([hidden]) .zv-auth-card')"),
                   DEADLINE_S, "the sign-in screen")
        s.execute(RECORD_TOASTS)
        s.execute("const c = document.querySelector('.zv-auth-card');"
                  "c.querySelector('input[name=email]').value = arguments[0];"
                  "c.querySelector('input[name=password]').value = arguments[1];"
                  "c.querySelector('.zv-auth-submit').click();", ACCOUNT["email"], ACCOUNT["password"])
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), DEADLINE_S, "the screen closed")
        check_equal(s.execute("return document.body.classList.contains('zv-guest')"), False, "guest mode")
        wait_until(lambda: s.execute("return document.querySelector('#zv-account .zv-account-name')?.textContent") == "Nick",
                   DEADLINE_S, "the nickname in the top bar")
        [login] = vendor.requests_to("/api_login.php")
        check_equal([k for k, _ in login.form], ["email", "password", "hwid", "pc_info"], "sign-in fields")
        check_equal(login.headers.get("user-agent"), "ZelvoApp/1.0", "user agent")
        check(login.field("pc_info").startswith("Linux "), f"pc_info {login.field('pc_info')!r}")

    def the_token_is_kept_owner_only_and_no_secret_reaches_the_log():
        config_path = os.path.join(app_dir(program), "config.json")
        with open(config_path, encoding="utf-8") as f:
            config = json.load(f)
        check_equal((config.get("user_email"), config.get("auth_token"), config.get("nickname")),
                    (ACCOUNT["email"], ACCOUNT["token"], ACCOUNT["nickname"]), "the stored account")
        check_equal(stat.S_IMODE(os.stat(config_path).st_mode), 0o600, "config.json mode")
        with open(os.path.join(app_dir(program), "app.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        for secret in (ACCOUNT["password"], ACCOUNT["token"]):
            check(secret not in log, f"{secret!r} in app.log")

    def the_settings_profile_shows_the_nickname():
        s.execute("document.getElementById('settingsBtn').click()")
        wait_until(lambda: s.execute("return document.querySelector('.zvs-profile-name')?.textContent") == "Nick",
                   DEADLINE_S, "the profile")
        check_equal(s.execute("return document.querySelector('.zvs-profile-sub').textContent"), ACCOUNT["email"], "e-mail")
        check_equal(s.execute("return document.getElementById('zvsOpenAccount').hidden"), False, "Открыть аккаунт")
        s.execute("window.zvSettings.close()")

    for test in (the_sign_in_screen_signs_in_with_email_and_password,
                 the_token_is_kept_owner_only_and_no_secret_reaches_the_log,
                 the_settings_profile_shows_the_nickname):
        results.run(test.__name__, test)


def second_run(program, vendor, results):
    s = program.session
    listed_before = len([r for r in vendor.requests_to("/api_studio_inbox.php") if (r.json or {}).get("action") == "list"])

    def still_signed_in_after_a_restart_without_an_offline_toast():
        wait_until(lambda: s.execute("return document.readyState === 'complete' && !!window.zvSettings"), DEADLINE_S,
                   "the main page")
        # Installed within a toast's life of the start (an error toast stays 8 s), so one shown
        # by the start is caught either way.
        s.execute(RECORD_TOASTS)
        wait_until(lambda: s.execute("return document.querySelector('#zv-account .zv-account-name')?.textContent") == "Nick",
                   DEADLINE_S, "the nickname")
        check_equal(s.execute("return document.body.classList.contains('zv-guest')"), False, "guest mode")
        check_equal(s.execute("return document.getElementById('zv-auth')?.hidden ?? true"), True, "no sign-in screen")
        # The inbox is asked when the window shows and again 15 s after the start, long after the
        # start installed the effects (1 s after it).
        wait_until(lambda: len([r for r in vendor.requests_to("/api_studio_inbox.php")
                                if (r.json or {}).get("action") == "list"]) >= listed_before + 2,
                   DEADLINE_S, "the inbox asked 15 s after the start")
        seen = s.execute("return window.__zvToastsSeen")
        check(OFFLINE not in seen, f"toasts shown: {seen}")

    def a_service_message_shows_and_its_confirmation_marks_it_read():
        wait_until(lambda: s.execute("return document.querySelector('.zv-inbox .zv-inbox-text')?.textContent"),
                   DEADLINE_S, "the message card")
        check_equal(s.execute("return document.querySelector('.zv-inbox .zv-inbox-text').textContent"), MESSAGE["text"],
                    "message text")
        check_equal(s.execute("return document.querySelector('.zv-inbox-head b').textContent"), "Администратор Zelvo", "head")
        s.execute("document.querySelector('.zv-inbox .zv-btn-primary').click()")
        read = wait_until(lambda: [r.json for r in vendor.requests_to("/api_studio_inbox.php")
                                   if (r.json or {}).get("action") == "read"], DEADLINE_S, "inbox_read")
        check_equal(read, [{"action": "read", "ids": [42], "token": ACCOUNT["token"]}], "the read request")
        for r in vendor.requests_to("/api_studio_inbox.php"):
            check("user-agent" not in r.headers, "the inbox sends no user agent")

    def feedback_reaches_the_service_with_its_signature_line():
        s.execute("window.zvSettings.open('more')")
        wait_until(lambda: s.execute("return document.getElementById('zvsTitle')?.textContent") == "Помощь и данные",
                   DEADLINE_S, "the page")
        s.execute("document.querySelector('.zvs-fb-kinds [data-kind=\"bug\"]').click()")
        wait_until(lambda: ACCOUNT["email"] in s.execute("return document.querySelector('.zvs-fb-attached').textContent"),
                   DEADLINE_S, "what goes with the message")
        s.execute("document.getElementById('zvsFeedbackText').value = 'Звук не играет\\nпосле обновления';"
                  "document.getElementById('zvsFeedbackSend').click()")
        wait_until(lambda: s.execute("return document.querySelector('.zvs-fb-status')?.textContent")
                   == "Спасибо! Сообщение отправлено", DEADLINE_S, "the thanks")
        [sent] = vendor.requests_to("/api_main_feedback.php")
        body = sent.json
        check_equal(list(body), ["topic", "message", "email", "token", "kind", "version", "os", "context", "screenshot"], "keys")
        signature = f"— Studio {project_version()} · {os_pretty_name()} · Sound FX, настройки"
        check_equal(body["message"], "Звук не играет\nпосле обновления\n\n" + signature, "the message with its signature")
        check_equal((body["topic"], body["email"], body["token"], body["kind"], body["screenshot"]),
                    ("Ошибка: Звук не играет", ACCOUNT["email"], ACCOUNT["token"], "bug", ""), "the other fields")
        s.execute("window.zvSettings.close()")

    def an_error_toast_offers_to_report_it():
        s.execute("window.showToast('error', 'Проверка отчёта')")
        action = wait_until(lambda: s.execute(
            "const t = [...document.querySelectorAll('.zv-toast')].find((n) => n.textContent.includes('Проверка отчёта'));"
            "return t?.querySelector('.zv-toast-action')?.textContent;"), DEADLINE_S, "the toast")
        check_equal(action, "Сообщить", "the toast's action")
        s.execute("[...document.querySelectorAll('.zv-toast')].find((n) => n.textContent.includes('Проверка отчёта'))"
                  ".querySelector('.zv-toast-action').click()")
        wait_until(lambda: "«Проверка отчёта»" in (s.execute(
            "return document.querySelector('#zvSettings:not([hidden]) .zvs-fb-form:not([hidden]) .zvs-fb-attached')"
            "?.textContent") or ""), DEADLINE_S, "the form with the error")
        s.execute("window.zvSettings.close()")

    def signing_out_returns_to_guest_mode():
        s.execute("window.zvSettings.open('general')")
        wait_until(lambda: s.execute("return document.querySelector('.zvs-profile-name')?.textContent") == "Nick",
                   DEADLINE_S, "the profile")
        s.execute("document.getElementById('zvsSignOut').click()")
        wait_until(lambda: s.execute("return !!document.querySelector('.zvs-confirm .zvs-btn-danger')"), DEADLINE_S,
                   "the question")
        s.execute("document.querySelector('.zvs-confirm .zvs-btn-danger').click()")
        wait_until(lambda: s.execute("return document.body.classList.contains('zv-guest')"), DEADLINE_S, "guest mode")
        check_equal(s.execute("return document.querySelector('.zvs-profile-name').textContent"), "Гость", "profile")
        with open(os.path.join(app_dir(program), "config.json"), encoding="utf-8") as f:
            config = json.load(f)
        check_equal((config.get("user_email"), config.get("auth_token"), config.get("nickname")), (None, None, None),
                    "the account cleared")
        s.execute("window.zvSettings.close()")

    def the_browser_sign_in_ends_with_done_ok():
        opened_before = len(program.opened())
        s.execute("document.getElementById('zv-account').click()")
        wait_until(lambda: s.execute("return !!document.querySelector('#zv-auth:not([hidden]) .zv-auth-browser')"),
                   DEADLINE_S, "the sign-in screen")
        s.execute("document.querySelector('.zv-auth-browser').click()")
        url = wait_until(lambda: program.opened()[opened_before:], DEADLINE_S, "the browser opened")[0]
        check(url.startswith(vendor.base_url + "/studio_connect.php?port="), f"opened {url!r}")
        # The browser: the connect page sends it to the program's listener, which sends it to "done".
        browser = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with browser.open(url, timeout=DEADLINE_S) as reply:
            check_equal(reply.geturl(), vendor.base_url + "/studio_connect.php?done=ok", "where the browser ends")
        check_equal((vendor.done, vendor.proven), (["ok"], [True]), "the end and the proof key")
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), DEADLINE_S, "the screen closed")
        check_equal(s.execute("return document.body.classList.contains('zv-guest')"), False, "signed in again")
        wait_until(lambda: s.execute("return document.querySelector('#zv-account .zv-account-name')?.textContent") == "Nick",
                   DEADLINE_S, "the nickname")

    def no_console_errors():
        check_equal(program.console_errors(), [], "console errors of the page")

    for test in (still_signed_in_after_a_restart_without_an_offline_toast,
                 a_service_message_shows_and_its_confirmation_marks_it_read,
                 feedback_reaches_the_service_with_its_signature_line,
                 an_error_toast_offers_to_report_it,
                 signing_out_returns_to_guest_mode,
                 the_browser_sign_in_ends_with_done_ok,
                 no_console_errors):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(main())
