"""The web page in a real browser, and the Linux programs at a real
pseudo-terminal, driven alike so that their screens can be compared.

The site is served by Python's plain static server, on 127.0.0.1 and a
port that is free, with one header of its own, the site's strict
Content-Security-Policy (web/politica.txt, as web/servir.py sends it):
no cross-origin isolation (COOP/COEP) is sent.  The browser is
Debian's chromium, headless, with a profile of its own, driven by
Debian's selenium through chromedriver; what the policy blocks in a
page is recorded from the page's start, and so is its console.

Keys are given as a terminal sends them: "\\r" for Enter, "\\x7f" for
Backspace, "\\x15" for Ctrl+U, "\\x04" for Ctrl+D, "\\x03" for Ctrl+C.
They reach the page in one of several ways (WAYS): typed at a
keyboard, or as a phone's keyboard, dictation or an input method
deliver text, through the DevTools protocol.  A phone is emulated as
the protocol can: its screen's size, touch and a phone's user agent.
"""

import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

# The exit status CTest is told to count as a skipped test.
SKIP = 77
ROWS, COLUMNS = 24, 80
TIMEOUT = 20
# How long a pseudo-terminal must stay silent, its program asleep,
# before what it shows counts as all that the program wrote.
QUIET = 0.15

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FLAGS = ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--window-size=1000,900")

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TESTS)
sys.path.insert(0, os.path.join(os.path.dirname(TESTS), "web"))
from pseudoterminal import PseudoTerminal  # noqa: E402
import servir  # noqa: E402

# The site's policy, as its own server sends it.
POLICY = servir.POLITICA

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
except ImportError:
    webdriver = None


def missing_browser():
    """Why the browser cannot be driven here, or None."""
    if webdriver is None:
        return ("this Python (%s) cannot import selenium: install Debian's "
                "python3-selenium and run it with /usr/bin/python3"
                % sys.executable)
    for path, package in ((CHROMIUM, "chromium"),
                          (CHROMEDRIVER, "chromium-driver")):
        if not os.access(path, os.X_OK):
            return "no %s: install Debian's %s" % (path, package)
    return None


