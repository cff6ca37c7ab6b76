"""The page as a blind person uses it: GNOME's Orca reading the page in
Firefox ESR or Chromium, on a desktop of its own (desktop.py), the
keys typed with xdotool, what Orca says taken from its voice's log.

    test_screen_reader.py SITE [--linux BUILD] [--browsers firefox,chromium]
              [--conditions rest,busy] [--sessions 1] [--actions 4]
              [--semilla N] [--session S] [--letters 80] [--keep DIR]

A person's sessions are drawn from a seed, printed first: a program's
page, then actions drawn at random, each with what the person does and
waits for, as people do: answer once the question is heard, type
several answers ahead at an ordinary pace, paste several, Tab away and
back, open another program's page and go Back and Forward between the
two, Reload, start the program again (F2), press the key at gradestats'
end; --actions of them after the first page.  The site is opened by
its address once in each browser; each session goes to its programs by
their links.  --sessions sessions run in each browser (a desktop
each), in each condition: "rest", the machine as it is, and "busy",
every core kept busy with Orca at a lower priority, as on a slow
school computer.
--semilla N draws the same sessions again; --session S runs the one
session of seed S that a run printed.

BUILD is a Linux build of the programs (build/default, the default):
what each program writes through a pipe for the answers the session
gave it is what the person must hear.  After every session:

- each line a program wrote, and its end status after its last line,
  was heard whole (in an utterance that ended) after the person's last
  key that could cut it, that is after the last key of the action that
  made the program write it, in the program's order;
- after the person comes back to the terminal (Tab, Back, Forward, a
  button), the question that waits (or the last line of a program that
  has ended) is said before the next key;
- no English; none of the typed answers said back by the page;
- the page's region (read over AT-SPI after every action) never held a
  line more times than the program wrote it, and the page shown is the
  one the person went to (Back and Forward are the browser's).

A failed session fails the run; nothing runs again.  A line lost or
said twice by the screen reader itself is counted, not failed: when the
page's region held the line once, with its run's lines in order, and
Orca's own notes show it dropping the line (its flood rule; a message
it presented that its voice never finished with no key pressed) or
saying a message again.  Orca's taking the region for one in a tab not
shown, after Back or Forward, is the page's to avoid.

Everything runs as a user made for the run (when run as root), under a
home and D-Bus session of its own, removed at the end; without root the
suite runs the desktop as the user it runs as, and says skipped when
that user has an Orca running already, or a package is missing.
"""

import argparse
import importlib.util
import json
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "web"))
import servir  # noqa: E402
from desktop import Desktop  # noqa: E402

SKIP = 77

# What the suite needs, and the Debian package that has it.
NEEDED = [
    ("/usr/bin/orca", "orca"),
    ("/usr/bin/speech-dispatcher", "speech-dispatcher"),
    ("/usr/lib/speech-dispatcher-modules/sd_generic", "speech-dispatcher"),
    ("/usr/libexec/at-spi-bus-launcher", "at-spi2-core"),
    ("/usr/bin/dbus-daemon", "dbus-daemon"),
    ("/usr/bin/gdbus", "libglib2.0-bin"),
    ("/usr/bin/Xvfb", "xvfb"),
    ("/usr/bin/xdotool", "xdotool"),
    ("/usr/lib/python3/dist-packages/pyatspi", "python3-pyatspi"),
    ("/usr/lib/python3/dist-packages/gi", "python3-gi"),
    ("/usr/share/i18n/locales/es_ES", "locales"),
]
BROWSERS = {
    "firefox": [("/usr/bin/firefox-esr", "firefox-esr"),
                ("/usr/lib/firefox-esr/browser/extensions/"
                 "langpack-es-ES@firefox-esr.mozilla.org.xpi",
                 "firefox-esr-l10n-es-es")],
    "chromium": [("/usr/bin/chromium", "chromium")],
}

# Words that a Spanish person should never hear, as xterm, a browser or
# an untranslated Orca would say them.
ENGLISH = set("""the and to of with or is are for this that too much output
announce navigate rows manually read input enter search address press
new tab loading page window button link heading level entry focus mode
browse leaving entering clickable list item status blank done finished
load please wait screen reader back forward reload""".split())

# How Orca names the keys it echoes that are no letter or digit.
KEY_NAMES = {".": "punto", ":": "dos puntos", "/": "barra",
             "\r": "intro", "-": "guión", " ": "espacio"}
CONTROL_ECHO = {"l", "v", "c", "r", "control", "control izquierdo",
                "intro", "tab", "mayúsculas izquierda", "alt",
                "alt izquierdo", "izquierda", "derecha"}

# An utterance that begins inside an SSML entity is Orca saying again a
# piece of its own escaped text (">>>" in gradestats' lines): not the
# page's.
REPEATED = re.compile(r"\s*(?:gt|lt|amp|quot|apos);")

