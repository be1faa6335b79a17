#!/usr/bin/env python3
"""The loopback media server that link-download tests stream from: byte ranges as players and
downloaders ask for them, HEAD, refusals, and the watch page yt-dlp reads."""

import json
import os
import re
import sys
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from media_server import MediaServer, generate_clip, generate_sheets, generate_storyboard, parse_range  # noqa: E402


class MediaServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        generate_clip(cls.dir.name, "clip.mp4", seconds=2, width=320, height=180)
        with open(os.path.join(cls.dir.name, "data.json"), "wb") as f:
            f.write(bytes(range(256)) * 4)
        cls.server = MediaServer(cls.dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.dir.cleanup()

    def get(self, path, range_header=None, method="GET"):
        request = urllib.request.Request(self.server.base + path, method=method)
        if range_header:
            request.add_header("Range", range_header)
        try:
            with urllib.request.urlopen(request, timeout=10) as r:
                return r.status, dict(r.headers), r.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def test_ranges(self):
        data = bytes(range(256)) * 4
        cases = [
            (None, 200, data, None),
            ("bytes=0-9", 206, data[:10], "bytes 0-9/1024"),
            ("bytes=1000-", 206, data[1000:], "bytes 1000-1023/1024"),
            ("bytes=-24", 206, data[-24:], "bytes 1000-1023/1024"),
            ("bytes=1020-5000", 206, data[1020:], "bytes 1020-1023/1024"),
            ("bytes=1024-", 416, b"", None),
            ("bytes=5-2", 416, b"", None),
            ("bytes=0-1,4-5", 200, data, None),  # several ranges: the whole file
        ]
        for header, status, body, content_range in cases:
            with self.subTest(header=header):
                got_status, headers, got = self.get("/media/data.json", header)
                self.assertEqual(got_status, status)
                self.assertEqual(got, body)
                if content_range:
                    self.assertEqual(headers["Content-Range"], content_range)
                if status != 416:
                    self.assertEqual(headers["Accept-Ranges"], "bytes")
        self.assertEqual(parse_range("bytes=-0", 10), "bad")
        status, headers, body = self.get("/media/data.json", method="HEAD")
        self.assertEqual((status, headers["Content-Length"], body), (200, "1024", b""))

    def test_refusals(self):
        for path in ("/media/nothing.mp4", "/media/../media_server.py", "/other/data.json", "/watch/data.json"):
            with self.subTest(path=path):
                self.assertEqual(self.get(path)[0], 404)

    def test_expired_links_and_bare_files(self):
        for code in (403, 410):
            status, headers, body = self.get(f"/media/data.json?status={code}&body=refused", "bytes=0-9")
            self.assertEqual((status, body, headers["Content-Type"]), (code, b"refused", "text/plain"))
        status, headers, body = self.get("/media/data.json?no_type=1", "bytes=0-9")
        self.assertEqual((status, body, headers["Content-Range"]), (206, bytes(range(10)), "bytes 0-9/1024"))
        self.assertNotIn("Content-Type", headers)

    def test_watch_page_describes_the_clip(self):
        status, headers, body = self.get("/watch/clip.mp4")
        self.assertEqual(status, 200)
        found = re.search(rb'<script type="application/ld\+json">(.*?)</script>', body, re.S)
        video = json.loads(found.group(1))
        self.assertEqual(video["@type"], "VideoObject")
        self.assertEqual(video["duration"], "PT2S")
        self.assertEqual((video["width"], video["height"]), (320, 180))
        self.assertEqual(video["contentUrl"], self.server.media_url("clip.mpd"))
        self.assertEqual(video["thumbnailUrl"], self.server.media_url("clip.jpg"))
        status, headers, manifest = self.get("/media/clip.mpd")
        self.assertIn(b'codecs="avc1.', manifest)
        self.assertIn(b'codecs="mp4a.40.2"', manifest)
        status, headers, clip = self.get("/media/clip.mp4", "bytes=4-7")
        self.assertEqual((status, clip), (206, b"ftyp"))


class StoryboardSheetsTest(unittest.TestCase):
    """Sheets as a site's storyboard serves them, and the refusals and slowness tests ask for."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        generate_clip(cls.dir.name, "clip.mp4", seconds=4, width=320, height=180, dash=False)
        cls.clip_sheets = generate_storyboard(cls.dir.name, "clip.mp4", fps=1, cols=2, rows=1)
        cls.pattern_sheets = generate_sheets(cls.dir.name, "sheet", 3)
        cls.log = os.path.join(cls.dir.name, "requests.jsonl")
        cls.server = MediaServer(cls.dir.name, log=cls.log)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.dir.cleanup()

    def size_of(self, name):
        out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "json",
                              os.path.join(self.dir.name, name)], check=True, capture_output=True, text=True).stdout
        stream = json.loads(out)["streams"][0]
        return stream["codec_name"], stream["width"], stream["height"]

    def test_sheets_are_jpeg_grids(self):
        self.assertEqual(self.clip_sheets, ["clip-sb-M0.jpg", "clip-sb-M1.jpg"])  # 4 frames, 2 a sheet
        self.assertEqual(self.size_of("clip-sb-M0.jpg"), ("mjpeg", 160, 45))
        self.assertEqual(self.pattern_sheets, ["sheet-M0.jpg", "sheet-M1.jpg", "sheet-M2.jpg"])
        self.assertEqual(self.size_of("sheet-M2.jpg")[:2], ("mjpeg", 240))

    def test_status_delay_and_log(self):
        url = self.server.media_url("sheet-M0.jpg")
        with urllib.request.urlopen(url, timeout=10) as r:
            self.assertEqual(r.read()[:2], b"\xff\xd8")
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(url + "?status=403", timeout=10)
        self.assertEqual(refused.exception.code, 403)
        started = time.monotonic()
        with urllib.request.urlopen(url + "?delay_ms=300", timeout=10) as r:
            self.assertEqual(r.status, 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.3)
        with open(self.log, encoding="utf-8") as f:
            logged = [json.loads(line) for line in f]
        self.assertEqual([(r["path"], r["query"]) for r in logged[-3:]],
                         [("/media/sheet-M0.jpg", ""), ("/media/sheet-M0.jpg", "status=403"),
                          ("/media/sheet-M0.jpg", "delay_ms=300")])


if __name__ == "__main__":
    unittest.main()