def settle(state_of, waits, pause=0.02):
    """Waits until the page's program has waited more than waits times,
    or has ended, asking state_of() for its state and count of waits;
    returns its state."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        state, count = state_of()
        if state in ("fin", "error") or (state != "cargando" and
                                          count > waits):
            return state
        if time.monotonic() > deadline:
            raise AssertionError("the page did not settle: %s, %d waits"
                                 % (state, count))
        time.sleep(pause)


def wait_until(what, check, timeout=TIMEOUT):
    """Waits until check() gives something true, and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        got = check()
        if got:
            return got
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class Server:
    """The site on a plain static server in a thread of this process,
    with the site's policy; with keep=False it lets nothing be kept in
    the browser's HTTP cache, so that a page seen offline can only have
    come from the service worker.  hold() keeps a file from being sent
    until release(), as a slow network would."""

    def __init__(self, folder, keep=True):
        self.held = set()
        self.released = threading.Event()
        server = self

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                if self.path.split("?")[0] in server.held:
                    server.released.wait(TIMEOUT)
                super().do_GET()

            def end_headers(self):
                if not keep:
                    self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Security-Policy", POLICY)
                super().end_headers()

            def log_message(self, *args):
                pass

        handler = functools.partial(Quiet, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def hold(self, path):
        self.released.clear()
        self.held.add(path)

    def release(self):
        self.held.clear()
        self.released.set()

    def close(self):
        self.release()
        self.httpd.shutdown()
        self.httpd.server_close()


# What the site's policy blocks in a page, kept in the page as it
# happens; run before the page's own scripts where the browser lets a
# test in that early, and again, harmless, once it has loaded.
WATCH = """(() => {
if (window.policyViolations === undefined) {
    window.policyViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => {
        policyViolations.push(`${e.effectiveDirective} blocked ` +
            `${e.blockedURI} at ${e.sourceFile}:${e.lineNumber} ${e.sample}`);
    }, true);
}
return true;
})()"""

VIOLATIONS = "window.policyViolations ?? ['the page was not watched']"


def about_the_policy(message):
    """Whether a line of a browser's console speaks of the policy."""
    return "content security policy" in message.lower().replace("-", " ")


# How the terminal's text and cursor show: the colour and font of the
# first row with text and what is behind it, the widths of a narrow and
# a wide letter in that font, the cursor's colour (its outline's, when
# the terminal has not the focus) and what is behind it, and its size.
READABLE = """(() => {
const rows = Array.from(document.querySelectorAll("#terminal .xterm-rows > div"));
const row = rows.find((r) => r.textContent.trim() !== "");
const cursor = document.querySelector("#terminal .xterm-rows .xterm-cursor");
if (row === undefined || cursor === null)
    return null;
const text = Array.from(row.querySelectorAll("span"))
    .find((s) => s.textContent.trim() !== "") ?? row;
function behind(element) {
    for (let e = element; e !== null; e = e.parentElement) {
        const colour = getComputedStyle(e).backgroundColor;
        if (colour !== "transparent" && !/^rgba\(.*, 0\)$/.test(colour))
            return colour;
    }
    return "rgb(255, 255, 255)";
}
const style = getComputedStyle(text);
const pen = document.createElement("canvas").getContext("2d");
pen.font = `${style.fontSize} ${style.fontFamily}`;
const width = (letter) => pen.measureText(letter.repeat(20)).width / 20;
const mark = getComputedStyle(cursor);
const box = cursor.getBoundingClientRect();
return {
    text: style.color, background: behind(text), font: style.fontFamily,
    narrow: width("i"), wide: width("W"),
    cursor: cursor.classList.contains("xterm-cursor-outline") ?
        mark.outlineColor : mark.backgroundColor,
    behindCursor: behind(cursor.parentElement),
    cursorSize: [box.width, box.height],
};
})()"""


def rgb(colour):
    """The red, green and blue of a CSS colour as a browser computes it."""
    parts = colour[colour.index("(") + 1:colour.index(")")].split(",")
    return [float(p) for p in parts[:3]]


def contrast(one, other):
    """WCAG's contrast ratio of two colours."""
    def luminance(colour):
        r, g, b = (c / 255 for c in rgb(colour))
        return sum(k * (c / 12.92 if c <= 0.04045
                        else ((c + 0.055) / 1.055) ** 2.4)
                   for k, c in ((0.2126, r), (0.7152, g), (0.0722, b)))
    light, dark = sorted((luminance(one), luminance(other)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


def unreadable(seen):
    """What keeps a person from reading the terminal, from READABLE's
    measures: text of too little contrast (WCAG's 4.5:1), a font whose
    letters differ in width, a cursor not to be seen (3:1, as WCAG asks
    of what is not text)."""
    if seen is None:
        return ["no row of text or no cursor in the terminal"]
    problems = []
    if contrast(seen["text"], seen["background"]) < 4.5:
        problems.append("text %(text)s on %(background)s" % seen)
    if abs(seen["narrow"] - seen["wide"]) > 0.01:
        problems.append("a proportional font: %(font)s, i %(narrow).2f px,"
                        " W %(wide).2f px" % seen)
    if contrast(seen["cursor"], seen["behindCursor"]) < 3 or \
            min(seen["cursorSize"]) <= 0:
        problems.append("cursor %(cursor)s on %(behindCursor)s, %(cursorSize)s"
                        % seen)
    return problems


class Browser:
    """Headless chromium with a fresh profile of its own, which records
    what the site's policy blocks in each page it loads (violations)."""

    def __init__(self):
        self.profile = tempfile.mkdtemp()
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in FLAGS:
            options.add_argument(flag)
        options.add_argument("--user-data-dir=" + self.profile)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER),
                                       options=options)
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                    {"source": WATCH})

    def violations(self):
        """What the policy has blocked in the page, and what the console
        has said of the policy since the last time asked."""
        return self.driver.execute_script("return " + VIOLATIONS) + [
            entry["message"] for entry in self.driver.get_log("browser")
            if about_the_policy(entry["message"])]

    def readable(self):
        return self.driver.execute_script("return " + READABLE)

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