# Seconds: how long the last utterance must have ended before the
# person goes on, once what they wait for is heard; how long they wait
# in silence for what does not come; the longest wait for an action.
QUIET = 0.4
SILENCE = 3.0
LONGEST_STEP = 20.0
# Milliseconds between keys, as a person types.
KEYSTROKE = 120

# What the page's region says of a run before the program's lines.
RUNNING = "%s está en marcha."

# The browser's focused object's text (the address bar's), or the
# document shown, its live region's paragraphs and the focused object.
ACCESSIBLE = r'''
import json, sys, pyatspi
def found(root, roles=(), states=(), attributes=(), n=1):
    # The accessibility bridge's own search, in the application's
    # process: walking a page with a terminal in it object by object
    # over D-Bus took most of a minute.
    col = root.queryCollection()
    state_set = pyatspi.StateSet()
    for state in states:
        state_set.add(state)
    rule = col.createMatchRule(
        state_set.raw(), col.MATCH_ALL if states else col.MATCH_NONE,
        list(attributes), col.MATCH_ANY if attributes else col.MATCH_NONE,
        list(roles), col.MATCH_ANY if roles else col.MATCH_NONE,
        "", col.MATCH_NONE, False)
    return col.getMatches(rule, col.SORT_ORDER_CANONICAL, n, True)
res = {"title": None, "region": None, "focus": None}
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name.lower() not in ("firefox", "chromium"):
        continue
    for focus in found(app, states=[pyatspi.STATE_FOCUSED]):
        try:
            text = focus.queryText().getText(0, -1)
        except Exception:
            text = ""
        res["focus"] = [focus.name, focus.getRoleName(), focus.description,
                        text]
    if sys.argv[1:] == ["focus"]:
        break
    for doc in found(app, roles=[pyatspi.ROLE_DOCUMENT_WEB],
                        states=[pyatspi.STATE_SHOWING]):
        res["title"] = doc.name
        # Firefox makes role="log" a section that says its role.
        for log in (found(doc, attributes=["xml-roles:log"]) or
                    found(doc, roles=[pyatspi.ROLE_LOG])):
            res["region"] = [h.queryText().getText(0, -1)
                             for h in log if h is not None]
    break
print(json.dumps(res, ensure_ascii=False))
'''

# Holds the clipboard with what it reads, as an application the person
# copied from would, until it is ended.
CLIPBOARD = r'''
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.stdin.read(), -1)
print("ready", flush=True)
Gtk.main()
'''


def missing(browsers):
    """Why the suite cannot run here, or None."""
    for browser in browsers:
        if browser not in BROWSERS:
            return "no browser called %r" % browser
        for path, package in NEEDED + BROWSERS[browser]:
            if not os.path.exists(path):
                return "no %s: install Debian's %s (./run setup reader)" % (
                    path, package)
    if not os.path.exists("/usr/bin/python3"):
        return "no /usr/bin/python3"
    if importlib.util.find_spec("pyte") is None:
        return ("this Python (%s) cannot import pyte: install Debian's "
                "python3-pyte and run it with /usr/bin/python3"
                % sys.executable)
    if os.getuid() != 0:
        others = subprocess.run(
            ["pgrep", "-u", str(os.getuid()), "-x", "orca"],
            capture_output=True, text=True).stdout.split()
        if others:
            return ("another Orca of this user is running (pid %s): Orca "
                    "allows one a user; as root the suite makes a user of "
                    "its own" % ", ".join(others))
    return None


# -- What the programs write ---------------------------------------------

def normalise(text):
    """The words of a text as a voice says them: lower case, without
    punctuation."""
    clean = "".join(c if unicodedata.category(c)[0] in "LN" else " "
                    for c in text.lower())
    return clean.split()


def lines(text):
    return [line.strip() for line in text.replace("\r", "").split("\n")
            if line.strip()]


class Programs:
    """Each program's output for the answers given to it, from the Linux
    build through a pipe: what it writes on standard output before it
    reads the answer after the last one given.  Its report of an input
    that ended early goes to standard error, and the key wait at
    gradestats' end takes the end of the input for the key."""

    def __init__(self, linux):
        self.linux = linux
        self.outputs = {}
        self.done = {}
        self.last = {}
        for program in RANDOM_DIALOGUES:
            with open(os.path.join(ROOT, program, "pruebas.json")) as f:
                cases = json.load(f)
            self.last[program] = (
                cases["dialogo"][-1][0].strip().split("\n")[-1].strip()
                if cases.get("tecla") else None)

    def run(self, program, answers):
        """(its output, whether it waited for a line the input lacked,
        its status)."""
        cache_key = (program, tuple(answers))
        if cache_key not in self.outputs:
            finished = subprocess.run(
                [os.path.join(self.linux, program, program)],
                input="".join(r + "\n" for r in answers).encode("cp1252"),
                capture_output=True, timeout=20)
            self.outputs[cache_key] = (
                finished.stdout.decode("cp1252"), finished.stderr != b"",
                finished.returncode)
        return self.outputs[cache_key]

    def output(self, program, answers):
        """(the lines written before any answer and after each, what the
        program waits for then: "linea", "tecla" or None once ended,
        its status once ended).  Answers after its end are not read."""
        cache_key = (program, tuple(answers))
        if cache_key in self.done:
            return self.done[cache_key]
        steps, before = [], ""
        for n in range(len(answers) + 1):
            text, lacked, state = self.run(program, answers[:n])
            new_ones = lines(text[len(before):])
            before = text
            steps.append(new_ones)
            if lacked:
                waits, state = "linea", None
            elif (self.last[program] and new_ones and
                  new_ones[-1] == self.last[program]):
                waits, state = "tecla", None
            else:
                waits = None
            self.done[(program, tuple(answers[:n]))] = (
                list(steps), waits, state)
            if waits is None:
                break
        result = self.done[(program, tuple(answers[:len(steps) - 1]))]
        self.done[cache_key] = result
        return result

