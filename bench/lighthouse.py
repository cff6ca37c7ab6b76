"""Lighthouse's report on the web page, as a phone and as a desktop
see it, and its goals.

    python3 bench/lighthouse.py [BUILD_DIR] [--beside OTHER_BUILD]
                                [--preset mobile|desktop] [PAGE...]

BUILD_DIR is a build of the web preset (default: build/web); the pages
default to index.html and each program's page.  With --beside, each
page of OTHER_BUILD (a build of an older commit) is audited too, right
after the same page of BUILD_DIR, so that both meet the same load of
the machine; its goals are not judged.  Lighthouse is npm's,
at the version bench/lighthouse/package-lock.json pins, installed with
npm ci into BUILD_DIR/lighthouse; it drives Debian's chromium
(CHROME_PATH, /usr/bin/chromium unless set).  The site is served on
127.0.0.1 as ./run web serves it (web/servir.py): its precompressed
files, and cache lifetimes; the audits that depend on what a host sends
say how a host that does as much would fare.

Each page is loaded afresh once per preset (both unless --preset names
one), with the browser's storage cleared (a first visit).  Printed: the score of each category and the
performance metrics behind it.  The goals are accessibility, best
practices and SEO at 100 on both presets; the exit status is 1 when one
is missed.  Performance is printed, not judged: it moves with the
machine's load.
"""

import filecmp
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PINNED = os.path.join(TOP, "bench", "lighthouse")

# The site served as ./run web serves it.
sys.path.insert(0, os.path.join(TOP, "web"))
sys.path.insert(0, os.path.join(TOP, "tests"))
import servir  # noqa: E402
import programas  # noqa: E402

PAGES = ("index.html",) + tuple(p + ".html" for p in programas.NAMES)
PRESETS = ("mobile", "desktop")
CATEGORIES = ("performance", "accessibility", "best-practices", "seo")
GOALS = ("accessibility", "best-practices", "seo")
METRICS = (("first-contentful-paint", "FCP", "s"),
           ("largest-contentful-paint", "LCP", "s"),
           ("total-blocking-time", "TBT", "ms"),
           ("cumulative-layout-shift", "CLS", ""),
           ("speed-index", "SI", "s"))
FLAGS = "--headless=new --no-sandbox --disable-gpu --no-first-run"


def install(build):
    """Lighthouse as the lock file pins it, installed unless it is
    already; npm's cache serves it when it has it.  The path of its
    command."""
    folder = os.path.join(build, "lighthouse")
    command = os.path.join(folder, "node_modules", ".bin", "lighthouse")
    lock = os.path.join(PINNED, "package-lock.json")
    installed = os.path.join(folder, "node_modules", ".package-lock.json")
    if (os.path.isfile(command) and
            os.path.getmtime(installed) >= os.path.getmtime(lock) and
            filecmp.cmp(lock, os.path.join(folder, "package-lock.json"),
                        shallow=False)):
        return command
    os.makedirs(folder, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copy(os.path.join(PINNED, name), folder)
    subprocess.run(["npm", "ci", "--prefix", folder, "--ignore-scripts",
                    "--prefer-offline", "--no-audit", "--no-fund",
                    "--loglevel=error"], check=True, stdout=sys.stderr)
    return command


def audit(command, url, preset, folder):
    """Lighthouse's report on one page, as JSON."""
    report = os.path.join(folder, "informe.json")
    arguments = [command, url, "--quiet", "--output=json",
                 "--output-path=" + report, "--chrome-flags=" + FLAGS,
                 "--only-categories=" + ",".join(CATEGORIES)]
    if preset == "desktop":
        arguments.append("--preset=desktop")
    environment = dict(os.environ)
    environment.setdefault("CHROME_PATH", "/usr/bin/chromium")
    subprocess.run(arguments, check=True, env=environment,
                   stdout=subprocess.DEVNULL)
    with open(report, encoding="utf-8") as f:
        return json.load(f)


def scores(report):
    return {c: round(100 * (report["categories"][c]["score"] or 0))
            for c in CATEGORIES}


def metric(report, key, unit):
    value = report["audits"][key].get("numericValue")
    if value is None:
        return "-"
    if unit == "s":
        return "%.2f s" % (value / 1000)
    if unit == "ms":
        return "%d ms" % value
    return "%.3f" % value


def failures(report, category):
    """The audits that cost a category its points."""
    refs = report["categories"][category]["auditRefs"]
    return [r["id"] for r in refs if r["weight"] > 0 and
            (report["audits"][r["id"]]["score"] or 0) < 1]


def serve(build):
    """The build's site served as ./run web serves it; the server and
    its address."""
    site = os.path.join(build, "web", "sitio")
    if not os.path.isfile(os.path.join(site, "index.html")):
        raise SystemExit("no site in %s: build the web preset first" % site)
    server = servir.servidor(site, callado=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def main():
    arguments = sys.argv[1:]
    build = os.path.join(TOP, "build", "web")
    if arguments and os.path.isdir(arguments[0]):
        build = arguments.pop(0)
    builds = [build]
    if "--beside" in arguments:
        i = arguments.index("--beside")
        builds += arguments[i + 1:i + 2]
        del arguments[i:i + 2]
    presets = PRESETS
    if "--preset" in arguments:
        i = arguments.index("--preset")
        presets = tuple(arguments[i + 1:i + 2])
        del arguments[i:i + 2]
        if not set(presets) <= set(PRESETS) or not presets:
            raise SystemExit(__doc__)
    pages = arguments or list(PAGES)
    command = install(build)
    served = [serve(b) for b in builds]
    missed = []
    print("%-16s %-8s %-6s %5s %5s %5s %5s  %s" % (
        "page", "preset", "build", "perf", "a11y", "bp", "seo",
        "  ".join(name for _, name, _ in METRICS)))
    try:
        with tempfile.TemporaryDirectory() as folder:
            for page in pages:
                for preset in presets:
                    for n, (_, url) in enumerate(served):
                        report = audit(command, url + page, preset, folder)
                        got = scores(report)
                        print("%-16s %-8s %-6s %5d %5d %5d %5d  %s" % (
                            page, preset, "beside" if n else "this",
                            *(got[c] for c in CATEGORIES),
                            "  ".join("%s %s" % (name, metric(report, key, unit))
                                      for key, name, unit in METRICS)),
                            flush=True)
                        for category in GOALS:
                            if n == 0 and got[category] < 100:
                                missed.append("%s %s %s %d: %s" % (
                                    page, preset, category, got[category],
                                    ", ".join(failures(report, category))))
    finally:
        for server, _ in served:
            server.shutdown()
            server.server_close()
    for line in missed:
        print("MISSED:", line)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
