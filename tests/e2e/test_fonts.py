#!/usr/bin/env python3
"""The Fonts section in the real program under Xvfb: the catalogue listed with its faces loaded
from the file scheme, a search that narrows it, an install with its progress and the family under
"Установлено", and its removal.

The home is prepared before the start: a stored catalogue (the generated built-in one plus one
family, "Probe Sans", whose four files are copies of DejaVu Sans) and the download cache holding
every file of it that this machine has, so neither the previews nor the install leave the machine
(the program fetches fonts over https only; the cached copies are checked against the catalogue's
SHA-256 before an install uses them).

Usage: test_fonts.py [BUILD_DIR]   (default: ../../build from this file; ZV_BUILD_DIR overrides)
ZV_E2E_SHOTS=<folder> saves fonts-list.png, fonts-search.png, fonts-detail.png, fonts-installed.png
and fonts-en.png there.
"""

import hashlib
import json
import os
import re
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import DEADLINE_S, check, check_equal, program_binary, Program, Results, wait_until  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUILTIN = os.path.join(HERE, "..", "..", "src", "fonts", "builtin_catalog.json")
DEJAVU = "/usr/share/fonts/truetype/dejavu"
PROBE_FILES = [("Regular", 400, False, "DejaVuSans.ttf"), ("Bold", 700, False, "DejaVuSans-Bold.ttf"),
               ("Oblique", 400, True, "DejaVuSans-Oblique.ttf"), ("BoldOblique", 700, True, "DejaVuSans-BoldOblique.ttf")]


def kept(text):
    """The letters, digits, "-" and "_" of a name, as the program names its font files."""
    return re.sub(r"[^A-Za-z0-9_-]", "", text)[:60]


def cache_name(family_id, family_name, style, url):
    extension = url.rsplit(".", 1)[1].lower()
    name = kept(family_name)
    return f"{family_id}-{name}-{kept(style)}.{extension}" if kept(style) else f"{family_id}-{name}.{extension}"


def prepare_home(home):
    """The stored catalogue and the download cache; returns the probe family."""
    studio = os.path.join(home, ".local", "share", "Zelvo", "Studio")
    cache = os.path.join(studio, "fonts_cache")
    os.makedirs(os.path.join(studio, "fonts"), mode=0o700)
    os.makedirs(cache, mode=0o700)
    with open(BUILTIN) as f:
        catalog = json.load(f)
    probe = {"id": "zv-probe", "name": "Probe Sans", "source": "debian", "license": "OFL-1.1", "designer": "Probe",
             "category": "sans", "tags": ["titles"], "cyrillic": True, "popularity": 1000, "files": []}
    for style, weight, italic, source in PROBE_FILES:
        with open(os.path.join(DEJAVU, source), "rb") as f:
            data = f.read()
        probe["files"].append({"style": style, "weight": weight, "italic": italic,
                               "url": f"https://fonts.invalid/probe/ProbeSans-{style}.ttf", "size": len(data),
                               "sha256": hashlib.sha256(data).hexdigest()})
    catalog["families"].append(probe)
    catalog["v"] = str(catalog.get("v") or "") + "-probe"  # newer than the built-in one
    with open(os.path.join(studio, "fonts", "catalog.json"), "w") as f:
        json.dump(catalog, f, ensure_ascii=False)
    for family in catalog["families"]:
        for file in family["files"]:
            local = os.path.join(DEJAVU, file["url"].rsplit("/", 1)[1])
            if family is probe:
                local = os.path.join(DEJAVU, next(s for st, _, _, s in PROBE_FILES if st == file["style"]))
            if os.path.isfile(local):
                shutil.copyfile(local, os.path.join(cache, cache_name(family["id"], family["name"], file["style"], file["url"])))
    return catalog, probe


