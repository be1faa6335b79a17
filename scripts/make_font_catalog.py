#!/usr/bin/env python3
"""Builds the program's built-in font catalogue (src/fonts/builtin_catalog.json) from the Debian
font packages installed on this machine: one family per fontconfig family name, with each file's
style, weight, slant, size and SHA-256, the package's licence and tags. The file URLs lie under the
service's base URL, where the service mirrors the packages' files.

    scripts/make_font_catalog.py [--base-url URL] [--out FILE] [PACKAGE...]

Without packages it takes every installed package named fonts-*. The output is committed, so a build
never depends on the fonts of the machine that runs it.
"""
import argparse
import hashlib
import json
import os
import re
import subprocess
import sys

VERSION = "2026-11-07"

TAG_NAMES = [
    ("titles", "Заголовки"), ("trend", "В тренде"), ("cyrillic", "Кириллица"), ("sans", "Без засечек"),
    ("serif", "С засечками"), ("display", "Акцентные"), ("handwriting", "Рукописные"), ("mono", "Моноширинные"),
    ("condensed", "Узкие"), ("wide", "Широкие"), ("rounded", "Скруглённые"), ("pixel", "Пиксельные"),
    ("retro", "Ретро"), ("eighties", "80-е"), ("tech", "Кибер и техно"), ("horror", "Хоррор"),
    ("comic", "Комикс"), ("cute", "Детские"), ("elegant", "Изящные"), ("wedding", "Свадебные"),
    ("brutal", "Мощные"), ("typewriter", "Печатная машинка"), ("graffiti", "Граффити"),
    ("blackletter", "Готика"), ("western", "Вестерн"), ("stencil", "Трафарет"), ("marker", "Маркер"),
    ("calligraphy", "Каллиграфия"), ("outline", "Контурные"), ("distressed", "Гранж"),
    ("cinema", "Как в кино"), ("business", "Бизнес"), ("games", "Игры"), ("christmas", "Новый год"),
    ("halloween", "Хэллоуин"), ("minimal", "Минимализм"), ("luxury", "Люкс"), ("sport", "Спорт"),
]

OCCASIONS = [
    ("reels-subs", "Субтитры рилсов", "Жирные и читаемые на телефоне — как у топовых авторов", ["sans"]),
    ("youtube-titles", "Заголовки YouTube", "Громкие и жирные — для превью и обложек", ["sans", "display"]),
    ("business", "Бизнес и реклама", "Строгие и чистые — для экспертов, брендов и рекламы", ["sans", "serif"]),
    ("typewriter", "Печатная машинка", "Документы, досье, расследования и тру-крайм", ["mono"]),
    ("condensed", "Узкие заголовки", "Высокие и сжатые — много текста в одну строку", ["condensed"]),
    ("minimal", "Минимализм", "Чистые и тонкие — эстетика, мода, архитектура", ["sans"]),
]

# fontconfig's weight scale to the OpenType one.
WEIGHTS = [(0, 100), (40, 200), (50, 300), (55, 350), (75, 380), (80, 400), (100, 500), (180, 600),
           (200, 700), (205, 800), (210, 900)]

TRANSLIT = dict(zip("abcdefghijklmnopqrstuvwxyz",
                    ["а", "б", "к", "д", "е", "ф", "г", "х", "и", "дж", "к", "л", "м", "н", "о", "п", "к", "р",
                     "с", "т", "у", "в", "в", "кс", "й", "з"]))
CATEGORY_WORDS = {"sans": "без засечек гротеск sans", "serif": "с засечками антиква serif",
                  "mono": "моноширинный mono monospace", "display": "акцентный display",
                  "handwriting": "рукописный handwriting"}


def ot_weight(fc):
    best = min(WEIGHTS, key=lambda w: abs(w[0] - fc))
    return best[1]


def slug(text):
    return re.sub(r"-+", "-", re.sub(r"[^a-z0-9]+", "-", text.lower())).strip("-")


def package_files(package):
    out = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=True).stdout
    return sorted(p for p in out.splitlines() if p.lower().endswith((".ttf", ".otf")) and os.path.isfile(p))


