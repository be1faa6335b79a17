#!/usr/bin/env python3
"""The ways the real program ends besides the tray's "Выйти": Ctrl+Q in the main window, closing the
main window where no tray host shows the icon (no session bus), and SIGTERM or SIGINT from the
system. Each is the quit sequence: the process ends and its run marker `.running` is gone.

Usage: test_quit.py [BUILD_DIR]. Needs what test_startup.py needs, and xdotool. Each test starts a
program of its own. Prints one line per test and 'N passed, N failed' last.
"""

import os
import signal
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import (DEADLINE_S, Desk, Program, Results, check, close_windows_named,  # noqa: E402
                    program_binary, wait_until)


def started(program):
    """Waits for the main page and the window its start shows; the process id."""
    s = program.session
    wait_until(lambda: s.execute("return document.readyState === 'complete' && !!window.zv"), DEADLINE_S,
               "the main page")
    wait_until(lambda: Desk(program.environment).program_window("main"), DEADLINE_S, "the main window")
    return program.process_id()


def check_quit(program, pid, ask, what):
    """ask() until the process has ended (again after 5 s: synthetic input can be lost on a busy
    machine, and a second request while the quit runs changes nothing), then checks the marker."""
    deadline = time.monotonic() + DEADLINE_S
    while not program.ended(pid):
        check(time.monotonic() < deadline, f"the program still runs after {what}")
        ask()
        try:
            wait_until(lambda: program.ended(pid), 5, "the end")
        except TimeoutError:
            pass
    check(not os.path.exists(os.path.join(program.app_dir, ".running")), f".running left behind after {what}")


def ctrl_q_quits():
    with Program(program_binary()) as program:
        pid = started(program)
        desk = Desk(program.environment)

        def press():
            main = desk.program_window("main")
            if main:
                desk.xdo("windowfocus", "--sync", main["id"])
            desk.xdo("key", "--clearmodifiers", "ctrl+q")

        check_quit(program, pid, press, "Ctrl+Q")


def closing_the_window_quits_without_a_session_bus():
    with Program(program_binary(), session_bus=False) as program:
        pid = started(program)
        check_quit(program, pid, lambda: close_windows_named(program.xvfb.display, "Zelvo Studio"),
                   "closing the window")


def system_signal_quits(number):
    def test():
        with Program(program_binary()) as program:
            pid = started(program)

            def send():
                try:
                    os.kill(pid, number)
                except ProcessLookupError:
                    pass  # ended since the last look

            check_quit(program, pid, send, signal.Signals(number).name)
    return test


def main():
    results = Results()
    for name, test in (
            ("ctrl_q_quits", ctrl_q_quits),
            ("closing_the_window_quits_without_a_session_bus", closing_the_window_quits_without_a_session_bus),
            ("sigterm_quits", system_signal_quits(signal.SIGTERM)),
            ("sigint_quits", system_signal_quits(signal.SIGINT)),
    ):
        results.run(name, test)
    return results.summary()


if __name__ == "__main__":
    sys.exit(main())
