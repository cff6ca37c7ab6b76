"""The site as a browser keeps and installs it: each program's page of
its own, read as a link preview reads it (no script run); the app's
manifest and icons; the site's strict policy, declared by each page and
sent by its server; the service worker, which keeps the site so that,
once any page has loaded, every program's link loads and runs with the
server gone, policy and all, also from a folder of a host, and whose
new release takes the place of the old one.

    test_offline.py --site FOLDER [-k NAME]
"""

import gzip
import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

import page_driver
import servir

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                ".."))
import programas  # noqa: E402

PROGRAMS = programas.NAMES

# Each program's short dialogue, as its folder's pruebas.json gives it:
# the keys, and the screen's last rows once it has ended.
LAST_ROWS = 10
DIALOGUES = {p: (programas.prueba(p).keys(),
                 programas.prueba(p).screen()[-LAST_ROWS:])
             for p in PROGRAMS}


# The Content-Security-Policy header a page's address is answered with.
POLICY_HEADER = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then((r) => done(r.headers.get("Content-Security-Policy")),
    (e) => done(String(e)));
"""

CACHES = """
const done = arguments[arguments.length - 1];
caches.keys().then(done, (e) => done(String(e)));
"""


class Head(html.parser.HTMLParser):
    """What a page says before any script runs: its title, its <meta>
    tags by name or property, its <body>'s attributes, its heading's
    text and its links."""

    def __init__(self, text):
        super().__init__()
        self.title = ""
        self.meta = {}
        self.body = {}
        self.heading = ""
        self.links = []
        self.inside = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "title":
            self.inside = "title"
        elif tag == "meta" and "content" in attrs:
            key = attrs.get("name") or attrs.get("property")
            if key:
                self.meta.setdefault(key, []).append(attrs["content"])
        elif tag == "body":
            self.body = attrs
        elif tag == "h2" and attrs.get("id") == "titulo":
            self.inside = "heading"
        elif tag == "a" and "href" in attrs:
            self.links.append(attrs)

    def handle_endtag(self, tag):
        self.inside = None

    def handle_data(self, data):
        if self.inside == "title":
            self.title += data
        elif self.inside == "heading":
            self.heading += data


class Inline(html.parser.HTMLParser):
    """What a page holds that a strict policy would block, and the
    policies it declares, each with the elements that come before it."""

    def __init__(self, text):
        super().__init__()
        self.inline = []
        self.policies = []
        self.elements = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "meta" and (attrs.get("http-equiv") or "").lower() == \
                "content-security-policy":
            self.policies.append((list(self.elements), attrs.get("content")))
        if tag == "style" or (tag == "script" and "src" not in attrs):
            self.inline.append("<%s>" % tag)
        for name, value in attrs.items():
            if name == "style" or name.startswith("on") or \
                    (value or "").lower().startswith("javascript:"):
                self.inline.append("<%s %s=%r>" % (tag, name, value))
        self.elements.append(tag)


def read(site, name):
    with open(os.path.join(site, name), encoding="utf-8") as f:
        return f.read()


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError("%s is not a PNG" % path)
    return "%dx%d" % struct.unpack(">II", header[16:24])


class StaticTest(unittest.TestCase):
    """The files as the build writes them; no browser."""

    site = None

    def test_each_program_has_a_page_of_its_own(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                head = Head(read(self.site, program + ".html"))
                self.assertEqual(head.body.get("data-programa"), program)
                self.assertEqual(head.heading, program)
                what = programas.what_it_does(program)
                self.assertEqual(head.title, program + ": " + what)
                description, = head.meta["description"]
                self.assertIn(program, description)
                self.assertIn(what, description)
                self.assertEqual(head.meta["og:title"], [head.title])
                self.assertEqual(head.meta["og:description"], [description])
                self.assertEqual(head.meta["og:type"], ["website"])
                # Each link leads to its program's own page, and the
                # page's own is marked as the current one.
                nav = [(a["href"], a.get("aria-current")) for a in head.links
                       if a["href"].endswith(".html") or "programa=" in a["href"]]
                self.assertEqual(nav, [
                    (p + ".html", "page" if p == program else None)
                    for p in PROGRAMS])

    def test_the_pages_differ_only_in_what_names_the_program(self):
        index = Head(read(self.site, "index.html"))
        self.assertTrue(index.meta["description"][0])
        self.assertEqual(index.meta["og:title"], [index.title])
        titles = {index.title}
        for program in PROGRAMS:
            titles.add(Head(read(self.site, program + ".html")).title)
        self.assertEqual(len(titles), 1 + len(PROGRAMS))

    def test_manifest_names_the_app_in_spanish_and_its_icons_exist(self):
        with open(os.path.join(self.site, "manifiesto.json"),
                  encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["lang"], "es")
        self.assertEqual(manifest["display"], "standalone")
        # Relative, so that the app is the folder the site is served from.
        self.assertEqual(manifest["start_url"], "./")
        self.assertEqual(manifest["scope"], "./")
        purposes = set()
        for icon in manifest["icons"]:
            with self.subTest(icon=icon["src"]):
                path = os.path.join(self.site, icon["src"])
                self.assertTrue(os.path.isfile(path))
                if icon["type"] == "image/png":
                    self.assertEqual(png_size(path), icon["sizes"])
                    purposes.add((icon["purpose"], icon["sizes"]))
        for purpose in ("any", "maskable"):
            for size in ("192x192", "512x512"):
                self.assertIn((purpose, size), purposes)
        # A shortcut to each program's page, saying what it does.
        self.assertEqual(
            [(s["name"], s["description"], s["url"])
             for s in manifest["shortcuts"]],
            [(p, d, p + ".html") for p, d in programas.DESCRIPTIONS.items()])
        for page in ["index.html"] + [p + ".html" for p in PROGRAMS]:
            self.assertIn('<link rel="manifest" href="manifiesto.json">',
                          read(self.site, page))

    def test_each_page_declares_the_policy_and_holds_nothing_inline(self):
        # First in its head, but for its character set, so that it
        # covers all the page loads; frame-ancestors, which a browser
        # ignores in a page, is left to the header.
        declared = "; ".join(d for d in page_driver.POLICY.split("; ")
                             if not d.startswith("frame-ancestors "))
        for page in ["index.html"] + [p + ".html" for p in PROGRAMS]:
            with self.subTest(page=page):
                found = Inline(read(self.site, page))
                self.assertEqual(found.policies,
                                 [(["html", "head", "meta"], declared)])
                self.assertEqual(found.inline, [])

    def test_the_sites_server_sends_the_policy(self):
        # On every answer: a page, the worker, a file sent compressed
        # and one not found.
        server = servir.servidor(self.site, callado=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            for path in ("", "adder.html", "trabajador.js", "xterm/xterm.js",
                         "nada.html"):
                with self.subTest(path=path):
                    request = urllib.request.Request(
                        "http://127.0.0.1:%d/%s" % (server.server_address[1],
                                                    path),
                        headers={"Accept-Encoding": "br"})
                    try:
                        with urllib.request.urlopen(request) as answer:
                            answer.read()
                            headers = answer.headers
                    except urllib.error.HTTPError as error:
                        headers = error.headers
                    self.assertEqual(headers["Content-Security-Policy"],
                                     page_driver.POLICY)
        finally:
            server.shutdown()
            server.server_close()

    def test_building_gives_hosts_the_same_policy(self):
        with open(os.path.join(page_driver.TESTS, "..", "BUILDING.md"),
                  encoding="utf-8") as f:
            given = re.findall(r'Content-Security-Policy "([^"]*)"', f.read())
        self.assertEqual(given, [page_driver.POLICY] * 2)

    def test_the_worker_keeps_every_file_of_the_site(self):
        worker = read(self.site, "trabajador.js")
        kept = set(re.findall(r'^\t"([^"]+)",?$', worker, re.M))
        held = set()
        for folder, _, files in os.walk(self.site):
            for name in files:
                held.add(os.path.relpath(os.path.join(folder, name),
                                         self.site))
        # Beside a file, its gzip and Brotli copies for a host to send
        # as they are: the same bytes, which the worker need not keep.
        copies = {f for f in held if f.endswith((".gz", ".br"))}
        for copy in copies:
            with self.subTest(copy=copy):
                original = copy[:-3]
                self.assertIn(original, held)
                with open(os.path.join(self.site, copy), "rb") as f:
                    packed = f.read()
                unpacked = gzip.decompress(packed) if copy.endswith(".gz") \
                    else subprocess.run(["brotli", "-d", "-c"], input=packed,
                                        capture_output=True, check=True).stdout
                with open(os.path.join(self.site, original), "rb") as f:
                    self.assertEqual(unpacked, f.read())
        self.assertEqual(kept, held - copies - {"trabajador.js"})


class OfflineTest(unittest.TestCase):
    """Each test with a copy of the site in a folder of its own, served
    from there or from a folder below it, and a fresh browser."""

    site = None

    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.server = None
        self.browser = page_driver.Browser()
        self.driver = self.browser.driver

    def tearDown(self):
        self.browser.close()
        if self.server is not None:
            self.server.close()
        shutil.rmtree(self.top, ignore_errors=True)

    def serve(self, *folders):
        """The site copied into each folder below the served one; the
        address of the last."""
        for folder in folders:
            shutil.copytree(self.site, os.path.join(self.top, folder),
                            dirs_exist_ok=True)
        self.server = page_driver.Server(self.top)
        return self.server.url + folders[-1]

    def go_offline(self):
        """The server gone, and the browser's HTTP cache with it: only
        the service worker's cache is left."""
        self.server.close()
        self.server = None
        self.driver.execute_cdp_cmd("Network.clearBrowserCache", {})

    def load_and_keep(self, url, worker):
        """Loads a page and waits until the worker at that address
        controls it."""
        self.driver.get(url)
        page_driver.Page(self.browser)
        page_driver.wait_until(worker, lambda: self.driver.execute_script(
            "const w = navigator.serviceWorker.controller;"
            " return w && w.scriptURL") == worker)

    def caches(self):
        return self.driver.execute_async_script(CACHES)

    def links(self):
        return {a.text: a.get_attribute("href") for a in
                self.driver.find_elements("css selector", "nav a")}

    def run_dialogue(self, url, program):
        self.driver.get(url)
        page = page_driver.Page(self.browser)
        self.assertEqual(page.state(), ["linea", 1],
                         "%s did not start at %s" % (program, url))
        if program in DIALOGUES:
            keys, last = DIALOGUES[program]
            for i, answer in enumerate(keys):
                page.step(answer)
                if i == 0:
                    page_driver.in_terminal(self.driver, "return null")
                    seen = page_driver.wait_until("the terminal's rows",
                                                  self.browser.readable)
                    self.assertEqual(page_driver.unreadable(seen), [])
            self.assertEqual(page.state()[0], "fin")
            rows = [r for r in page.screen()]
            while rows and not rows[-1]:
                rows.pop()
            self.assertEqual(rows[-len(last):], last)
        self.assertEqual(self.driver.execute_script(
            "return document.getElementById('titulo').textContent"), program)
        self.assertEqual(self.browser.violations(), [])

    def test_every_link_runs_with_no_network_after_one_page(self):
        url = self.serve("sitio") + "/"
        for first in ("", "evenodd.html"):
            with self.subTest(first=first):
                self.browser.close()
                self.browser = page_driver.Browser()
                self.driver = self.browser.driver
                if self.server is None:
                    self.server = page_driver.Server(self.top)
                    url = self.server.url + "sitio/"
                self.load_and_keep(url + first, url + "trabajador.js")
                links = self.links()
                self.assertEqual(list(links), list(PROGRAMS))
                self.go_offline()
                # The worker answers with the policy the server sent.
                self.assertEqual(self.driver.execute_async_script(
                    POLICY_HEADER, "adder.html"), page_driver.POLICY)
                for program in PROGRAMS:
                    self.run_dialogue(links[program], program)

    def test_the_browser_can_install_it(self):
        # What chromium itself finds missing for an app, and what it
        # makes of the manifest, once a worker controls the page.
        url = self.serve("sitio") + "/"
        for page in ("", "gradestats.html"):
            with self.subTest(page=page):
                self.load_and_keep(url + page, url + "trabajador.js")
                self.assertEqual(self.driver.execute_cdp_cmd(
                    "Page.getInstallabilityErrors", {}),
                    {"installabilityErrors": []})
                manifest = self.driver.execute_cdp_cmd("Page.getAppManifest", {})
                self.assertEqual(manifest["url"], url + "manifiesto.json")
                self.assertEqual(manifest["errors"], [])

    def test_the_site_holds_only_modules_a_page_loads(self):
        url = self.serve("sitio") + "/"
        self.load_and_keep(url + "adder.html", url + "trabajador.js")
        # The terminal's module comes once the page makes its terminal.
        page_driver.in_terminal(self.driver, "")
        fetched = set(self.driver.execute_script(
            "return performance.getEntriesByType('resource')"
            ".map((e) => e.name)"))
        held = set()
        for folder, _, files in os.walk(self.site):
            held.update(url + os.path.relpath(os.path.join(folder, name),
                                              self.site)
                        for name in files if name.endswith(".js"))
        self.assertEqual(held - fetched, {url + "trabajador.js"})

    def test_a_site_in_a_folder_keeps_to_it(self):
        # The same site at the top of the host and in a folder below:
        # each worker's scope is its own folder, each cache its own.
        below = self.serve(".", "otra/carpeta") + "/"
        top = self.server.url
        self.load_and_keep(top, top + "trabajador.js")
        self.load_and_keep(below + "adder.html", below + "trabajador.js")
        names = self.caches()
        self.assertEqual(len(names), 2, names)
        self.assertEqual(sorted(n.split(" ")[0] for n in names),
                         [top, below])
        self.go_offline()
        self.run_dialogue(below + "gradestats.html", "gradestats")

    def test_a_new_release_replaces_the_old_cache(self):
        url = self.serve("sitio") + "/"
        self.load_and_keep(url, url + "trabajador.js")
        old, = self.caches()
        folder = os.path.join(self.top, "sitio")
        worker = os.path.join(folder, "trabajador.js")
        with open(worker, encoding="utf-8") as f:
            text = f.read()
        version = re.search(r"\$\{PREFIJO\}([^`]+)`", text).group(1)
        with open(worker, "w", encoding="utf-8") as f:
            f.write(text.replace(version, "9.9.9+nueva"))
        with open(os.path.join(folder, "evenodd.html"), "a",
                  encoding="utf-8") as f:
            f.write("<!-- la nueva -->\n")
        # The next visit with the network finds the new worker, which
        # takes the new files and deletes the old ones: the whole site
        # fetched again, which on a busy machine takes longer than a
        # step of a dialogue.
        self.driver.get(url + "adder.html")
        page_driver.wait_until("the new cache alone", lambda: [
            n for n in self.caches() if n.endswith(" programas 9.9.9+nueva")]
            == self.caches(), 60)
        self.assertNotIn(old, self.caches())
        page_driver.wait_until("the page's word of the new release", lambda:
                               self.driver.execute_script(
                                   "return document.getElementById('version')"
                                   "?.textContent")
                               == "Hay una versión nueva de esta página: se "
                               "usará al recargarla.")
        self.go_offline()
        self.run_dialogue(url + "evenodd.html", "evenodd")
        served = self.driver.execute_async_script(
            "fetch('evenodd.html').then((r) => r.text())"
            ".then(arguments[0], (e) => arguments[0](String(e)))")
        self.assertTrue(served.endswith("<!-- la nueva -->\n"),
                        "the old evenodd.html was served")


def main():
    site, _, rest = page_driver.arguments(sys.argv)
    StaticTest.site = OfflineTest.site = site
    if site is None or not os.path.isfile(os.path.join(site, "trabajador.js")):
        print("no site built at %s: build the web preset first" % site)
        sys.exit(1)
    page_driver.main(rest, page_driver.missing_browser())


if __name__ == "__main__":
    main()
