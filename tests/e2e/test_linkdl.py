#!/usr/bin/env python3
"""The link downloader's store in the real program under Xvfb, called from its page: the state of a
fresh home (the default folder "…/Zelvo Studio/Скачанное", tools not ready, no jobs), a relative
folder refused with "bad_path", an absolute one with spaces around it set trimmed and kept in
linkdl.json, clearing the history, and installing the download tools from a loopback release
server (ZV_YTDLP_RELEASE_URL / ZV_DENO_RELEASE_URL): refused with "no_tools" while the served
digest is wrong, then installed with rising "linkdl-tools" events. The installed yt-dlp is a wrapper
around Debian's yt-dlp, which then probes a generated 20 s H.264/AAC clip on the loopback media
server of tests/support: eleven keys in order, its length, one H.264 quality, AAC sound, the
thumbnail, an owner-only probe cache, and a second probe answered from that cache. Then downloads
through the same yt-dlp and the helper bundle's own mux helper (linkmux.py on ffmpeg): the clip
whole, a 5–10 s cut that lands as "<title> 0-05–0-10.mp4" and measures about 5 s, and a VP9
clip that arrives as H.264.

Usage: test_linkdl.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from linkdl_tools import ReleaseServer  # noqa: E402
from media_server import MediaServer, generate_clip  # noqa: E402
from zv_e2e import DEADLINE_S, check, check_equal, run_with_program, wait_until  # noqa: E402


VERSION = "2026.01.01-e2e"


# Debian's yt-dlp predates --js-runtimes (the program's first argument pair) and --progress-delta
# (a download's): the served wrapper drops both with their values.
WRAPPER = (f'#!/bin/sh\nif [ "$1" = --version ]; then echo {VERSION}; exit 0; fi\n'
           'if [ "$1" = --js-runtimes ]; then shift 2; fi\n'
           'skip=0\nfor a do\n  shift\n  if [ $skip = 1 ]; then skip=0; continue; fi\n'
           '  if [ "$a" = --progress-delta ]; then skip=1; continue; fi\n  set -- "$@" "$a"\ndone\n'
           'exec yt-dlp "$@"\n')


RELEASES = ReleaseServer(WRAPPER, wrong_digest=True)
MEDIA_DIR = tempfile.mkdtemp(prefix="zv-e2e-media-")
generate_clip(MEDIA_DIR, "clip.mp4", seconds=20, title="Клип для проверки")
generate_clip(MEDIA_DIR, "vp9.mp4", seconds=6, title="Клип VP9", codec="vp9")
MEDIA = MediaServer(MEDIA_DIR)
RELEASES.use()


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

    def media_facts(path):
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name:format=duration",
                              "-of", "json", path], stdout=subprocess.PIPE, check=True).stdout
        info = json.loads(out)
        return [st["codec_name"] for st in info["streams"]], float(info["format"]["duration"])

    def download(link, opts):
        probe = s.invoke("linkdl_probe", {"url": link})
        check("ok" in probe, f"linkdl_probe answered {probe!r}")
        started = s.invoke("linkdl_start", {"key": probe["ok"]["key"], "opts": opts})
        check("ok" in started, f"linkdl_start answered {started!r}")
        job_id = started["ok"]["id"]

        def finished():
            for item in s.invoke("linkdl_state")["ok"]["items"]:
                if item["id"] == job_id and item["state"] in ("done", "error", "canceled"):
                    return item
            return None
        wait_until(lambda: finished() is not None, DEADLINE_S, "the download")
        item = finished()
        check_equal((item["state"], item["err"], item["why"]), ("done", "", ""), "the job's end")
        check(os.path.isfile(item["path"]), f"the file {item['path']!r}")
        folder = s.invoke("linkdl_state")["ok"]["dir"]
        check_equal(os.path.dirname(item["path"]), folder, "the file lies in the download folder")
        check(not any(n.startswith(".linkdl-") for n in os.listdir(folder)), "no job folder is left")
        return item

    def whole_clip_downloads():
        item = download(MEDIA.watch_url("clip.mp4"), {})
        check_equal(os.path.basename(item["path"]), "Клип для проверки.mp4", "the file name")
        codecs, seconds = media_facts(item["path"])
        check_equal(sorted(codecs), ["aac", "h264"], "codecs")
        check(abs(seconds - 20) < 0.6, f"length {seconds}")

    def cut_lands_under_its_range():
        item = download(MEDIA.watch_url("clip.mp4"), {"from": 5, "to": 10})
        check_equal(os.path.basename(item["path"]), "Клип для проверки 0-05\u20130-10.mp4",
                    "the cut's name")
        codecs, seconds = media_facts(item["path"])
        check_equal(sorted(codecs), ["aac", "h264"], "codecs of the cut")
        check(abs(seconds - 5) < 0.6, f"length of the cut {seconds}")

    def vp9_arrives_as_h264():
        item = download(MEDIA.watch_url("vp9.mp4"), {})
        codecs, seconds = media_facts(item["path"])
        check_equal(sorted(codecs), ["aac", "h264"], "codecs after the conversion")
        check(abs(seconds - 6) < 0.6, f"length {seconds}")

    for test in (fresh_state, relative_folder_is_refused, folder_is_trimmed_and_saved, clearing_the_history_answers_null,
                 tools_refused_on_a_wrong_digest, tools_installed_from_the_release_server, probe_of_a_generated_clip,
                 probe_of_a_missing_page, whole_clip_downloads, cut_lands_under_its_range, vp9_arrives_as_h264):
        results.run(test.__name__, test)


if __name__ == "__main__":
    try:
        sys.exit(run_with_program(run_tests, offline=True))
    finally:
        MEDIA.stop()
        shutil.rmtree(MEDIA_DIR, ignore_errors=True)