def package_licence(package):
    try:
        text = open(f"/usr/share/doc/{package}/copyright", encoding="utf-8", errors="replace").read()
    except OSError:
        return "unknown"
    found = re.findall(r"^License:\s*(\S.*)$", text, re.M)
    return found[-1].strip() if found else "unknown"


def scan(path):
    fmt = "%{family[0]}\t%{style[0]}\t%{weight}\t%{slant}\t%{spacing}\t%{lang}\n"
    out = subprocess.run(["fc-scan", "--format", fmt, path], capture_output=True, text=True, check=True).stdout
    family, style, weight, slant, spacing, langs = out.splitlines()[0].split("\t")
    return family, style, int(float(weight or 80)), int(float(slant or 0)), spacing, langs.split("|")


def category(family, spacing):
    name = family.lower()
    if spacing == "100" or "mono" in name:
        return "mono"
    if "serif" in name and "sans" not in name:
        return "serif"
    if "math" in name:
        return "display"
    return "sans"


def transliterate(name):
    return "".join(TRANSLIT.get(c, c) for c in name.lower())


def build(packages, base_url):
    families = {}
    for package in packages:
        licence = package_licence(package)
        for path in package_files(package):
            family, style, weight, slant, spacing, langs = scan(path)
            data = open(path, "rb").read()
            name = os.path.basename(path)
            entry = families.setdefault(family, {"package": package, "licence": licence, "files": [],
                                                 "spacing": spacing, "cyrillic": False})
            entry["cyrillic"] = entry["cyrillic"] or "ru" in langs
            entry["files"].append({
                "style": style, "weight": ot_weight(weight), "italic": slant != 0,
                "url": f"{base_url}/studio/fonts/files/{package}/{name}",
                "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
            })
    out = []
    for popularity, (family, e) in enumerate(sorted(families.items())):
        cat = category(family, e["spacing"])
        tags = [cat] + (["cyrillic"] if e["cyrillic"] else [])
        if "condensed" in family.lower() or any("Condensed" in f["style"] for f in e["files"]):
            tags.append("condensed")
        files = sorted(e["files"], key=lambda f: (f["italic"], f["weight"], f["style"]))
        regular = next((f for f in files if not f["italic"] and f["weight"] == 400), files[0])
        fid = slug(family)
        out.append({
            "id": fid, "name": family, "source": "debian", "license": e["licence"], "license_url": None,
            "page_url": f"https://packages.debian.org/bookworm/{e['package']}",
            "designer": family.split()[0], "category": cat, "tags": tags, "cyrillic": e["cyrillic"],
            "popularity": 100 - popularity, "variable": False, "files": files,
            "preview_url": regular["url"], "preview_style": regular["style"], "feel": {},
            "similar": [], "search": f"{family.lower()} {transliterate(family)} {CATEGORY_WORDS[cat]}",
        })
    ids = [f["id"] for f in out]
    for f in out:
        f["similar"] = [i for i in ids if i != f["id"]][:8]
    occasions = []
    for oid, name, desc, wanted in OCCASIONS:
        members = [f["id"] for f in out if any(t in f["tags"] for t in wanted)][:40]
        occasions.append({"id": oid, "name": name, "desc": desc, "families": members})
    return {"v": VERSION, "tag_names": dict(TAG_NAMES), "occasions": occasions, "families": out}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base-url", default="https://zelvo.studio")
    parser.add_argument("--out", default=os.path.join(here, "..", "src", "fonts", "builtin_catalog.json"))
    parser.add_argument("packages", nargs="*")
    args = parser.parse_args()
    packages = args.packages
    if not packages:
        listed = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Status}\n", "fonts-*"],
                                capture_output=True, text=True).stdout
        packages = sorted(l.split("\t")[0] for l in listed.splitlines() if l.endswith("install ok installed"))
    if not packages:
        sys.exit("no font packages found")
    catalog = build(packages, args.base_url.rstrip("/"))
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(json.dumps(catalog, ensure_ascii=False, separators=(",", ":")))
    print(f"{args.out}: {len(catalog['families'])} families, "
          f"{sum(len(f['files']) for f in catalog['families'])} files", file=sys.stderr)


if __name__ == "__main__":
    main()