# Runs a function's body with the page's terminal as terminal, made if
# the page had not made it yet (window.pagina.terminal()); the body's
# arguments are the script's, and what it returns, or the value of the
# promise it returns, is the script's answer.
IN_TERMINAL = """
const done = arguments[arguments.length - 1];
pagina.terminal().then((terminal) => (() => { %s })()).then(done);
"""

# The rows the terminal shows, as text without trailing blanks; an empty
# write's callback comes once all written before it is parsed.
SCREEN = """
return new Promise((done) => terminal.write("", () => {
    const b = terminal.buffer.active, rows = [];
    for (let i = 0; i < terminal.rows; i++)
        rows.push(b.getLine(b.baseY + i).translateToString(true).trimEnd());
    done(rows);
}));
"""

# The rows of the whole buffer, scrolled-off ones included.
BUFFER = """
return new Promise((done) => terminal.write("", () => {
    const b = terminal.buffer.active, rows = [];
    for (let i = 0; i < b.length; i++)
        rows.push(b.getLine(i).translateToString(true).trimEnd());
    done(rows);
}));
"""


def in_terminal(driver, code, *arguments):
    """What code, a function's body that may use terminal, returns."""
    return driver.execute_async_script(IN_TERMINAL % code, *arguments)


# The text put on the clipboard, for a paste.
CLIPBOARD = """
navigator.clipboard.writeText(arguments[0]).then(() => arguments[1](null),
    (e) => arguments[1](String(e)));
"""

CONTROL_KEYS = {"\x15": "u", "\x04": "d", "\x03": "c"}

PHONE_AGENT = ("Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 "
               "(KHTML, like Gecko) Chrome/156.0.0.0 Mobile Safari/537.36")
# A phone's screen, and what it leaves of it with its keyboard open.
PHONE = (390, 844)
PHONE_WITH_KEYBOARD = (390, 450)


# The terminal's module, which the page fetches once it has shown itself.
TERMINAL_MODULE = "/xterm/xterm.js"


def held_terminal(server, driver):
    """Until the context ends, the terminal's module is not sent, and
    chromium asks the server for every file, past its cache and the
    service worker: the page has only its copy of the program's output."""
    class Held:
        def __enter__(self):
            driver.execute_cdp_cmd("Network.enable", {})
            driver.execute_cdp_cmd("Network.setCacheDisabled",
                                   {"cacheDisabled": True})
            driver.execute_cdp_cmd("Network.setBypassServiceWorker",
                                   {"bypass": True})
            server.hold(TERMINAL_MODULE)

        def __exit__(self, *exception):
            server.release()
            driver.execute_cdp_cmd("Network.setBypassServiceWorker",
                                   {"bypass": False})
            driver.execute_cdp_cmd("Network.setCacheDisabled",
                                   {"cacheDisabled": False})
            driver.execute_cdp_cmd("Network.disable", {})
    return Held()


def emulate_phone(driver, size):
    width, height = size
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 3,
        "mobile": True})
    driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                           {"enabled": True, "maxTouchPoints": 5})
    driver.execute_cdp_cmd("Emulation.setUserAgentOverride",
                           {"userAgent": PHONE_AGENT})


KEY_CODES = {"\r": ("Enter", 13), "\x7f": ("Backspace", 8)}


