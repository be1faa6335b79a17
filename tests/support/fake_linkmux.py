#!/usr/bin/env python3
"""A stand-in for the link downloader's mux helper (linkmux.py), standard library only.

Each run appends {"args": [...], "headers_mode": octal or null} to the file named by
ZV_FAKE_LINKMUX_LOG (the mode of the --headers file while it runs). ZV_FAKE_LINKMUX picks what it
does: "ok" (default) writes the output (the first argument) and answers "P 0.5", "OK <output>";
"ok_exit1" the same but exits 1; "missing" answers OK for a file it never wrote; "p15" prints
"P 1.5" and then waits a second before finishing as "ok"; "silent" prints nothing and sleeps
30 s; "disk" prints ffmpeg's no-space text on standard error and exits 1; "crash" dies of a signal;
"err403" answers "ERR HTTP error 403 Forbidden".
"""
import json
import os
import signal
import sys
import time


def main(argv):
    mode = os.environ.get("ZV_FAKE_LINKMUX", "ok")
    headers_mode = None
    if "--headers" in argv:
        path = argv[argv.index("--headers") + 1]
        try:
            headers_mode = oct(os.stat(path).st_mode & 0o777)
        except OSError:
            headers_mode = "missing"
    log = os.environ.get("ZV_FAKE_LINKMUX_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"args": argv, "headers_mode": headers_mode}, ensure_ascii=False) + "\n")
    out = argv[0]
    if mode == "silent":
        time.sleep(30)
        return 0
    if mode == "disk":
        sys.stderr.write("[out#0/mp4] Error writing trailer: No space left on device\n")
        return 1
    if mode == "crash":
        os.kill(os.getpid(), signal.SIGKILL)
    if mode == "err403":
        print("ERR HTTP error 403 Forbidden", flush=True)
        return 1
    if mode == "p15":
        print("P 1.5", flush=True)
        time.sleep(1)
    print("P 0.5", flush=True)
    if mode != "missing":
        with open(out, "wb") as f:
            f.write(b"muxed " + " ".join(argv[1:]).encode())
    print("OK " + out, flush=True)
    return 1 if mode == "ok_exit1" else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