def final_state(program, state):
    return "%s terminó con el estado %d%s" % (
        program, state, " (sin errores)." if state == 0 else " (error).")


# What a person answers each program, drawn: mostly what it asks for,
# sometimes what it refuses.
def degree(rng):
    if rng.random() < 0.2:
        return rng.choice(["11", "-1", "10.5", "abc"])
    return "%g" % (rng.randint(0, 40) / 4)


def integer(rng):
    if rng.random() < 0.2:
        return rng.choice(["abc", "1.5", "x"])
    return str(rng.randint(-99, 99))


RANDOM_DIALOGUES = {"adder": integer, "evenodd": integer,
                    "gradestats": degree}


# -- What the person does ------------------------------------------------

class Run:
    """A run of a program on a page: the answers it was given and, for
    what it wrote after each (the first for its start), the moment of
    the last key of the action that made it write that."""

    def __init__(self, program, moment):
        self.program = program
        self.answers = []
        self.moments = [moment]
        self.left = None


class Page:
    """A program's page as loaded once: its runs, the oldest first."""

    number = 0

    def __init__(self, program, moment):
        Page.number += 1
        self.id = Page.number
        self.program = program
        self.runs = [Run(program, moment)]

    def run(self):
        return self.runs[-1]


class Person:
    """One session: a person at the browser with Orca, what they did,
    and what the page's region held after each of their actions."""

    def __init__(self, desktop, url, programs, seed):
        self.e = desktop
        self.url = url
        self.programs = programs
        self.rng = random.Random(seed)
        self.history = []     # the session's pages, as the browser's history
        self.where = -1
        self.typed = []       # (moment, answer or None, keys)
        self.returns = []     # (moment, page, what must be said)
        self.regions = []     # (moment, page, the region's paragraphs)
        self.actions = []     # (moment, what was done)
        self.shown_ones = []  # (moment, the page the browser shows then)
        self.faults = []      # what went wrong while acting
        self.start = time.monotonic()

    # -- the model --

    def page(self):
        return self.history[self.where]

    def state(self, run=None):
        c = run or self.page().run()
        return self.programs.output(c.program, c.answers)

    def waits(self):
        c = self.page().run()
        if c.left is not None:
            return None
        return self.state(c)[1]

    def pending(self):
        """What the page's program says last: the question that waits,
        or its last line."""
        c = self.page().run()
        steps = self.state(c)[0]
        every_line = [l for p in steps for l in p]
        return every_line[-1] if every_line else None

    def awaited(self):
        """The words that tell the person the page has answered: the
        end status once the program has ended, else its last line."""
        c = self.page().run()
        steps, waits, state = self.state(c)
        if c.left is None and waits is None:
            return normalise(final_state(c.program, state))
        return normalise(self.pending() or "")

    # -- keys --

    def note(self, what):
        self.actions.append((time.monotonic(), what))
        print("    %6.2f %s" % (time.monotonic() - self.start, what),
              flush=True)

    def keys(self, *names):
        moment = time.monotonic()
        self.e.run(["xdotool", "key", "--delay", str(KEYSTROKE)] +
                   list(names))
        self.typed.append((moment, None, " ".join(names)))
        return time.monotonic()

    def write(self, text):
        """An answer and Enter (xdotool's type takes every word after it
        as text, and types a line break as no Enter)."""
        moment = time.monotonic()
        if text:
            self.e.run(["xdotool", "type", "--delay", str(KEYSTROKE), "--",
                        text])
        self.e.run(["xdotool", "key", "Return"])
        self.typed.append((moment, text, text + "\r"))
        return time.monotonic()

    def read(self, focus_only=False):
        try:
            return json.loads(self.e.run(
                ["/usr/bin/python3", "-c", ACCESSIBLE] +
                (["focus"] if focus_only else []), deadline=60))
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired,
                ValueError):
            return {"title": None, "region": None, "focus": None}

    def wait_for(self, since, words=None):
        """Waits as a person does: until words (what they wait for)
        have been said after since and the voice has been quiet a
        moment; when they never come, until the voice, once it has said
        something, has been quiet a while.  Whether they were said."""
        limit = time.monotonic() + LONGEST_STEP
        while time.monotonic() < limit:
            heard_ones = []
            for d in self.e.voice.utterances(since):
                if not echo(self, d):
                    heard_ones += normalise(d[2])
            said = bool(words) and holds(heard_ones, words)
            silent_for = self.e.voice.silent_for(since)
            if silent_for is not None and (
                    (said and silent_for >= QUIET) or
                    (heard_ones and silent_for >= SILENCE)):
                return said
            time.sleep(0.1)
        return False

    def look(self, title=None):
        """The region as it is now, kept with the page shown; and
        whether that page is the program's the person expects."""
        reading = self.read()
        page = self.page()
        self.regions.append((time.monotonic(), page, reading["region"]))
        if reading["title"] is not None and not reading["title"].startswith(
                page.program):
            self.faults.append("%s: the browser shows %r, not %s's page" % (
                title or "after the action", reading["title"],
                page.program))
        return reading

    # -- actions --

    def go(self, program):
        """The program's link on the page, reached with Shift+Tab, and
        Enter: its page, a new entry in the history."""
        self.note("follows the link to %s" % program)
        for _ in range(10):
            before = self.read(focus_only=True)["focus"]
            self.keys("shift+Tab")
            # A busy browser moves the focus some time after the key.
            limit = time.monotonic() + 5
            while True:
                focus = self.read(focus_only=True)["focus"]
                if focus != before or time.monotonic() > limit:
                    break
                time.sleep(0.2)
            if focus and focus[0] == program and focus[1] == "link":
                break
        else:
            raise AssertionError("no link to %s by Shift+Tab" % program)
        moment = self.keys("Return")
        del self.history[self.where + 1:]
        self.history.append(Page(program, moment))
        self.where += 1
        self.shown_ones.append((moment, self.page()))
        self.wait_for(moment, self.awaited())
        self.look()

    def open_page(self, address):
        """Ctrl+L, the address, checked (a key may be lost on a busy
        machine), and Enter: the browser's first page.  The load is held
        while the address is typed: a browser's list of suggestions
        floods Orca with events for many seconds."""
        self.e.pause_cores(True)
        try:
            for _ in range(3):
                self.keys("ctrl+l")
                time.sleep(0.3)
                self.e.run(["xdotool", "type", "--delay", "60",
                            address])
                self.typed.append((time.monotonic(), None, address))
                written = self.typed_bar(address)
                if written == address:
                    break
                print("      the address bar held %r; typed again" % written,
                      flush=True)
        finally:
            self.e.pause_cores(False)
        moment = self.keys("Return")
        self.wait_for(moment)
        self.e.wait_silence(moment, SILENCE, LONGEST_STEP)

    def typed_bar(self, address):
        """What the address bar holds once the browser has taken the
        keys sent: the address, or what it has held unchanged for a
        second that is not the start of the address (a key lost)."""
        limit = time.monotonic() + 30
        before, since = None, time.monotonic()
        while time.monotonic() < limit:
            focus = self.read(focus_only=True)["focus"]
            written = focus[3] if focus else None
            if written == address:
                return written
            if written != before:
                before, since = written, time.monotonic()
            elif (time.monotonic() - since >= 1.0 and
                  not address.startswith(written or "")):
                break
            time.sleep(0.2)
        return before

    def remaining(self, n):
        """Up to n answers the program will still read as lines, drawn."""
        c = self.page().run()
        answers = []
        while len(answers) < n:
            if self.programs.output(c.program, c.answers +
                                    answers)[1] != "linea":
                break
            answers.append(RANDOM_DIALOGUES[c.program](self.rng))
        return answers

    def answer(self):
        reply = self.remaining(1)[0]
        self.note("answers %r once the question is heard" % reply)
        c = self.page().run()
        moment = self.write(reply)
        c.answers.append(reply)
        c.moments.append(moment)
        self.wait_for(moment, self.awaited())
        self.look()

    def type_ahead(self):
        n = self.rng.randint(2, 4)
        answers = []
        while len(answers) < 2:
            answers = self.remaining(n)
        self.note("types ahead %s" % " ".join(r + "⏎" for r in answers))
        c = self.page().run()
        done = []
        for reply in answers:
            done.append(self.write(reply))
        c.answers += answers
        # Every line it made written is to be heard after the last key.
        c.moments += [done[-1]] * len(answers)
        self.wait_for(done[-1], self.awaited())
        self.look()

    def paste(self):
        answers = self.remaining(self.rng.randint(2, 14))
        self.note("pastes %s" % " ".join(r + "⏎" for r in answers))
        text = "".join(r + "\n" for r in answers)
        environment = dict(self.e.environment, NO_AT_BRIDGE="1")
        environment.pop("GTK_MODULES", None)
        clipboard = subprocess.Popen(
            ["/usr/bin/python3", "-c", CLIPBOARD], env=environment,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True,
            **self.e.as_user())
        try:
            clipboard.stdin.write(text.encode())
            clipboard.stdin.close()
            clipboard.stdout.readline()
            self.keys("ctrl+v")
            # The paste is in the page as soon as the key is: the page
            # may answer, and be heard, before xdotool has ended.
            moment = self.typed[-1][0]
            c = self.page().run()
            c.answers += answers
            c.moments += [moment] * len(answers)
            self.typed.append((moment, text, ""))
            self.wait_for(moment, self.awaited())
        finally:
            clipboard.kill()
            clipboard.wait()
        self.look()

    def back(self, moment, how):
        """The person is back at the terminal: the question that waits,
        or the last line, must be said before they go on."""
        pending = self.pending()
        if pending:
            self.returns.append((moment, self.page(), pending, how))
        self.wait_for(moment, normalise(pending or ""))

    def tab(self):
        # Some first read the screen a while: the page may still reckon
        # the last update unheard, and say it again at any key.
        pause = self.rng.choice([0, 3, 6])
        self.note("Tab away after %d s, then Shift+Tab back" % pause)
        time.sleep(pause)
        moment = self.keys("Tab")
        self.wait_for(moment)
        moment = self.keys("shift+Tab")
        self.back(moment, "Shift+Tab")
        self.look()

    def go_history(self, step):
        name = "Back" if step < 0 else "Forward"
        self.note(name)
        moment = self.keys("alt+Left" if step < 0 else "alt+Right")
        self.where += step
        self.shown_ones.append((moment, self.page()))
        self.wait_for(moment)
        reading = self.look(name)
        # A page the browser did not keep loads again: a new run, whose
        # region holds its first lines alone.
        page = self.page()
        first = [RUNNING % page.program] + self.programs.output(
            page.program, [])[0][0]
        if (page.run().answers and
                normalise(" ".join(reading["region"] or [])) ==
                normalise(" ".join(first))):
            print("      the page was loaded again", flush=True)
            new = Page(page.program, moment)
            self.history[self.where] = new
            self.shown_ones.append((moment, new))
            self.wait_for(moment, self.awaited())
        else:
            self.back(moment, name)

    def reload(self):
        self.note("Reload (Ctrl+R)")
        moment = self.keys("ctrl+r")
        self.history[self.where] = Page(self.page().program, moment)
        self.shown_ones.append((moment, self.page()))
        self.wait_for(moment, self.awaited())
        self.look()

    def restart(self):
        """F2, the key the help gives for starting again at any moment."""
        self.note("starts again (F2)")
        c = self.page().run()
        if self.waits() is not None:
            c.left = time.monotonic()
        moment = self.keys("F2")
        self.page().runs.append(Run(c.program, moment))
        self.wait_for(moment, self.awaited())
        self.look()

    def last_key(self):
        self.note("presses Enter at gradestats' end")
        c = self.page().run()
        moment = self.write("")
        c.answers.append("")
        c.moments.append(moment)
        self.wait_for(moment, self.awaited())
        self.look()

    def other(self):
        program = self.rng.choice([p for p in RANDOM_DIALOGUES
                                   if p != self.page().program])
        self.go(program)

    def possible(self):
        """The actions that make sense now, with their weights."""
        waits = self.waits()
        actions = [(self.tab, 1), (self.reload, 1),
                   (self.restart, 1), (self.other, 1)]
        if waits == "linea":
            actions += [(self.answer, 4), (self.paste, 2)]
            if len(self.remaining(2)) == 2:
                actions.append((self.type_ahead, 3))
        elif waits == "tecla":
            actions.append((self.last_key, 4))
        if self.where > 0:
            actions.append((lambda: self.go_history(-1), 3))
        if self.where < len(self.history) - 1:
            actions.append((lambda: self.go_history(1), 3))
        return actions

    def live(self, n):
        self.go(self.rng.choice(sorted(RANDOM_DIALOGUES)))
        for _ in range(n):
            actions = self.possible()
            action = self.rng.choices([a for a, _ in actions],
                                      [p for _, p in actions])[0]
            action()
        self.e.wait_silence(time.monotonic(), 1.5, LONGEST_STEP)
        self.lived()

    def lived(self):
        self.utterances = self.e.voice.utterances(self.start)
        self.notes = self.e.orca_notes(self.start)
        self.seconds = time.monotonic() - self.start


