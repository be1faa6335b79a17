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
      "default": {...}                            # the entry for links not listed
    }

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
    sys.stdout.write(json.dumps(description, ensure_ascii=False, separators=(",", ":")) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
