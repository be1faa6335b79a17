#!/usr/bin/env python3
"""A probed link played in the real program's web view before anything is downloaded: a probe
cache whose one format is a generated H.264/AAC clip on the loopback media server of
tests/support, linkdl_preview's answer (the proxy URL on 127.0.0.1 with its token), and a <video>
of the page playing from it (its currentTime advances, with the page's own content policy and
WebKitGTK's GStreamer player), the player's range requests reaching the media server through the
proxy; a wrong token is refused with 404.

Usage: test_linkdl_preview.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
"""

import json
import os
import re
import shutil
import sys
import tempfile
import urllib.error
import urllib.request

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from media_server import MediaServer, generate_clip  # noqa: E402
from zv_e2e import DEADLINE_S, check, check_equal, run_with_program, wait_until  # noqa: E402

MEDIA_DIR = tempfile.mkdtemp(prefix="zv-e2e-preview-")
generate_clip(MEDIA_DIR, "clip.mp4", seconds=10, title="Клип для просмотра", dash=False)
MEDIA = MediaServer(MEDIA_DIR)
KEY = "0f1e2d3c4b5a6978"


def write_probe_cache(home):
    """The description a probe of the clip's page leaves in the probe cache (fresh, owner-only)."""
    folder = os.path.join(home, ".local", "share", "Zelvo", "Studio", "linkdl", "cache")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    description = {
        "id": "clip", "title": "Клип для просмотра", "duration": 10,
        "original_url": MEDIA.watch_url("clip.mp4"), "webpage_url": MEDIA.watch_url("clip.mp4"),
        "formats": [
            {"format_id": "18", "url": MEDIA.media_url("clip.mp4"), "ext": "mp4", "protocol": "http",
             "vcodec": "avc1.64001e", "acodec": "mp4a.40.2", "width": 640, "height": 360, "tbr": 600,
             "http_headers": {"Referer": MEDIA.watch_url("clip.mp4"), "Accept": "*/*"}},
        ],
    }
    path = os.path.join(folder, KEY + ".json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(description, f, ensure_ascii=False)
    os.chmod(path, 0o600)


def run_tests(program, results):
    s = program.session
    wait_until(lambda: s.execute("return document.readyState === 'complete' && !!window.zv"), DEADLINE_S, "the page")
    write_probe_cache(program.home)
    state = {}

    def preview_answers_the_proxy_url():
        keys = s.execute_async(
            "const done = arguments[arguments.length - 1];"
            "zv.invoke('linkdl_preview', {key: arguments[0]}).then("
            "  (v) => done({keys: Object.keys(v), value: v}), (e) => done({error: String(e)}));", KEY)
        check("value" in keys, f"linkdl_preview answered {keys!r}")
        check_equal(keys["keys"], ["url", "w", "h", "audio"], "keys of the answer")
        value = keys["value"]
        check_equal((value["w"], value["h"], value["audio"]), (640, 360, True), "the chosen format")
        match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)/p/([0-9a-f]{32})/" + KEY, value["url"])
        check(match is not None, f"the proxy URL {value['url']!r}")
        state["url"], state["port"], state["token"] = value["url"], match.group(1), match.group(2)
        again = s.invoke("linkdl_preview", {"key": KEY})
        check_equal(again.get("ok", {}).get("url"), value["url"], "a second preview answers the same URL")

    def video_plays_through_the_proxy():
        before = sum(1 for r in MEDIA.requests if r[1] == "/media/clip.mp4")
        s.execute(
            "const v = document.createElement('video');"
            "v.id = 'zv-preview-check'; v.muted = true; v.src = arguments[0];"
            "window.__previewError = null;"
            "v.addEventListener('error', () => { window.__previewError = v.error ? v.error.code : -1; });"
            "document.body.appendChild(v); v.play().catch((e) => { window.__previewError = String(e); });",
            state["url"])
        wait_until(lambda: s.execute("return window.__previewError !== null || "
                                     "document.getElementById('zv-preview-check').currentTime > 1.0"),
                   DEADLINE_S, "the video's playback")
        check_equal(s.execute("return window.__previewError"), None, "no media error")
        first = s.execute("return document.getElementById('zv-preview-check').currentTime")
        wait_until(lambda: s.execute("return document.getElementById('zv-preview-check').currentTime") > first + 0.5,
                   DEADLINE_S, "currentTime advancing")
        fetched = [r for r in MEDIA.requests if r[1] == "/media/clip.mp4"][before:]
        check(len(fetched) >= 1, f"the player's requests reached the media server: {fetched!r}")
        check(all(r[0] == "GET" for r in fetched), f"upstream requests are GETs: {fetched!r}")
        s.execute("const v = document.getElementById('zv-preview-check'); v.pause(); v.remove();")

    def another_token_is_refused():
        wrong = state["url"].replace(state["token"], "0" * 32)
        try:
            with urllib.request.urlopen(wrong, timeout=10) as r:
                status = r.status
        except urllib.error.HTTPError as e:
            status = e.code
        check_equal(status, 404, "a wrong token")

    for test in (preview_answers_the_proxy_url, video_plays_through_the_proxy, another_token_is_refused):
        results.run(test.__name__, test)


if __name__ == "__main__":
    try:
        sys.exit(run_with_program(run_tests, offline=True))
    finally:
        MEDIA.stop()
        shutil.rmtree(MEDIA_DIR, ignore_errors=True)