# -- What was heard ------------------------------------------------------

def holds(words, sought):
    """Whether sought come one after the other in words."""
    return bool(appearances(words, sought))


def appearances(words, sought):
    n = len(sought)
    if n == 0:
        return []
    return [i for i in range(len(words) - n + 1)
            if words[i:i + n] == sought]


def echo(person, utterance):
    """Whether an utterance is Orca's echo of a key typed: the key's
    name, then a blank, as Orca's speech-dispatcher driver says it."""
    if not utterance[2].endswith(" "):
        return False
    words = " ".join(normalise(utterance[2]))
    for moment, _, keys in person.typed:
        if moment - 0.5 <= utterance[0]:
            names = {KEY_NAMES.get(t, t.lower()) for t in keys}
            if words in names | CONTROL_ECHO:
                return True
    return False


class Heard:
    """What the person heard, as one stream of words, each word with
    the utterance it came in."""

    def __init__(self, person):
        self.utterances = [d for d in person.utterances
                           if not echo(person, d) and not REPEATED.match(d[2])]
        self.words, self.whose = [], []
        for n, d in enumerate(self.utterances):
            new_ones = normalise(d[2])
            self.words += new_ones
            self.whose += [n] * len(new_ones)

    def times(self, text):
        """Each time text was said: (position, start, whole)."""
        sought = normalise(text)
        times = []
        for p in appearances(self.words, sought):
            indices = sorted(set(self.whose[p:p + len(sought)]))
            complete = all(self.utterances[k][1] is not None for k in indices)
            times.append((p, self.utterances[indices[0]][0], complete))
        return times


