#!/usr/bin/env python3
"""A stand-in yt-dlp for the link downloader's tests (Python standard library only).

It answers "-J" the way yt-dlp does: one line of JSON on standard output, or yt-dlp's own error
text on standard error with exit status 1. What it answers for each link comes from a scenario
file named by ZV_FAKE_YTDLP (JSON):

    {
      "calls": "/path/calls.jsonl",        # each run appends {"args": [...]} here
      "links": {
        "https://site.example/v": {
          "description": "/path/fixture.json",   # or an inline object; printed compactly
          "error": "bot",                        # one of ERRORS below, or any "ERROR: ..." text
          "unlock": "chromium",                  # the error holds until this browser is given
          "sleep_s": 0.5,                        # waits before answering
          "browsers": {"chrome": {"error": "network"}}   # what changes with that browser's cookies
        }
      },
      "default": {...},                           # the entry for links not listed
      "replace": {"http://media.invalid": "http://127.0.0.1:PORT"}   # text swapped in descriptions
    }

"replace" lets a fixture name a loopback server whose port is known only at run time (the media
server's sheets and clips, for example tests/data/linkdl/storyboard_site.json).

A download ("--load-info-json FILE -f IDS -P FOLDER") writes one file "<format_id>.<ext>" per
id into the folder, each a copy of "download": {"sources": {id: path}} or a few bytes of its
own, with yt-dlp's "[download] Destination:" and "ZVP" progress lines. "download" may also hold
"fail": [error per download run, null for none], "hold_s" (seconds to wait before the files),
and "grandchild_pid": a file where the pid of a child it leaves running (a sleep) is written.

"--version" prints VERSION. The link is the argument after "--" (yt-dlp's own convention, which
the program always follows); "--cookies-from-browser NAME" names the browser.
"""

import json
import os
import sys
import time

VERSION = "2026.01.01-fake"

# What real sites answer, as yt-dlp prints it.
ERRORS = {
    "bot": "ERROR: [youtube] aqz-KE-bpKQ: Sign in to confirm you\u2019re not a bot. Use --cookies-from-browser or "
           "--cookies for the authentication. See  https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp"
           "  for how to manually pass cookies",
    "age": "ERROR: [youtube] aqz-KE-bpKQ: Sign in to confirm your age. This video may be inappropriate for some users.",
    "login": "ERROR: [instagram] C1x2y3z4: Requested content is not available, rate-limit reached or login required. "
             "Use --cookies, --cookies-from-browser, --username and --password, or --netrc (instagram) to provide "
             "account credentials",
    "403": "ERROR: unable to download video data: HTTP Error 403: Forbidden",
    "404": "ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: 'Not Found'>)",
    "network": "ERROR: [generic] Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name "
               "resolution> (caused by TransportError('<urlopen error [Errno -3] Temporary failure in name resolution>'))",
}


def main(argv):
    if "--version" in argv:
        print(VERSION)
        return 0
    with open(os.environ["ZV_FAKE_YTDLP"], encoding="utf-8") as f:
        scenario = json.load(f)
    if scenario.get("calls"):
        with open(scenario["calls"], "a", encoding="utf-8") as f:
            f.write(json.dumps({"args": argv}, ensure_ascii=False) + "\n")

    if "--load-info-json" in argv:
        return download(argv, scenario)

    link = argv[argv.index("--") + 1] if "--" in argv and argv.index("--") + 1 < len(argv) else ""
    browser = None
    if "--cookies-from-browser" in argv:
        browser = argv[argv.index("--cookies-from-browser") + 1]
    entry = scenario.get("links", {}).get(link, scenario.get("default"))
    if entry is None:
        print(ERRORS["404"], file=sys.stderr)
        return 1
    if browser and browser in entry.get("browsers", {}):
        entry = {**entry, **entry["browsers"][browser]}
    if entry.get("sleep_s"):
        time.sleep(entry["sleep_s"])
    error = entry.get("error")
    if error and not (entry.get("unlock") and browser == entry["unlock"]):
        print("WARNING: [generic] Falling back on generic information extractor", file=sys.stderr)
        print(ERRORS.get(error, error), file=sys.stderr)
        return 1
    description = entry.get("description", {})
    if isinstance(description, str):
        with open(description, encoding="utf-8") as f:
            description = json.load(f)
    text = json.dumps(description, ensure_ascii=False, separators=(",", ":"))
    for old, new in scenario.get("replace", {}).items():
        text = text.replace(old, new)
    sys.stdout.write(text + "\n")
    return 0


def download(argv, scenario):
    plan = scenario.get("download", {})
    runs = 0
    if scenario.get("calls"):
        with open(scenario["calls"], encoding="utf-8") as f:
            runs = sum(1 for line in f if "--load-info-json" in line) - 1
    fails = plan.get("fail", [])
    if runs < len(fails) and fails[runs]:
        print(ERRORS.get(fails[runs], fails[runs]), file=sys.stderr)
        return 1
    if plan.get("grandchild_pid"):
        import subprocess
        child = subprocess.Popen(["sleep", "60"])
        with open(plan["grandchild_pid"], "w", encoding="utf-8") as f:
            f.write(str(child.pid))
    if plan.get("hold_s"):
        print("[download] holding", flush=True)
        time.sleep(plan["hold_s"])
    with open(argv[argv.index("--load-info-json") + 1], encoding="utf-8") as f:
        info = json.load(f)
    folder = argv[argv.index("-P") + 1]
    formats = {f.get("format_id"): f for f in info.get("formats", [])}
    for fid in argv[argv.index("-f") + 1].split(","):
        fmt = formats.get(fid)
        if fmt is None:
            print("ERROR: [info] Requested format is not available", file=sys.stderr)
            return 1
        target = os.path.join(folder, "%s.%s" % (fid, fmt.get("ext", "mp4")))
        print("[download] Destination: " + target, flush=True)
        source = plan.get("sources", {}).get(fid)
        if source:
            with open(source, "rb") as src, open(target, "wb") as dst:
                dst.write(src.read())
        else:
            with open(target, "wb") as dst:
                dst.write(("fake media " + fid).encode())
        size = os.path.getsize(target)
        print("ZVP %d %d NA 1000000" % (size, size), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