def paste(driver, text):
    """A paste as a person makes one: the text on the clipboard, then
    Ctrl+V, whose paste the browser carries out itself."""
    origin = driver.execute_script("return location.origin")
    driver.execute_cdp_cmd("Browser.grantPermissions", {
        "origin": origin,
        "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    error = driver.execute_async_script(CLIPBOARD, text)
    if error is not None:
        raise AssertionError("the clipboard took no text: " + error)
    key = {"key": "v", "code": "KeyV", "windowsVirtualKeyCode": 86,
           "modifiers": 2}
    driver.execute_cdp_cmd("Input.dispatchKeyEvent",
                           dict(key, type="rawKeyDown", commands=["paste"]))
    driver.execute_cdp_cmd("Input.dispatchKeyEvent", dict(key, type="keyUp"))


def press(driver, name, code, text=None):
    """A key pressed and released, as the keyboard's driver sends it."""
    down = {"type": "rawKeyDown", "key": name, "code": name,
            "windowsVirtualKeyCode": code}
    driver.execute_cdp_cmd("Input.dispatchKeyEvent", down)
    if text is not None:
        driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": "char", "key": name, "text": text,
            "unmodifiedText": text, "windowsVirtualKeyCode": code})
    driver.execute_cdp_cmd("Input.dispatchKeyEvent", dict(down, type="keyUp"))


def insert(driver, text):
    driver.execute_cdp_cmd("Input.insertText", {"text": text})


def compose(driver, text):
    """An input method's text being composed, not yet committed."""
    driver.execute_cdp_cmd("Input.imeSetComposition", {
        "text": text, "selectionStart": len(text),
        "selectionEnd": len(text)})


def by_insert_text(driver, word):
    """Text with no key event: an emoji panel, dictation, many phone
    keyboards."""
    insert(driver, word)


def by_composition(driver, word):
    """An input method composing the word letter by letter, then
    committing it."""
    for i in range(1, len(word) + 1):
        compose(driver, word[:i])
    insert(driver, word)


def by_cancelled_composition(driver, word):
    """A composition given up (Escape at the input method) before the
    word is typed."""
    compose(driver, "zz")
    compose(driver, "")
    insert(driver, word)


def by_erased_composition(driver, word):
    """The word with a wrong letter composed after it, committed, then
    erased with Backspace."""
    by_composition(driver, word + "9")
    press(driver, "Backspace", 8)


def by_android_keys(driver, word):
    """Android's keyboards: every key a keydown with keyCode 229, the
    word composed as it grows, and committed at its end."""
    for i in range(1, len(word) + 1):
        down = {"type": "rawKeyDown", "key": "Unidentified",
                "windowsVirtualKeyCode": 229}
        driver.execute_cdp_cmd("Input.dispatchKeyEvent", down)
        compose(driver, word[:i])
        driver.execute_cdp_cmd("Input.dispatchKeyEvent",
                               dict(down, type="keyUp"))
    insert(driver, word)


# How text is put in, by name; each but the keyboard leaves Enter,
# Backspace and Ctrl to key events, as phones send them.
WAYS = {
    "insert_text": by_insert_text,
    "composition": by_composition,
    "cancelled_composition": by_cancelled_composition,
    "erased_composition": by_erased_composition,
    "android_keys": by_android_keys,
}