def lines_of(run, programs):
    """What a run must be heard saying, in order: (text, the moment
    after which it must be heard)."""
    steps, waits, state = programs.output(run.program,
                                          run.answers)
    said_ones = []
    for step, moment in zip(steps, run.moments):
        said_ones += [(line, moment) for line in step]
    if run.left is None and waits is None:
        said_ones.append((final_state(run.program, state),
                          run.moments[-1]))
    return said_ones


def region_of(page, programs):
    """Each text the page's region is to hold, in order."""
    texts = []
    for c in page.runs:
        texts.append(RUNNING % c.program)
        texts += [t for t, _ in lines_of(c, programs)]
    return texts


def in_order(words, texts):
    """Whether each text is in words once, one after the other."""
    p = 0
    for text in texts:
        sought = normalise(text)
        times = appearances(words[p:], sought)
        if not times:
            return False
        p += times[0] + len(sought)
    return True


def wrong_regions(person, programs):
    """A line the region held more times than its page's program wrote
    it."""
    wrong = []
    for moment, page, region in person.regions:
        if not region:
            continue
        words = normalise(" ".join(region))
        expected = region_of(page, programs)
        met = set()
        for text in expected:
            if text in met:
                continue
            met.add(text)
            times = len(appearances(words, normalise(text)))
            if times > expected.count(text):
                wrong.append("the region of %s's page held %r %d times at "
                             "%.2f s" % (page.program, text, times,
                                         moment - person.start))
    return wrong


