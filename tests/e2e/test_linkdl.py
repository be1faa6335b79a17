#!/usr/bin/env python3
"""The link downloader's store in the real program under Xvfb, called from its page: the state of a
fresh home (the default folder "…/Zelvo Studio/Скачанное", tools not ready, no jobs), a relative
folder refused with "bad_path", an absolute one with spaces around it set trimmed and kept in
linkdl.json, and clearing the history.

Usage: test_linkdl.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
"""

import json
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, check, check_equal, run_with_program, wait_until  # noqa: E402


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

    for test in (fresh_state, relative_folder_is_refused, folder_is_trimmed_and_saved, clearing_the_history_answers_null):
        results.run(test.__name__, test)


if __name__ == "__main__":
    sys.exit(run_with_program(run_tests, offline=True))
