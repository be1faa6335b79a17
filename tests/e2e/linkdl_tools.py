"""The link downloader's tools for the end-to-end tests: a loopback server standing in for the two
projects' release locations, which the program installs yt-dlp and deno from
(ZV_YTDLP_RELEASE_URL / ZV_DENO_RELEASE_URL, set by `use`).

    releases = ReleaseServer(wrapper_text); releases.use(); ...; releases.stop()

The served yt-dlp is `wrapper_text` (a shell script, padded past the installer's size floor) in
the release's ZIP beside an _internal/ folder; deno is a file above 1,000,000 bytes.
"""

import hashlib
import http.server
import io
import os
import threading
import zipfile


def tool_zip(entries):
    """A stored ZIP of (name, bytes, mode) entries."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = mode << 16
            z.writestr(info, data)
    return out.getvalue()


def fake_ytdlp_wrapper(scenario_file):
    """A yt-dlp that is tests/support/fake_ytdlp.py answering from `scenario_file`."""
    fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "fake_ytdlp.py")
    return f"#!/bin/sh\nZV_FAKE_YTDLP='{scenario_file}' exec python3 '{os.path.abspath(fake)}' \"$@\"\n"


class ReleaseServer:
    """The two projects' release locations on 127.0.0.1: the padded yt-dlp with _internal/ and a
    deno above 1,000,000 bytes, with their digest files; while `wrong_digest` is set the yt-dlp
    digest served is wrong."""

    def __init__(self, wrapper, wrong_digest=False):
        wrapper = wrapper + ("# " + "x" * 78 + "\n") * 2000
        self.ytdlp = tool_zip([("yt-dlp_linux", wrapper.encode(), 0o100755), ("_internal/", b"", 0o40755),
                               ("_internal/lib.so", b"runtime", 0o100644)])
        self.deno = tool_zip([("deno", b"d" * 1200000, 0o100755)])
        self.wrong_digest = wrong_digest
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = server.file(self.path)
                if body is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def file(self, path):
        ytdlp_sum = "0" * 64 if self.wrong_digest else hashlib.sha256(self.ytdlp).hexdigest()
        return {
            "/yt/SHA2-256SUMS": f"{ytdlp_sum}  yt-dlp_linux.zip\n".encode(),
            "/yt/yt-dlp_linux.zip": self.ytdlp,
            "/deno/deno-x86_64-unknown-linux-gnu.zip": self.deno,
            "/deno/deno-x86_64-unknown-linux-gnu.zip.sha256sum": hashlib.sha256(self.deno).hexdigest().encode(),
        }.get(path)

    def use(self):
        """Points the programs started from here on at this server."""
        os.environ["ZV_YTDLP_RELEASE_URL"] = self.base + "/yt/"
        os.environ["ZV_DENO_RELEASE_URL"] = self.base + "/deno/"

    def stop(self):
        self.httpd.shutdown()