def whole_region(person, page, text, texts):
    """Whether the page's region, read after some action, held text,
    once, with the lines of its run that it still held in order.  A page
    shown again from the browser's cache starts a region anew."""
    sought = normalise(text)
    for _, theirs, region in person.regions:
        if theirs is not page or not region:
            continue
        words = normalise(" ".join(region))
        if len(appearances(words, sought)) != texts.count(text):
            continue
        held = [t for t in texts if appearances(words, normalise(t))]
        if in_order(words, held):
            return True
    return False


def orca_loss(person, page, text, since):
    """Orca's own note of losing text, written after since: its flood
    rule dropping events; a message holding it that it presented with
    no key pressed while it would have been said; or None.  Orca's
    taking a region for one in a tab not shown is not its own: the page
    keeps Firefox, where a page restored from the browser's cache is
    taken so, from keeping it, and in Chromium makes its region anew."""
    sought = normalise(text)
    keys = [m for m, _, _ in person.typed]
    for moment, what, detail in person.notes:
        if not since <= moment <= since + LONGEST_STEP:
            continue
        if what == "DEBUG" and "flood" in detail:
            return "Orca's flood rule at %.2f s: %s" % (
                moment - person.start, detail)
        if what == "PRESENTED" and holds(normalise(detail), sought):
            end = moment + len(detail) / person.e.voice.letters + 2.0
            if not any(moment <= m <= end for m in keys):
                return ("Orca presented it at %.2f s, no key after it, and "
                        "its voice did not finish it" % (
                            moment - person.start))
    return None


def shown(person, moment):
    """The page the browser showed at that moment."""
    page = None
    for since, theirs in person.shown_ones:
        if since <= moment:
            page = theirs
    return page