def main():
    home = tempfile.mkdtemp(prefix="zv-e2e-fonts-home-")
    try:
        catalog, probe = prepare_home(home)
        results = Results()
        try:
            with Program(program_binary(), home=home) as program:
                run(program, results, catalog, probe)
                if results.failed:
                    print("--- the end of what the driver and the program printed ---\n" + program.driver_output()[-4000:],
                          flush=True)
        except Exception as e:  # the program or the driver did not start
            results.fail("start", e)
        return results.summary()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def run(program, results, catalog, probe):
    s = program.session
    shots = os.environ.get("ZV_E2E_SHOTS")
    fonts_dir = os.path.join(program.home, ".local", "share", "fonts")
    card = "document.querySelector(`.zvf-card[data-id='zv-probe']`)"

    def shot(name):
        s.settled_screenshot(shots, name)

    def names():
        return s.execute("return [...document.querySelectorAll('.zvf-grid:not(.zvf-similar) .zvf-card .zvf-name')]"
                         ".map((n) => n.textContent)")

    def the_catalogue_is_listed_with_its_faces():
        wait_until(lambda: s.execute("return !!document.querySelector('.zv-auth-guest')"), DEADLINE_S, "the sign-in screen")
        s.execute("document.querySelector('.zv-auth-guest').click()")
        wait_until(lambda: s.execute("return document.getElementById('zv-auth').hidden"), DEADLINE_S, "guest mode")
        s.execute("localStorage.setItem('fonts_filters', '[]');"
                  "document.querySelector(`#zv-rail [data-tab='fonts']`).click()")
        wait_until(lambda: len(names()) == len(catalog["families"]), DEADLINE_S, "every family as a card")
        check_equal(set(names()), {f["name"] for f in catalog["families"]}, "the cards")
        # The faces come from the file scheme: the page's font set reports them loaded.
        wanted = ["ZVF_zv-probe", "ZVF_dejavu-sans"]
        loaded = wait_until(lambda: (lambda got: got if all(w in got for w in wanted) else None)(s.execute(
            "return [...document.fonts].filter((f) => f.status === 'loaded' && f.family.startsWith('ZVF_'))"
            ".map((f) => f.family)")), DEADLINE_S, "the preview faces")
        check(all(w in loaded for w in wanted), f"loaded faces {loaded!r}")
        check(s.execute(f"return {card}.querySelector('.zvf-sample').classList.contains('zvf-face-ok')"),
              "the probe's sample is in its face")
        check(s.execute("return document.fonts.check(`30px ZVF_zv-probe`, 'Главная')"), "the face draws the sample")
        # The DejaVu families are on this machine already.
        check_equal(s.execute("return document.querySelector(`.zvf-card[data-id='dejavu-sans'] .zvf-actions`).dataset.kind"),
                    "system", "a family the system has")
        shot("fonts-list.png")

    def a_search_narrows_it():
        s.execute("const i = document.getElementById('zv-fonts-search'); i.focus(); i.value = 'probe';"
                  "i.dispatchEvent(new Event('input'));")
        wait_until(lambda: names() == ["Probe Sans"], DEADLINE_S, "the search result")
        check(s.execute("return document.querySelector('.zvf-title').textContent") == "Поиск: «probe»", "the header")
        shot("fonts-search.png")
        s.execute(f"document.getElementById('zv-fonts-search').blur(); {card}.querySelector('.zvf-name').click()")
        styles = wait_until(lambda: s.execute("return [...document.querySelectorAll('.zvf-style-name')].map((n) => n.textContent)"),
                            DEADLINE_S, "the detail view")
        check_equal(styles, ["Regular", "Bold", "Regular Italic", "Bold Italic"], "the style lines")
        wait_until(lambda: s.execute("return [...document.fonts].filter((f) => f.family === 'ZVD_zv-probe' && f.status === 'loaded')"
                                     ".length === 4"), DEADLINE_S, "every style's face")
        shot("fonts-detail.png")
        # "Копировать название" puts the family name on the desktop's clipboard.
        # (A real click: the page may write the clipboard only from a user's gesture.)
        found = s._call("POST", "/element", {"using": "css selector", "value": ".zvf-copy"})
        s.click(next(iter(found.values())))
        toast = wait_until(lambda: s.execute("return [...document.querySelectorAll('.zv-toast')].map((t) => t.textContent).join()"),
                           DEADLINE_S, "the copy toast")
        check("Название «Probe Sans» скопировано" in toast, f"toast {toast!r}")
        check_equal(wait_until(lambda: s.invoke("clip_text").get("ok") == "Probe Sans" and "Probe Sans", DEADLINE_S,
                               "the clipboard"), "Probe Sans", "the clipboard's text")
        s.execute("document.querySelector('.zvf-back').click()")
        s.execute("const i = document.getElementById('zv-fonts-search'); i.value = '';"
                  "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); i.blur();")
        wait_until(lambda: len(names()) == len(catalog["families"]), DEADLINE_S, "every family again")

    def an_install_shows_progress_and_the_family_under_installed():
        # Every text of the probe's actions, and every "fonts-progress" event, as they come.
        s.execute(f"""
            window.__seen = []; window.__progress = [];
            const box = {card}.querySelector('.zvf-actions');
            new MutationObserver(() => window.__seen.push(box.textContent)).observe(box, {{childList: true, subtree: true, characterData: true}});
            zv.listen('fonts-progress', (e) => window.__progress.push(e.payload));
            box.querySelector('.zvf-install').click();
            window.__seen.unshift(box.textContent);""")
        wait_until(lambda: s.execute(f"return {card}.querySelector('.zvf-actions').dataset.kind === 'installed'"),
                   2 * DEADLINE_S, "the installed card")
        seen = []
        for text in s.execute("return window.__seen"):
            if not seen or seen[-1] != text:
                seen.append(text)
        check_equal(seen[0], "Скачиваю 0 из 4", "the first progress text")
        check("Ставлю…" in seen, f"the texts seen {seen!r}")
        check(seen.index("Ставлю…") < len(seen) - 1 and seen[-1].startswith("Установлено"), f"the texts seen {seen!r}")
        progress = s.execute("return window.__progress")
        check_equal([(p["done"], p["total"]) for p in progress if not p.get("end")], [(0, 4), (1, 4), (2, 4), (3, 4), (4, 4)],
                    "the progress events")
        for style, *_ in PROBE_FILES:
            check(os.path.isfile(os.path.join(fonts_dir, f"ProbeSans-{style}.ttf")), f"ProbeSans-{style}.ttf installed")
        wait_until(lambda: s.execute("return [...document.querySelectorAll('.zv-toast')]"
                                     ".some((t) => t.textContent.includes('«Probe Sans» установлен'))"), DEADLINE_S, "the toast")
        s.execute("[...document.querySelectorAll('.zvf-side-item')].find((b) => b.textContent.startsWith('Установлено')).click()")
        wait_until(lambda: "Probe Sans" in names(), DEADLINE_S, "the family under Установлено")
        shot("fonts-installed.png")

    def a_removal_takes_it_back():
        s.execute(f"{card}.querySelector('.zvf-remove').click()")
        wait_until(lambda: s.execute("return !!document.querySelector('.zvs-confirm .zvs-btn-danger')"), DEADLINE_S, "the question")
        s.execute("document.querySelector('.zvs-confirm .zvs-btn-danger').click()")
        wait_until(lambda: "Probe Sans" not in names(), DEADLINE_S, "the family gone from Установлено")
        for style, *_ in PROBE_FILES:
            check(not os.path.exists(os.path.join(fonts_dir, f"ProbeSans-{style}.ttf")), f"ProbeSans-{style}.ttf removed")
        state = s.invoke("fonts_state")["ok"]
        check("zv-probe" not in state["installed"], f"fonts_state {state!r}")

    def english():
        s.execute("document.querySelector(`.zv-lang-btn[data-lang='en']`).click()")
        wait_until(lambda: s.execute("return document.querySelector('.zvf-side-title')?.textContent") == "Fonts", DEADLINE_S,
                   "English")
        s.execute("[...document.querySelectorAll('.zvf-side-item')].find((b) => b.textContent.startsWith('All fonts')).click()")
        shot("fonts-en.png")
        s.execute("document.querySelector(`.zv-lang-btn[data-lang='ru']`).click()")

    def no_console_errors():
        check_equal(program.console_errors(), [], "console errors of the page")

    results.run("the catalogue is listed with its faces from the file scheme", the_catalogue_is_listed_with_its_faces)
    results.run("a search narrows it; the detail view lists the styles", a_search_narrows_it)
    results.run("an install shows its progress and the family under Установлено", an_install_shows_progress_and_the_family_under_installed)
    results.run("a removal takes it back", a_removal_takes_it_back)
    results.run("English", english)
    results.run("no console errors", no_console_errors)


if __name__ == "__main__":
    sys.exit(main())
