#!/usr/bin/env python3
"""A stand-in for the AI helper service `vidazodi serve`: one JSON object a line on standard input
and output, answers matched by `id`, progress lines {"ev": "progress", "done", "total"}.

Its answers come from the files under the roots it is given: a search finds the sound files whose
names share a word with the query, an index run walks the files with a short sleep per file and
honours pause, resume and cancel while it runs. Test commands script the rest: "echo" answers
the request's own `reply` object, "hold" keeps its answer back until a "release" has been answered
(answers out of order), "silent" is never answered, "noisy" prints lines that are not answers
first (garbage, invalid UTF-8, odd ids), "progress" sends a progress line carrying its own id
before the answer, "die" ends the process at once. ZV_FAKE_HELPER_SILENT names commands (comma
separated) that are never answered either.

At start it writes fake_helper_start.json into ZS_DATA (arguments, environment, nice value, process
id) and appends every line it reads to fake_helper_requests.log there, byte for byte.
Standard library only.
"""

import json
import os
import sys
import threading
import time

SOUND_EXTS = (".wav", ".mp3", ".ogg", ".m4a", ".flac")
DATA = os.environ.get("ZS_DATA", ".")
INDEX_SLEEP = float(os.environ.get("ZV_FAKE_HELPER_SLEEP", "0.05"))
SILENT = set(filter(None, os.environ.get("ZV_FAKE_HELPER_SILENT", "").split(",")))

out_lock = threading.Lock()
state_lock = threading.Condition()
analysed = set()  # paths analysed by index runs of this process
paused = False
cancelled = False
held = []  # answers kept back by "hold"


def send(obj):
    with out_lock:
        sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
        sys.stdout.flush()


def send_raw(data):
    with out_lock:
        sys.stdout.buffer.write(data)
        sys.stdout.flush()


def walk(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith(SOUND_EXTS):
                found.append(os.path.join(folder, name))
    return found


def words(text):
    base = os.path.splitext(os.path.basename(text))[0].lower()
    for sep in "_-.,":
        base = base.replace(sep, " ")
    return set(w for w in base.split() if w)


def roots_of(req):
    roots = req.get("roots") or []
    return [r for r in roots if isinstance(r, str)]


def all_files(req):
    files = []
    for root in roots_of(req):
        files.extend(walk(root))
    return files


def load(req):
    music = req["cmd"] == "music_load"
    items = []
    roots = []
    for root in roots_of(req):
        files = walk(root)
        for path in files:
            if music:
                items.append([path, 1.0, ["calm"], ["ambient"], 120, 0.5, ["piano"]])
            else:
                items.append([path, 1.0, 0.0, -20.0, "fx", 0.5])
        roots.append([root, len(files), sum(1 for f in files if f in analysed)])
    return {"ok": True, "items": items, "roots": roots}


def index_run(req):
    global cancelled
    files = req.get("only") or all_files(req)
    total = len(files)
    for done, path in enumerate(files, 1):
        with state_lock:
            while paused and not cancelled:
                state_lock.wait(0.05)
            if cancelled:
                send({"id": req["id"], "ok": False, "error": "cancelled"})
                return
        time.sleep(INDEX_SLEEP)
        with state_lock:
            analysed.add(path)
        send({"ev": "progress", "done": done, "total": total})
    send({"id": req["id"], "ok": True, "done": total})


def search(req, music):
    query = words(req.get("text", ""))
    items = []
    for path in all_known_files(music):
        shared = len(query & words(path))
        if shared:
            items.append([path, float(shared)])
    items.sort(key=lambda it: -it[1])
    return {"ok": True, "items": items[: req.get("limit", 100)]}


def similar(req, music):
    target = req.get("path", "")
    mine = words(target)
    items = []
    for path in all_known_files(music):
        if path == target:
            continue
        shared = len(mine & words(path))
        if shared:
            items.append([path, float(shared)])
    items.sort(key=lambda it: -it[1])
    return {"ok": True, "items": items[: req.get("limit", 100)]}


known = {False: [], True: []}  # files of the last load, sounds and music


def all_known_files(music):
    return known[music]


def handle(req):
    global paused, cancelled
    cmd = req.get("cmd")
    rid = req.get("id")
    if cmd in SILENT:
        return
    if cmd in ("load", "music_load"):
        answer = load(req)
        known[cmd == "music_load"] = [it[0] for it in answer["items"]]
    elif cmd in ("index", "music_index"):
        with state_lock:
            cancelled = False
        threading.Thread(target=index_run, args=(req,), daemon=True).start()
        return
    elif cmd in ("pause", "resume"):
        with state_lock:
            paused = cmd == "pause"
            state_lock.notify_all()
        answer = {"ok": True}
    elif cmd == "cancel":
        with state_lock:
            cancelled = True
            state_lock.notify_all()
        answer = {"ok": True}
    elif cmd == "forget":
        with state_lock:
            analysed.discard(req.get("path"))
        answer = {"ok": True}
    elif cmd in ("search", "music_search"):
        answer = search(req, cmd == "music_search")
    elif cmd in ("similar", "music_similar"):
        answer = similar(req, cmd == "music_similar")
    elif cmd == "names":
        answer = {"ok": True, "items": {p: [["name " + os.path.basename(p), 0.9]] for p in req.get("paths", [])}}
    elif cmd == "echo":
        answer = dict(req.get("reply", {"ok": True}))
    elif cmd == "hold":
        held.append({"id": rid, "ok": True, "cmd": "hold"})
        return
    elif cmd == "release":
        send({"id": rid, "ok": True, "cmd": "release"})
        while held:
            send(held.pop(0))
        return
    elif cmd == "silent":
        return
    elif cmd == "noisy":
        send_raw(b"this is not json\n")
        send_raw(b'{"id": %d, "ok": true, "bad": "\xff\xfe"}\n' % rid)
        send_raw(b"[1, 2, 3]\n")
        send({"id": -1, "ok": True})
        send({"id": 2.5, "ok": True})
        send({"id": 999999, "ok": True})
        send({"ok": True, "no": "id"})
        answer = {"ok": True, "cmd": "noisy"}
    elif cmd == "progress":
        send({"ev": "progress", "id": rid, "done": 5, "total": 10})
        time.sleep(0.2)
        answer = {"ok": True, "cmd": "progress"}
    elif cmd == "die":
        os._exit(3)
    else:
        answer = {"ok": False, "error": "unknown cmd"}
    answer["id"] = rid
    send(answer)


def main():
    with open(os.path.join(DATA, "fake_helper_start.json"), "w", encoding="utf-8") as f:
        json.dump({"argv": sys.argv[1:], "env": dict(os.environ), "nice": os.nice(0), "pid": os.getpid()}, f)
    log = open(os.path.join(DATA, "fake_helper_requests.log"), "ab")
    for raw in sys.stdin.buffer:
        log.write(raw)
        log.flush()
        try:
            req = json.loads(raw.decode("utf-8"))
        except ValueError:
            continue
        if isinstance(req, dict):
            handle(req)


if __name__ == "__main__":
    main()