def judge(person, programs):
    """(what failed, what the screen reader lost or repeated itself)."""
    wrong = list(person.faults)
    own = []
    heard = Heard(person)
    seen = set()
    for page in person.history + [p for _, p, _ in person.regions]:
        if page.id in seen:
            continue
        seen.add(page.id)
        for n, run in enumerate(page.runs):
            said_ones = lines_of(run, programs)
            texts = [t for t, _ in said_ones]
            until = (page.runs[n + 1].moments[0]
                     if n + 1 < len(page.runs) else float("inf"))
            p = -1
            for text, since in said_ones:
                # Said while its page was shown and its run was the
                # page's: the same words from another page are not it.
                times = [v for v in heard.times(text) if v[1] < until and
                         shown(person, v[1]) is page]
                valid = [v for v in times if v[2] and v[1] >= since]
                following_ones = [v for v in valid if v[0] > p]
                if following_ones:
                    p = following_ones[0][0]
                    continue
                whole = whole_region(person, page, text, texts)
                because = orca_loss(person, page, text, since)
                if valid:
                    lack = "heard out of order"
                elif any(v[1] >= since for v in times):
                    lack = "heard only cut short after its last key"
                elif times:
                    lack = "heard only before its last key"
                else:
                    lack = "never heard"
                what = "%s: %r %s (%.2f s)" % (run.program, text, lack,
                                               since - person.start)
                if whole and because:
                    own.append("lost by the screen reader: %s; %s" % (
                        what, because))
                else:
                    wrong.append(what + ("" if whole else
                                         "; the region did not hold its run "
                                         "whole and in order"))
    # Said again when the person came back, before their next key.
    keys = sorted(m for m, _, _ in person.typed)
    for moment, page, text, how in person.returns:
        following = next((m for m in keys if m > moment), float("inf"))
        if not any(complete and moment <= start < following
                   for _, start, complete in heard.times(text)):
            wrong.append("%s: after %s (%.2f s), the question that waits, "
                         "%r, was not said" % (page.program, how,
                                               moment - person.start, text))
    wrong += wrong_regions(person, programs)
    # The programs' own words are theirs ("Precione ENTER"), also on a
    # page that a Reload has since replaced.
    their_words = set()
    for page in person.history + [p for _, p, _ in person.regions]:
        for text in region_of(page, programs):
            their_words.update(normalise(text))
    for d in heard.utterances:
        english = sorted(set(normalise(d[2])) & ENGLISH - their_words)
        if english:
            wrong.append("English %s in %r" % (", ".join(english), d[2]))
    its, orcas = said_typed(person, heard, programs)
    wrong += its
    own += orcas + repeated(person, heard)
    return wrong, own


def repeated(person, heard):
    """Orca saying again what it was handed once: a message it presented
    said whole more than once before the next message or key, or a
    piece of its own escaped text said again (an utterance that begins
    inside an SSML entity, after gradestats' lines with ">>>")."""
    presented = [(m, detail) for m, what, detail in person.notes
                 if what == "PRESENTED"]
    keys = sorted(m for m, _, _ in person.typed)
    wrong = []
    for i, (moment, detail) in enumerate(presented):
        until = min([presented[i + 1][0] if i + 1 < len(presented)
                     else float("inf")] + [m for m in keys if m > moment])
        times = [v for v in heard.times(detail) if moment <= v[1] < until]
        if len(times) > 1:
            wrong.append("repeated by the screen reader: %r said %d times "
                         "after Orca presented it once (%.2f s)" % (
                           detail.strip()[:80], len(times),
                           moment - person.start))
    for d in person.utterances:
        if REPEATED.match(d[2]):
            wrong.append("repeated by the screen reader: %r, a piece of its "
                         "own escaped text (%.2f s)" % (
                           d[2][:80], d[0] - person.start))
    return wrong


def said_typed(person, heard, programs):
    """A typed answer, or any piece of it, said between its first key
    and the next action, outside the lines the programs wrote: the
    page's fault, and Orca's own where its log shows that it took the
    text area's insertion of the last key, handed over after Enter, for
    text the page wrote (its "auto text event")."""
    automatic = [m for m, what, detail in person.notes
                 if what == "DEBUG" and "auto text event" in detail]
    covered = set()
    texts = set()
    for page in person.history + [p for _, p, _ in person.regions]:
        texts.update(region_of(page, programs))
    for text in texts:
        n = len(normalise(text))
        for p in appearances(heard.words, normalise(text)):
            covered.update(range(p, p + n))
    wrong, own = [], []
    for i, (moment, reply, _) in enumerate(person.typed):
        if not reply:
            continue
        until = (person.typed[i + 1][0] if i + 1 < len(person.typed)
                 else float("inf"))
        pieces = {t[a:b] for t in normalise(reply)
                  for a in range(len(t)) for b in range(a + 1, len(t) + 1)}
        for p, word in enumerate(heard.words):
            utterance = heard.utterances[heard.whose[p]]
            if (word in pieces and p not in covered and
                    moment <= utterance[0] < until):
                what = "typed answer %r said back: %r in %r" % (
                    reply, word, utterance[2])
                if any(moment <= m <= utterance[0] for m in automatic):
                    own.append("repeated by the screen reader, which "
                               "took the key's insertion for the "
                               "page's text: " + what)
                else:
                    wrong.append(what + ", by the page")
    return wrong, own


def transcript(person):
    entries = []
    for d in person.utterances:
        mark = ("echo" if echo(person, d) else
                "cut " if d[1] is None else "    ")
        entries.append((d[0], "%s %s" % (mark, json.dumps(
            d[2], ensure_ascii=False))))
    for moment, what in person.actions:
        entries.append((moment, "---- " + what))
    for moment, reply, keys in person.typed:
        entries.append((moment, "key  " + json.dumps(
            reply + "⏎" if reply is not None else keys,
            ensure_ascii=False)))
    for moment, what, detail in person.notes:
        if what != "QUEUED" and "Flushing" not in detail:
            entries.append((moment, "orca %s %s" % (
                what, json.dumps(detail[:120], ensure_ascii=False))))
    for moment, page, region in person.regions:
        entries.append((moment, "region of %s's page: %s" % (
            page.program, json.dumps(region, ensure_ascii=False))))
    return ["    %6.2f %s" % (m - person.start, t)
            for m, t in sorted(entries, key=lambda x: x[0])]


