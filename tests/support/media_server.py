#!/usr/bin/env python3
"""A loopback media server for the link downloader's tests (Python standard library and ffmpeg).

It serves the files of one folder on 127.0.0.1 with byte ranges, as a video site's media host
does, and for each clip a watch page that describes it the way sites do for search engines (a
schema.org VideoObject in JSON-LD), which yt-dlp's generic extractor reads:

    /media/<name>   the file, with HEAD, "Accept-Ranges: bytes", 206 for "Range: bytes=a-b",
                    "a-" and "-n", 416 for a range that cannot be served
    /watch/<name>   the page of clip <name>: title, length, size and poster (from <name>.meta.json),
                    its content the clip's DASH manifest when it has one, else the file itself

Clips are made with ffmpeg (generate_clip): H.264 picture with AAC sound in an MP4 whose index
comes first, and a JPEG poster. Storyboard sheets (JPEG grids of small frames, as video sites
serve them for seeking) come from a clip (generate_storyboard) or from a test pattern
(generate_sheets).

Query options of /media/ stand in for a media host's refusals, slowness and omissions:
    ?status=403     answers that status with an empty body instead of the file
    &body=refused   ...with that text as its body (text/plain) instead
    ?delay_ms=200   waits that long before answering
    ?no_type=1      serves the file without a Content-Type header

As a module:
    server = MediaServer(folder); generate_clip(folder, "clip.mp4", seconds=20)
    server.base, server.requests (method, path, Range header), server.stop()
From a shell (tests in other languages): media_server.py FOLDER [--clip NAME SECONDS]...
[--storyboard CLIP]... [--sheets STEM COUNT]... [--log FILE] prints the base URL on a line of its
own and serves until its standard input closes; --log appends each request to FILE as a JSON
line {"method", "path", "query", "range", "headers"} (the headers as [name, value] pairs in
arrival order).
"""

import http.server
import json
import os
import subprocess
import sys
import threading
import time
import urllib.parse

TYPES = {".mpd": "application/dash+xml", ".m4s": "video/iso.segment", ".mp4": "video/mp4", ".m4a": "audio/mp4", ".webm": "video/webm", ".mp3": "audio/mpeg",
         ".jpg": "image/jpeg", ".png": "image/png", ".webp": "image/webp", ".json": "application/json"}


def generate_clip(folder, name, seconds=20, width=640, height=360, fps=30, title=None, dash=True, codec="h264"):
    """Makes <name> (H.264/AAC MP4; `codec` "vp9" gives VP9 picture instead), its poster <stem>.jpg and <name>.meta.json in `folder`; with
    `dash`, also a DASH manifest <stem>.mpd over segments of the same streams, which the watch
    page then names, so a probe sees each stream's codec, size and rate."""
    path = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-v", "error", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=size={width}x{height}:rate={fps}:duration={seconds}",
                    "-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=44100:duration={seconds}",
                    *(["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "500k"] if codec == "vp9"
                      else ["-c:v", "libx264", "-preset", "ultrafast"]),
                    "-pix_fmt", "yuv420p", "-g", str(fps),
                    "-c:a", "aac", "-b:a", "96k", "-shortest", "-movflags", "+faststart", path],
                   check=True, stdin=subprocess.DEVNULL)
    stem = os.path.splitext(name)[0]
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "1", "-i", path, "-frames:v", "1",
                    os.path.join(folder, stem + ".jpg")], check=True, stdin=subprocess.DEVNULL)
    meta = {"title": title or f"Clip {stem}", "seconds": seconds, "width": width, "height": height,
            "poster": stem + ".jpg"}
    if dash:
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", path, "-c", "copy", "-f", "dash", "-seg_duration", "4",
                        "-use_template", "1", "-use_timeline", "0",
                        "-init_seg_name", f"{stem}-init-$RepresentationID$.m4s",
                        "-media_seg_name", f"{stem}-$RepresentationID$-$Number%05d$.m4s",
                        os.path.join(folder, stem + ".mpd")], check=True, stdin=subprocess.DEVNULL)
        meta["manifest"] = stem + ".mpd"
    with open(path + ".meta.json", "w", encoding="utf-8") as f:
        json.dump(meta, f, ensure_ascii=False)
    return path


