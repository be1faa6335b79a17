#!/usr/bin/env python3
"""Our mux helper services/footage/linkmux.py on Debian's ffmpeg: joining picture and sound,
converting VP9 to H.264, the sound alone to M4A, cuts of local files and of links (with request
headers) served by the loopback media server, its line protocol, and the inputs it refuses."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from media_server import MediaServer, generate_clip  # noqa: E402

LINKMUX = os.path.join(HERE, "..", "..", "services", "footage", "linkmux.py")


def run(*args):
    out = subprocess.run([sys.executable, LINKMUX, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return out.returncode, out.stdout.decode().splitlines(), out.stderr.decode()


def facts(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                          "-of", "json", path], stdout=subprocess.PIPE, check=True).stdout
    info = json.loads(out)
    return sorted(s["codec_name"] for s in info["streams"]), float(info["format"]["duration"])


class LinkmuxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="zv-linkmux-")
        d = cls.dir
        generate_clip(d, "clip.mp4", seconds=8, dash=False)
        generate_clip(d, "vp9.mp4", seconds=4, dash=False, codec="vp9")
        for args in (["-i", "clip.mp4", "-map", "0:v", "-c", "copy", "video.mp4"],
                     ["-i", "clip.mp4", "-map", "0:a", "-c", "copy", "sound.m4a"],
                     ["-i", "clip.mp4", "-map", "0:a", "-c:a", "libopus", "sound.webm"]):
            subprocess.run(["ffmpeg", "-v", "error", "-y", *args], cwd=d, check=True, stdin=subprocess.DEVNULL)
        cls.server = MediaServer(d)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_joins_picture_and_sound(self):
        code, lines, _ = run(self.path("joined.mp4"), self.path("video.mp4"), self.path("sound.webm"))
        self.assertEqual(code, 0)
        self.assertEqual(lines[-1], "OK " + self.path("joined.mp4"))
        self.assertTrue(all(l.startswith(("P ", "OK ")) for l in lines), lines)
        fractions = [float(l[2:]) for l in lines if l.startswith("P ")]
        self.assertEqual(fractions, sorted(fractions))
        codecs, seconds = facts(self.path("joined.mp4"))
        self.assertEqual(codecs, ["aac", "h264"], "Opus sound becomes AAC")
        self.assertAlmostEqual(seconds, 8, delta=0.3)

    def test_a_file_fit_for_the_editor_is_answered_as_it_is(self):
        code, lines, _ = run(self.path("same.mp4"), self.path("clip.mp4"))
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines[-1], "OK " + self.path("clip.mp4"))
        self.assertFalse(os.path.exists(self.path("same.mp4")))

    def test_converts_vp9_for_the_editor(self):
        code, lines, _ = run(self.path("converted.mp4"), self.path("vp9.mp4"), "--h264")
        self.assertEqual(code, 0, lines)
        self.assertEqual(facts(self.path("converted.mp4"))[0], ["aac", "h264"])

    def test_sound_alone(self):
        code, lines, _ = run(self.path("alone.m4a"), self.path("clip.mp4"), "--audio")
        self.assertEqual(code, 0, lines)
        self.assertEqual(facts(self.path("alone.m4a"))[0], ["aac"])

    def test_cuts_a_local_file_and_a_link_with_headers(self):
        code, lines, _ = run(self.path("cut.mp4"), self.path("clip.mp4"), "--from", "2.000", "--to", "5.000")
        self.assertEqual(code, 0, lines)
        self.assertAlmostEqual(facts(self.path("cut.mp4"))[1], 3, delta=0.3)

        headers = self.path("headers.json")
        with open(headers, "w", encoding="utf-8") as f:
            json.dump({"Referer": "https://site.example/", "X-Bad": "a\r\nInjected: 1"}, f)
        code, lines, err = run(self.path("linkcut.mp4"), self.server.media_url("video.mp4"),
                               self.server.media_url("sound.m4a"), "--from", "1.000", "--to", "3.500",
                               "--headers", headers)
        self.assertEqual(code, 0, (lines, err))
        codecs, seconds = facts(self.path("linkcut.mp4"))
        self.assertEqual(codecs, ["aac", "h264"])
        self.assertAlmostEqual(seconds, 2.5, delta=0.3)

    def test_failures_answer_err(self):
        code, lines, _ = run(self.path("x.mp4"), self.path("missing.mp4"))
        self.assertNotEqual(code, 0)
        self.assertTrue(lines[-1].startswith("ERR "), lines)
        # Only http(s) links are read from the network; other protocols are refused.
        for source in ("concat:a|b", "ftp://host/file", "file:///etc/passwd"):
            code, lines, _ = run(self.path("y.mp4"), source)
            self.assertNotEqual(code, 0)
            self.assertTrue(lines[-1].startswith("ERR "), (source, lines))
        code, lines, _ = run(self.path("z.mp4"))
        self.assertEqual(code, 2)
        self.assertTrue(lines[-1].startswith("ERR "))

    def test_an_output_name_beginning_with_a_dash_is_a_file(self):
        os.makedirs(self.path("sub"), exist_ok=True)
        cwd = os.getcwd()
        os.chdir(self.path("sub"))
        try:
            code, lines, _ = run("-y.mp4", self.path("vp9.mp4"))
        finally:
            os.chdir(cwd)
        self.assertEqual(code, 0, lines)
        self.assertTrue(os.path.isfile(self.path("sub/-y.mp4")))


if __name__ == "__main__":
    unittest.main()