# -- The run -------------------------------------------------------------

def arguments():
    p = argparse.ArgumentParser(
        description="A person's sessions at the page, drawn from a seed, "
        "read by Orca in real browsers; each program heard as the Linux "
        "build writes it.")
    p.add_argument("site", help="the built site, as build/web/web/sitio")
    p.add_argument("--linux", default=os.path.join(ROOT, "build", "default"),
                   help="a Linux build of the programs (build/default)")
    p.add_argument("--browsers", default="firefox,chromium",
                   help="firefox, chromium or both, comma-separated")
    p.add_argument("--conditions", default="rest,busy",
                   help="rest (a quiet machine), busy (cores busy, Orca "
                   "at a lower priority), or both, comma-separated")
    p.add_argument("--sessions", type=int, default=1,
                   help="sessions in each browser and condition")
    p.add_argument("--actions", type=int, default=4,
                   help="actions in a session after its first page")
    p.add_argument("--semilla", type=int, dest="seed",
                   help="the run's seed, as a run printed it")
    p.add_argument("--session", type=int,
                   help="one session's seed, as a run printed it")
    p.add_argument("--letters", type=float, default=80,
                   help="letters a second the voice says")
    p.add_argument("--keep", help="a folder to keep the logs in")
    return p.parse_args()


def main():
    args = arguments()
    browsers = args.browsers.split(",")
    problem = missing(browsers)
    if problem is None and not os.path.isfile(
            os.path.join(args.site, "index.html")):
        problem = "no site in %s: build the web preset first" % args.site
    if problem is None and not all(
            os.access(os.path.join(args.linux, p, p), os.X_OK)
            for p in RANDOM_DIALOGUES):
        problem = ("no Linux build in %s to compare with: build the "
                   "default preset first" % args.linux)
    if problem:
        print("SKIPPED:", problem)
        sys.exit(SKIP)
    seed = (args.seed if args.seed is not None
            else random.SystemRandom().randrange(10 ** 9))
    print("seed %d (--semilla %d draws these sessions again)" % (
        seed, seed), flush=True)
    master = random.Random(seed)
    programs = Programs(args.linux)
    # What the desktop started is in sessions of its own, out of reach
    # of a signal to this one's group: it is ended by the finally below.
    for signal_ in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signal_, lambda number, _: sys.exit(128 + number))
    server = servir.servidor(os.path.abspath(args.site), 0, callado=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    started = time.monotonic()
    counts = {}
    try:
        for browser in browsers:
            desktop = Desktop(browser, args.letters, args.keep and
                              os.path.join(args.keep, browser))
            try:
                # The site, opened by its address once: each session
                # then goes to its programs by their links.
                Person(desktop, url, programs, 0).open_page(url)
                print("%s: desktop ready and the site open in %.0f s%s" % (
                    browser, time.monotonic() - started,
                    ", as user " + desktop.user
                    if desktop.user else ""), flush=True)
                for condition in args.conditions.split(","):
                    if condition == "busy":
                        desktop.load_cores()
                    for _ in range(args.sessions):
                        session = (args.session if args.session is not None
                                   else master.randrange(10 ** 9))
                        print("%s, %s, session %d (--session %d):" % (
                            browser, condition, session, session), flush=True)
                        person = Person(desktop, url, programs, session)
                        try:
                            person.live(args.actions)
                            wrong, own = judge(person, programs)
                        except AssertionError as e:
                            person.lived()
                            wrong, own = ["the session stopped: %s" % e], []
                        tally = counts.setdefault((browser, condition),
                                                  [0, 0, 0, 0])
                        tally[0] += 1
                        tally[1] += bool(wrong)
                        tally[2] += sum(l.startswith("lost") for l in own)
                        tally[3] += sum(l.startswith("repeated")
                                        for l in own)
                        print("  %s in %.0f s" % (
                            "FAILED" if wrong else "ok", person.seconds))
                        for line in wrong + own:
                            print("  " + line)
                        if wrong or own:
                            print("  heard (seconds from its start):")
                            print("\n".join(transcript(person)))
                        sys.stdout.flush()
                    desktop.unload_cores()
            finally:
                desktop.close()
    finally:
        server.shutdown()
        server.server_close()
    failed = 0
    for (browser, condition), (n, wrong, lost, repeated) in \
            counts.items():
        failed += wrong
        print("%s, %s: %d of %d sessions as they should be; the screen "
              "reader's own: %d lines lost, %d messages repeated" % (
                  browser, condition, n - wrong, n, lost, repeated))
    print("seed %d, %.0f s" % (seed, time.monotonic() - started))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