def generate_storyboard(folder, clip, fps=0.5, width=80, height=45, cols=3, rows=2):
    """Storyboard sheets of the clip <clip> in `folder`: one frame every 1/`fps` seconds, scaled to
    `width` x `height`, `cols` x `rows` to a JPEG sheet <stem>-sb-M0.jpg, <stem>-sb-M1.jpg...
    (the last one filled up with black). Returns the sheet names in order."""
    stem = os.path.splitext(clip)[0]
    pattern = os.path.join(folder, stem + "-sb-M%d.jpg")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(folder, clip),
                    "-vf", f"fps={fps},scale={width}:{height},tile={cols}x{rows}",
                    "-start_number", "0", "-q:v", "5", pattern], check=True, stdin=subprocess.DEVNULL)
    return _numbered(folder, stem + "-sb-M")


def generate_sheets(folder, stem, count, width=80, height=45, cols=3, rows=2):
    """`count` storyboard sheets <stem>-M0.jpg... of a moving test pattern, `cols` x `rows` tiles
    of `width` x `height` each. Returns the sheet names in order."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size={width}x{height}:rate=5",
                    "-vf", f"tile={cols}x{rows}", "-frames:v", str(count), "-start_number", "0", "-q:v", "5",
                    os.path.join(folder, stem + "-M%d.jpg")], check=True, stdin=subprocess.DEVNULL)
    return _numbered(folder, stem + "-M")


def _numbered(folder, prefix):
    names = []
    while os.path.isfile(os.path.join(folder, f"{prefix}{len(names)}.jpg")):
        names.append(f"{prefix}{len(names)}.jpg")
    return names


def parse_range(header, size):
    """(start, end) inclusive for one "bytes=" range, "bad" when it cannot be served, None when
    there is no usable range header (the whole file)."""
    if not header or not header.startswith("bytes=") or "," in header:
        return None
    first, _, last = header[len("bytes="):].strip().partition("-")
    try:
        if first == "":
            n = int(last)
            if n <= 0:
                return "bad"
            return (max(0, size - n), size - 1) if size else "bad"
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return "bad"
    return start, min(end, size - 1)


class MediaServer:
    def __init__(self, folder, log=None):
        self.folder = os.path.abspath(folder)
        self.requests = []
        self.log = log  # a file that gets each request as a JSON line
        self._lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_HEAD(self):
                server._answer(self, head=True)

            def do_GET(self):
                server._answer(self, head=False)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def watch_url(self, name):
        return f"{self.base}/watch/{urllib.parse.quote(name)}"

    def media_url(self, name):
        return f"{self.base}/media/{urllib.parse.quote(name)}"

    def _file(self, name):
        """The path of a plain file name inside the folder, or None."""
        if not name or "/" in name or name in (".", ".."):
            return None
        path = os.path.join(self.folder, name)
        return path if os.path.isfile(path) else None

    def _page(self, name):
        path = self._file(name)
        meta_path = self._file(name + ".meta.json")
        if not path or not meta_path:
            return None
        with open(meta_path, encoding="utf-8") as f:
            meta = json.load(f)
        manifest = meta.get("manifest") if meta.get("manifest") and self._file(meta["manifest"]) else None
        video = {
            "@context": "https://schema.org", "@type": "VideoObject", "name": meta["title"],
            "description": meta["title"], "contentUrl": self.media_url(manifest or name),
            "encodingFormat": "application/dash+xml" if manifest else TYPES.get(os.path.splitext(name)[1], "video/mp4"),
            "duration": f"PT{meta['seconds']}S", "width": meta["width"], "height": meta["height"],
            "contentSize": str(os.path.getsize(path)), "uploadDate": "2026-01-01",
            "author": {"@type": "Person", "name": "Test Channel"},
        }
        if meta.get("poster") and self._file(meta["poster"]):
            video["thumbnailUrl"] = self.media_url(meta["poster"])
        script = json.dumps(video, ensure_ascii=False).replace("</", "<\\/")
        return (f'<!DOCTYPE html><html><head><meta charset="utf-8"><title>{meta["title"]}</title>'
                f'<script type="application/ld+json">{script}</script></head>'
                f'<body><h1>{meta["title"]}</h1></body></html>').encode("utf-8")

    def _answer(self, handler, head):
        parsed = urllib.parse.urlsplit(handler.path)
        path = urllib.parse.unquote(parsed.path)
        with self._lock:
            self.requests.append((handler.command, path, handler.headers.get("Range")))
            if self.log:
                with open(self.log, "a", encoding="utf-8") as f:
                    f.write(json.dumps({"method": handler.command, "path": path, "query": parsed.query,
                                        "range": handler.headers.get("Range"),
                                        "headers": [[k, v] for k, v in handler.headers.items()]},
                                       ensure_ascii=False) + "\n")
        kind, _, name = path.lstrip("/").partition("/")
        options = urllib.parse.parse_qs(parsed.query) if kind == "media" else {}
        if options.get("delay_ms"):
            time.sleep(int(options["delay_ms"][0]) / 1000)
        if options.get("status") and options.get("body"):
            body = options["body"][0].encode("utf-8")
            handler.send_response(int(options["status"][0]))
            handler.send_header("Content-Type", "text/plain")
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            if not head:
                handler.wfile.write(body)
            return
        if options.get("status"):
            return self._status(handler, int(options["status"][0]))
        if kind == "watch":
            body = self._page(name)
            if body is None:
                return self._status(handler, 404)
            handler.send_response(200)
            handler.send_header("Content-Type", "text/html; charset=utf-8")
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            if not head:
                handler.wfile.write(body)
            return
        file = self._file(name) if kind == "media" else None
        if file is None:
            return self._status(handler, 404)
        size = os.path.getsize(file)
        span = parse_range(handler.headers.get("Range"), size)
        if span == "bad":
            handler.send_response(416)
            handler.send_header("Content-Range", f"bytes */{size}")
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return
        start, end = span if span else (0, size - 1)
        handler.send_response(206 if span else 200)
        if not options.get("no_type"):
            handler.send_header("Content-Type", TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))
        handler.send_header("Accept-Ranges", "bytes")
        handler.send_header("Content-Length", str(max(0, end - start + 1)))
        if span:
            handler.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        handler.end_headers()
        if head:
            return
        with open(file, "rb") as f:
            f.seek(start)
            left = end - start + 1
            try:
                while left > 0:
                    chunk = f.read(min(65536, left))
                    if not chunk:
                        break
                    handler.wfile.write(chunk)
                    left -= len(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass

    @staticmethod
    def _status(handler, status):
        handler.send_response(status)
        handler.send_header("Content-Length", "0")
        handler.end_headers()


def main(argv):
    folder = argv[0]
    os.makedirs(folder, exist_ok=True)
    log = None
    i = 1
    while i < len(argv):
        if argv[i] == "--clip":
            generate_clip(folder, argv[i + 1], seconds=float(argv[i + 2]))
            i += 3
        elif argv[i] == "--storyboard":
            generate_storyboard(folder, argv[i + 1])
            i += 2
        elif argv[i] == "--sheets":
            generate_sheets(folder, argv[i + 1], int(argv[i + 2]))
            i += 3
        elif argv[i] == "--log":
            log = argv[i + 1]
            i += 2
        else:
            raise SystemExit(f"unknown argument {argv[i]}")
    server = MediaServer(folder, log=log)
    print(server.base, flush=True)
    sys.stdin.read()
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