class Page:
    """One program's page, loaded afresh; with no url, the page the
    browser has just gone to."""

    def __init__(self, browser, url=None, program=None):
        self.driver = browser.driver
        if url is not None:
            self.driver.get("%s?programa=%s" % (url, program))
        self.settle(0)

    def state(self):
        return self.driver.execute_script(
            "return [document.body.dataset.estado,"
            " Number(document.body.dataset.esperas || 0)]")

    def settle(self, waits):
        return settle(self.state, waits)

    def type(self, keys):
        """Types keys at the terminal, with the keyboard."""
        chain = ActionChains(self.driver)
        for key in keys:
            if key == "\r":
                chain.send_keys(Keys.ENTER)
            elif key == "\x7f":
                chain.send_keys(Keys.BACKSPACE)
            elif key in CONTROL_KEYS:
                chain.key_down(Keys.CONTROL).send_keys(CONTROL_KEYS[key])
                chain.key_up(Keys.CONTROL)
            else:
                chain.send_keys(key)
        chain.perform()

    def paste(self, text):
        paste(self.driver, text)

    def deliver(self, keys, way):
        """Keys put in by way (a name in WAYS): runs of text as that
        way gives them, the other keys pressed."""
        text = ""
        for key in keys + "\0":
            if key >= " " and key != "\x7f":
                text += key
                continue
            if text:
                WAYS[way](self.driver, text)
                text = ""
            if key in KEY_CODES:
                name, code = KEY_CODES[key]
                press(self.driver, name, code, "\r" if key == "\r" else None)
            elif key != "\0":
                self.type(key)

    def step(self, keys, paste=False, way=None):
        """Keys typed, pasted, or put in by way; returns the state they
        lead to."""
        waits = self.state()[1]
        if paste:
            self.paste(keys.replace("\r", "\n"))
        elif way is not None:
            self.deliver(keys, way)
        else:
            self.type(keys)
        return self.settle(waits)

    def columns(self):
        return in_terminal(self.driver, "return terminal.cols")

    def screen(self):
        return in_terminal(self.driver, SCREEN)

    def buffer(self):
        return in_terminal(self.driver, BUFFER)

    def status(self):
        return self.driver.execute_script(
            "return document.getElementById('estado').textContent")


class Pty(PseudoTerminal):
    """A Linux program with a pseudo-terminal of the page's size for all
    three standard streams, as its controlling terminal, read back as a
    screen by pyte."""

    def __init__(self, program, columns=COLUMNS):
        env = {k: v for k, v in os.environ.items()
               if k != "LANG" and not k.startswith("LC_")}
        env["LC_ALL"] = "C.UTF-8"
        super().__init__([program], rows=ROWS, columns=columns, screen=True,
                         env=env)
        self.settle()

    def drain(self, timeout):
        """Reads what the terminal shows; False when nothing came."""
        return self.read(timeout)

    def settle(self):
        """Waits until the program has read all it could and sleeps,
        or has ended, and the terminal shows all that it wrote."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if self.drain(QUIET):
                continue
            if self.popen.poll() is not None or (self.asleep() and
                                                 not self.unread()):
                if not self.drain(QUIET):
                    return
        raise AssertionError("the program did not settle")

    def step(self, keys, paste=False):
        # A person's Ctrl+C comes after the echo of what was typed
        # before it; written at once, the echo would still be queued
        # when the kernel flushes the terminal for the interrupt.
        before, interrupt, after = keys.partition("\x03")
        if interrupt and before:
            os.write(self.master, before.encode("utf-8"))
            while self.drain(QUIET):
                pass
            keys = interrupt + after
        os.write(self.master, keys.encode("utf-8"))
        self.settle()

    def rows(self):
        return self.lines()


class InTheBrowser(unittest.TestCase):
    """A test case with the site served and one browser for the class;
    site is set from the command line before the tests run."""

    site = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server(InTheBrowser.site)
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()


def main(rest, problem):
    """Runs the tests, or says why they cannot run here and skips."""
    if problem:
        print("SKIPPED:", problem)
        sys.exit(SKIP)
    unittest.main(argv=rest, verbosity=2)


def arguments(argv):
    """--site FOLDER and --linux FOLDER from argv; the rest for unittest."""
    options = {"--site": None, "--linux": None}
    rest = [argv[0]]
    i = 1
    while i < len(argv):
        if argv[i] in options and i + 1 < len(argv):
            options[argv[i]] = argv[i + 1]
            i += 2
        else:
            rest.append(argv[i])
            i += 1
    return options["--site"], options["--linux"], rest
