"""The page in the other browsers' engines: Firefox ESR, driven through
its own WebDriver BiDi over a WebSocket (Debian packages no geckodriver),
and WebKitGTK, through WebKitWebDriver and its MiniBrowser on an X
server of its own (xvfb-run).  In each, one dialogue a program is
typed and its screens compared, row for row, with the Linux program's
at a pseudo-terminal, then the site is loaded again with its server
gone, from the service worker alone.  The server sends the site's
strict policy: from the first key the terminal must be readable, and
the policy must block nothing, online and offline.

    test_engines.py firefox|webkit --site FOLDER --linux BUILD [-k NAME]

The server sends "Cache-Control: no-store", so that the page loaded
offline can only have come from the service worker's cache.
"""

import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import page_driver
import programas  # noqa: E402, on the path page_driver gives

FIREFOX = "/usr/bin/firefox-esr"
WEBKIT_DRIVER = "/usr/bin/WebKitWebDriver"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

# Each program's short dialogue, as its folder's pruebas.json gives it.
DIALOGUES = {p: programas.prueba(p).keys() for p in programas.NAMES}



class Firefox:
    """Headless Firefox ESR with a profile of its own, spoken to in
    WebDriver BiDi."""

    def __init__(self):
        import websocket
        self.profile = tempfile.mkdtemp()
        self.process = subprocess.Popen(
            [FIREFOX, "--headless", "--no-remote", "--profile", self.profile,
             "--width", "1000", "--height", "900",
             "--remote-debugging-port", "0", "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        address = None
        deadline = time.monotonic() + 60
        while address is None:
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.socket = None
                self.close()
                raise AssertionError("Firefox did not start its WebDriver BiDi")
            ready, _, _ = select.select([self.process.stderr], [], [], 1)
            if ready:
                line = self.process.stderr.readline()
                if "WebDriver BiDi listening on" in line:
                    address = line.split("listening on")[1].strip()
        self.socket = None
        try:
            # Firefox refuses a connection that sends an Origin header.
            # Its first answers take long on a busy machine.
            self.socket = websocket.create_connection(
                address + "/session", suppress_origin=True, timeout=60)
            self.count = 0
            self.console = []
            self.command("session.new", {"capabilities": {}})
            self.command("session.subscribe", {"events": ["log.entryAdded"]})
            self.command("script.addPreloadScript", {
                "functionDeclaration": "() => " + page_driver.WATCH})
            # A tab of its own: the first one has no document focus.
            self.context = self.command("browsingContext.create",
                                        {"type": "tab"})["context"]
        except BaseException:
            self.close()
            raise

    def command(self, method, params):
        self.count += 1
        self.socket.send(json.dumps({"id": self.count, "method": method,
                                     "params": params}))
        while True:
            answer = json.loads(self.socket.recv())
            if answer.get("method") == "log.entryAdded":
                self.console.append(answer["params"].get("text") or "")
            if answer.get("id") != self.count:
                continue
            if answer.get("type") == "error":
                raise AssertionError("%s: %s" % (method, answer))
            return answer["result"]

    def get(self, url):
        self.command("browsingContext.navigate",
                     {"context": self.context, "url": url, "wait": "complete"})

    def traverse(self, delta):
        """Back (-1) or Forward (1) in the tab's history."""
        self.command("browsingContext.traverseHistory",
                     {"context": self.context, "delta": delta})

    def evaluate(self, expression):
        """The value of a JavaScript expression, through JSON."""
        result = self.command("script.evaluate", {
            "expression": "(async () => JSON.stringify(await (%s)))()"
                          % expression,
            "target": {"context": self.context}, "awaitPromise": True})
        if result.get("type") == "exception":
            raise AssertionError("%s: %s" % (expression,
                                             result["exceptionDetails"]))
        return json.loads(result["result"]["value"])

    def violations(self):
        """What the policy has blocked in the page, recorded from its
        start, and what the console has said of the policy since the
        last time asked."""
        blocked = self.evaluate(page_driver.VIOLATIONS)
        said = [m for m in self.console if page_driver.about_the_policy(m)]
        self.console = []
        return blocked + said

    def type(self, keys):
        actions = []
        for key in keys:
            value = "\ue007" if key == "\r" else key
            actions += [{"type": "keyDown", "value": value},
                        {"type": "keyUp", "value": value}]
        self.command("input.performActions", {
            "context": self.context,
            "actions": [{"type": "key", "id": "teclado", "actions": actions}]})

    def close(self):
        if self.socket is not None:
            try:
                self.command("browser.close", {})
            except Exception:
                pass
            self.socket.close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class WebKit:
    """WebKitGTK's MiniBrowser, driven by WebKitWebDriver."""

    def __init__(self):
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options
        # Selenium 4.8's own way of starting WebKitGTK's driver warns
        # of its own deprecated arguments.
        warnings.simplefilter("ignore", DeprecationWarning)
        options = Options()
        options.binary_location = MINIBROWSER
        options.add_argument("--automation")
        # Selenium 4.8's WebKitGTK driver takes the path, not a service.
        self.driver = webdriver.WebKitGTK(executable_path=WEBKIT_DRIVER,
                                          options=options)
        self.driver.set_window_size(1000, 900)

    def get(self, url):
        """Goes to url, and from then on records what the policy blocks:
        WebKitWebDriver cannot run a script before the page's own, nor
        read the console."""
        self.driver.get(url)
        self.evaluate(page_driver.WATCH)

    def violations(self):
        return self.evaluate(page_driver.VIOLATIONS)

    def evaluate(self, expression):
        return json.loads(self.driver.execute_async_script(
            "Promise.resolve(%s).then((v) => arguments[0](JSON.stringify(v)))"
            % expression))

    def type(self, keys):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        chain = ActionChains(self.driver)
        for key in keys:
            chain.send_keys(Keys.ENTER if key == "\r" else key)
        chain.perform()

    def traverse(self, delta):
        if delta < 0:
            self.driver.back()
        else:
            self.driver.forward()

    def close(self):
        self.driver.quit()


ENGINES = {"firefox": Firefox, "webkit": WebKit}
# Whether the engine keeps the page whole for Back: Firefox must not,
# as its screen reader loses a page restored so (pagina.js).
KEPT = {"firefox": False, "webkit": True}

# The terminal's rows once all written to it is parsed; the terminal is
# made if the page had not made it yet (window.pagina.terminal()).
SCREEN = """pagina.terminal().then((terminal) => new Promise((done) =>
terminal.write("", () => {
const b = terminal.buffer.active, rows = [];
for (let i = 0; i < terminal.rows; i++)
    rows.push(b.getLine(b.baseY + i).translateToString(true).trimEnd());
done(rows);
})))"""

# What the page shows before its terminal is made: its copy of the
# program's output.
COPY = """document.querySelector("#terminal .xterm") === null &&
document.querySelector("#terminal .copia").textContent"""

STATE = ("[document.body.dataset.estado,"
         " Number(document.body.dataset.esperas || 0)]")

# The page and its region marked, to be known again after Back.
MARK = """(() => { window.seguido = location.href;
document.querySelector("[role=log]").dataset.vieja = "1"; return true; })()"""

# Whether the page came back whole from the back/forward cache; its
# regions, each with whether it is the old one, and its updates; whether
# the keyboard is in the terminal; the text area's description.
RESTORED = """window.pagina === undefined ? null : ({
kept: window.seguido === location.href,
regions: Array.from(document.querySelectorAll("[role=log]"), (r) =>
    [r.dataset.vieja ?? null, r.children.length]),
focused: document.activeElement === pagina.teclado(),
description: document.getElementById(
    pagina.teclado().getAttribute("aria-describedby")).textContent})"""


class Options:
    engine = None
    linux = None


class EngineTest(unittest.TestCase):
    site = None

    def setUp(self):
        self.server = page_driver.Server(self.site, keep=False)
        self.browser = ENGINES[Options.engine]()

    def tearDown(self):
        self.browser.close()
        if self.server is not None:
            self.server.close()

    def settle(self, waits):
        return page_driver.settle(lambda: self.browser.evaluate(STATE), waits,
                                  pause=0.05)

    def converse(self, url, program, held=False):
        """One dialogue; held: the terminal's module is held back at the
        server until the first keys have been answered, so that the page
        shows its copy and echoes them there, as on a slow network."""
        if held:
            self.server.hold(page_driver.TERMINAL_MODULE)
        self.browser.get(url)
        self.settle(0)
        pty = page_driver.Pty(os.path.join(Options.linux, program, program))
        try:
            if held:
                # The copy shows what the terminal will.
                copy = self.browser.evaluate(COPY)
                self.assertIsInstance(copy, str)
                lines = [line.expandtabs().rstrip()
                         for line in copy.split("\n")]
                self.assertEqual(
                    lines + [""] * (page_driver.ROWS - len(lines)),
                    pty.rows())
            for n, keys in enumerate(DIALOGUES[program]):
                waits = self.browser.evaluate(STATE)[1]
                self.browser.type(keys)
                state = self.settle(waits)
                pty.step(keys)
                if held and n == 0:
                    # The first keys reached the program with no
                    # terminal; made, it shows the whole dialogue.
                    self.assertIsInstance(self.browser.evaluate(COPY), str)
                    self.server.release()
                self.assertEqual(self.browser.evaluate(SCREEN), pty.rows(),
                                 "after %r" % keys)
                if n == 0:
                    seen = page_driver.wait_until(
                        "the terminal's rows",
                        lambda: self.browser.evaluate(page_driver.READABLE))
                    self.assertEqual(page_driver.unreadable(seen), [])
            self.assertEqual(state, "fin")
            self.assertEqual(self.browser.evaluate(
                "pagina.terminal().then((terminal) => terminal.cols)"), 80)
            self.assertEqual(self.browser.violations(), [])
        finally:
            if held:
                self.server.release()
            pty.close()

    def back_or_forward(self, delta, question):
        """Back or Forward to a page the engine kept whole: a fresh
        region, the keyboard in the terminal, described by the question
        that waits."""
        self.browser.traverse(delta)
        seen = page_driver.wait_until("the page shown again", lambda: (
            lambda r: r is not None and (not r["kept"] or r["focused"]) and
            r)(
                self.browser.evaluate(RESTORED)))
        self.assertEqual(seen["kept"], KEPT[Options.engine])
        if not seen["kept"]:
            # Loaded afresh: its new run says that it runs, and its
            # first question.
            self.settle(0)
            heard = self.browser.evaluate(
                "document.querySelector('[role=log]').textContent")
            self.assertIn("está en marcha.", heard)
            return False
        self.assertEqual(seen["regions"], [[None, 0]])
        self.assertEqual(seen["description"], question)
        return True

    def test_back_and_forward_from_the_cache(self):
        # A page sent with no-store is not kept for Back.
        self.server.close()
        self.server = page_driver.Server(self.site)
        url = self.server.url
        self.browser.get(url + "adder.html")
        self.settle(0)
        self.browser.type("5\r")
        self.settle(1)
        self.browser.evaluate(MARK)
        self.browser.get(url + "evenodd.html")
        self.settle(0)
        self.browser.evaluate(MARK)
        kept = self.back_or_forward(-1, "Introduzca otro número:")
        waits = self.browser.evaluate(STATE)[1]
        self.browser.type("6\r" if kept else "5\r")
        if not kept:
            self.settle(waits)
            waits = self.browser.evaluate(STATE)[1]
            self.browser.type("6\r")
        self.assertEqual(self.settle(waits), "fin")
        heard = self.browser.evaluate(
            "document.querySelector('[role=log]').textContent")
        self.assertIn("la suma es: 11", heard)
        self.back_or_forward(1, "Introduzca un número:")
        self.settle(0)
        waits = self.browser.evaluate(STATE)[1]
        self.browser.type("7\r")
        self.assertEqual(self.settle(waits), "fin")
        self.assertIn("Es impar.", self.browser.evaluate(
            "document.querySelector('[role=log]').textContent"))

    def test_dialogues_then_offline(self):
        url = self.server.url
        for n, program in enumerate(DIALOGUES):
            with self.subTest(program=program):
                self.converse("%s?programa=%s" % (url, program), program,
                              held=n == 0)
        deadline = time.monotonic() + page_driver.TIMEOUT
        while not self.browser.evaluate(
                "navigator.serviceWorker.controller !== null"):
            self.assertLess(time.monotonic(), deadline,
                            "no service worker took the page")
            time.sleep(0.1)
        self.server.close()
        self.server = None
        # The worker answers with the policy the server sent.
        self.assertEqual(self.browser.evaluate(
            "fetch('adder.html').then((r) =>"
            " r.headers.get('Content-Security-Policy'))"), page_driver.POLICY)
        for program in DIALOGUES:
            with self.subTest(program=program, offline=True):
                self.converse("%s%s.html" % (url, program), program)


def missing(engine):
    """Why the engine cannot be driven here, or None."""
    needs = {"firefox": [(FIREFOX, "firefox-esr")],
             "webkit": [(WEBKIT_DRIVER, "webkit2gtk-driver"),
                        (MINIBROWSER, "libwebkit2gtk-4.1-0")]}[engine]
    for path, package in needs:
        if not os.access(path, os.X_OK):
            return "no %s: install Debian's %s" % (path, package)
    module = "websocket" if engine == "firefox" else "selenium"
    try:
        __import__(module)
    except ImportError:
        return ("this Python (%s) cannot import %s: install Debian's "
                "python3-%s and run it with /usr/bin/python3"
                % (sys.executable, module, module))
    if engine == "webkit" and not os.environ.get("DISPLAY"):
        return "no X server: run it under xvfb-run -a (Debian's xvfb)"
    try:
        import pyte  # noqa: F401
    except ImportError:
        return "no pyte: install Debian's python3-pyte"
    return None


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ENGINES:
        sys.exit("usage: test_engines.py firefox|webkit --site FOLDER "
                 "--linux BUILD")
    Options.engine = sys.argv.pop(1)
    EngineTest.site, Options.linux, rest = page_driver.arguments(sys.argv)
    problem = missing(Options.engine)
    if problem is None and not all(
            os.access(os.path.join(Options.linux or "", p, p), os.X_OK)
            for p in DIALOGUES):
        problem = ("no Linux build in %s to compare with: build the "
                   "default preset first" % Options.linux)
    page_driver.main(rest, problem)


if __name__ == "__main__":
    main()
