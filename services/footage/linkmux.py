#!/usr/bin/python3
"""Zelvo Studio's mux helper for link downloads, on the system's ffmpeg (standard library only).

    linkmux.py OUTPUT INPUT... [--audio] [--h264] [--from S --to E] [--headers FILE]

Inputs are local files (the formats yt-dlp fetched, picture first) or http(s) links of a direct
cut. The output is an MP4 with H.264 picture and AAC sound that the editor reads: picture already
in H.264 is copied unless --h264 asks for the conversion (or a cut needs frame-exact ends), sound
already in AAC is copied, anything else is encoded; a single MP4 that is already H.264 and AAC
needs no work and is answered as it is. --audio writes the sound alone (M4A).
--from/--to take the part between two times in seconds. --headers names a JSON object of request
headers for the links.

It answers on standard output, one line each: "P <fraction>" while it works, "OK <path>" for the
file it made, "ERR <text>" for a failure. ffmpeg's own error output goes on to standard error.
"""
import json
import os
import subprocess
import sys
import threading

FFMPEG = os.environ.get("ZV_FFMPEG", "ffmpeg")
FFPROBE = os.environ.get("ZV_FFPROBE", "ffprobe")


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Usage(Exception):
    pass


def parse(argv):
    opts = {"inputs": [], "audio": False, "h264": False, "from": None, "to": None, "headers": None}
    positional = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a == "--audio":
            opts["audio"] = True
        elif a == "--h264":
            opts["h264"] = True
        elif a in ("--from", "--to", "--headers"):
            if i + 1 >= len(argv):
                raise Usage(a + " без значения")
            value = argv[i + 1]
            i += 1
            if a == "--headers":
                opts["headers"] = value
            else:
                try:
                    opts[a[2:]] = float(value)
                except ValueError:
                    raise Usage(a + " не число")
        else:
            positional.append(a)
        i += 1
    if len(positional) < 2:
        raise Usage("нужны выход и хотя бы один вход")
    opts["output"] = positional[0]
    opts["inputs"] = positional[1:]
    return opts


def is_link(text):
    return text.startswith("http://") or text.startswith("https://")


def ffmpeg_source(text):
    """An input as ffmpeg must read it: links only over http(s), everything else a local file."""
    if is_link(text):
        return text
    if "://" in text:
        raise Usage("вход не файл и не http(s)")
    return "file:" + os.path.abspath(text)


def header_block(path):
    if not path:
        return ""
    with open(path, encoding="utf-8") as f:
        headers = json.load(f)
    if not isinstance(headers, dict):
        return ""
    lines = []
    for key, value in headers.items():
        key, value = str(key), str(value)
        # One header a line: a value with a line break would smuggle in another header.
        if any(c in key + value for c in "\r\n") or ":" in key:
            continue
        lines.append("%s: %s\r\n" % (key, value))
    return "".join(lines)


def probe_streams(source, headers):
    """Codec names of the first picture and sound streams, and the duration, as ffprobe sees them."""
    cmd = [FFPROBE, "-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration,format_name", "-of",
           "json"]
    if headers and is_link(source):
        cmd += ["-headers", headers]
    cmd += ["-i", source]
    try:
        out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120).stdout
        info = json.loads(out.decode("utf-8", "replace") or "{}")
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None, None, 0.0, ""
    video = audio = None
    for s in info.get("streams", []):
        if s.get("codec_type") == "video" and video is None:
            video = s.get("codec_name")
        if s.get("codec_type") == "audio" and audio is None:
            audio = s.get("codec_name")
    try:
        duration = float(info.get("format", {}).get("duration", 0) or 0)
    except ValueError:
        duration = 0.0
    return video, audio, duration, str(info.get("format", {}).get("format_name", ""))


def usable_as_it_is(opts, streams):
    """One local MP4 of H.264 picture and AAC sound (or none), taken whole: nothing to do."""
    if len(opts["inputs"]) != 1 or is_link(opts["inputs"][0]) or opts["audio"] or opts["h264"]:
        return False
    if opts["from"] is not None or opts["to"] is not None:
        return False
    video, audio, _, container = streams[0]
    return video == "h264" and audio in ("aac", None) and "mp4" in container.split(",")


def build_command(opts, headers, sources, streams):
    start, end = opts["from"], opts["to"]
    cut = start is not None or end is not None
    cmd = [FFMPEG, "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-progress", "pipe:1", "-nostats"]
    for source in sources:
        if headers and is_link(source):
            cmd += ["-headers", headers]
        if cut:
            if start:
                cmd += ["-ss", "%.3f" % start]
            if end is not None:
                cmd += ["-to", "%.3f" % end]
        cmd += ["-i", source]

    video_at = next((i for i, s in enumerate(streams) if s[0]), None)
    audio_at = next((i for i, s in enumerate(streams) if s[1] and i != video_at), None)
    if audio_at is None:
        audio_at = next((i for i, s in enumerate(streams) if s[1]), None)
    if opts["audio"]:
        if audio_at is None:
            raise Usage("в файле нет звука")
        cmd += ["-map", "%d:a:0" % audio_at, "-vn"]
    else:
        if video_at is None:
            raise Usage("в файле нет картинки")
        cmd += ["-map", "%d:v:0" % video_at]
        if audio_at is not None:
            cmd += ["-map", "%d:a:0" % audio_at]
        if opts["h264"] or cut or streams[video_at][0] != "h264":
            cmd += ["-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p"]
        else:
            cmd += ["-c:v", "copy"]
    if audio_at is not None:
        if streams[audio_at][1] == "aac" and not cut:
            cmd += ["-c:a", "copy"]
        else:
            cmd += ["-c:a", "aac", "-b:a", "192k"]
    cmd += ["-movflags", "+faststart", "-f", "mp4", "file:" + os.path.abspath(opts["output"])]

    if cut:
        known = max((s[2] for s in streams), default=0.0)
        stop = end if end is not None else known
        total = max(stop - (start or 0.0), 0.0)
    else:
        total = max((s[2] for s in streams), default=0.0)
    return cmd, total


def run(opts):
    headers = header_block(opts["headers"])
    sources = [ffmpeg_source(x) for x in opts["inputs"]]
    streams = [probe_streams(s, headers) for s in sources]
    if usable_as_it_is(opts, streams):
        say("P 1")
        say("OK " + os.path.abspath(opts["inputs"][0]))
        return 0
    cmd, total = build_command(opts, headers, sources, streams)
    say("P 0")
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    tail = []

    def pump_errors():
        for raw in proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            sys.stderr.write(line + "\n")
            sys.stderr.flush()
            if line.strip():
                tail.append(line)
                del tail[:-20]

    errors = threading.Thread(target=pump_errors, daemon=True)
    errors.start()
    for raw in proc.stdout:
        key, _, value = raw.decode("utf-8", "replace").strip().partition("=")
        if key == "out_time_us" and total > 0:
            try:
                done = int(value) / 1e6
            except ValueError:
                continue
            say("P %.4f" % min(max(done / total, 0.0), 1.0))
        elif key == "progress":
            # Each progress block is a sign of life even when the time is unknown.
            if total <= 0:
                say("P 0")
    code = proc.wait()
    errors.join(5)
    if code != 0:
        say("ERR " + (tail[-1] if tail else "ffmpeg завершился с кодом %d" % code))
        return 1
    say("P 1")
    say("OK " + os.path.abspath(opts["output"]))
    return 0


def main(argv):
    try:
        opts = parse(argv)
        return run(opts)
    except Usage as e:
        say("ERR " + str(e))
        return 2
    except OSError as e:
        say("ERR " + str(e))
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
