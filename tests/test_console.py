"""The Windows programs at a console, as a person sees and types at them.

Started under Wine on a pseudo-terminal, a console program gets a
Windows console that Wine draws on the terminal: the program's output
arrives as the console redraws it, with cursor and erase sequences
between the characters.  So the terminal is rendered with pyte and the
tests read the screen.  Each answer is typed only once the screen shows
everything before it and has stopped changing: a prompt the program has
not flushed never shows, and Wine's console garbles the echo of keys
that arrive before the program reads.

    test_console.py --program PATH --emulator=WINE [-k adder|gradestats]

Needs a Python that can import pyte (Debian's python3-pyte).
"""

import os
import re
import subprocess
import tempfile
import time
import unittest

import driver
from pseudoterminal import TERMINAL, PseudoTerminal
import test_adder
import test_gradestats

try:
    import pyte
except ImportError:
    pyte = None

ROWS, COLUMNS = 50, 100
TIMEOUT = driver.STEP_TIMEOUT
# Only a guard against a hang: Wine's reg, started through qemu-user on
# a busy machine, may take a minute to write one value.
SETUP_TIMEOUT = 300
# How long the screen must stay unchanged to count as drawn, and how
# long a program that should go on waiting is watched for an exit.
SETTLE = 0.3


def screen_text(transcript):
    """What a terminal shows of a session on Linux, where the terminal
    echoes what is typed."""
    lines = transcript.decode("cp1252").expandtabs().split("\n")
    return trimmed(lines)


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


# Every grade on one line, and how the screen ends once they are in.
ALL_GRADES = b" ".join([b"5"] * 14)
CLOSING = screen_text(
    test_gradestats.report(b"5.00", 0, 14, b"5.00", b"5.00")).lstrip("\n")


# The code page a Spanish Windows console starts in, and the programs'.
OEM = 850
WINDOWS_1252 = 1252
# What Wine's relay trace says of the calls that set the console's
# output code page and ask for it.
CODE_PAGE_CALL = re.compile(
    rb"Call [\w.]+\.(Set)ConsoleOutputCP\(([0-9a-fA-F]+)\)"
    rb"|Ret  [\w.]+\.(Get)ConsoleOutputCP\(\) retval=([0-9a-fA-F]+)")


def relay_code_page_calls():
    """Has WINEDEBUG=+relay trace the console's output code page being
    set and asked for, and nothing else.  The other tests trace
    nothing."""
    subprocess.run(
        driver.Config.emulator + [
            "reg", "add", r"HKCU\Software\Wine\Debug", "/v",
            "RelayInclude", "/d", "SetConsoleOutputCP;GetConsoleOutputCP",
            "/f"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, check=True, timeout=SETUP_TIMEOUT)


def code_page_calls(trace, sets=0):
    """The calls traced so far, in order, as ("Set", page) and ("Get",
    page returned); once there are the given number of Set calls, if
    they come in time.  The trace is read through a file of its own,
    leaving Wine's offset alone."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        with open(trace.name, "rb") as f:
            calls = [(m[0] or m[2], int(m[1] or m[3], 16))
                     for m in CODE_PAGE_CALL.findall(f.read())]
        if (sum(c[0] == b"Set" for c in calls) >= sets or
                time.monotonic() > deadline):
            return [(c[0].decode(), c[1]) for c in calls]
        time.sleep(SETTLE)


def code_pages_set(calls):
    return [page for call, page in calls if call == "Set"]


class Console(PseudoTerminal):
    """The program under Wine, with a pseudo-terminal for its console.

    command is what Wine starts instead of the program, in the folder
    cwd; stderr takes Wine's own messages off the console."""

    def __init__(self, command=None, cwd=None, env=None, stderr=None):
        if command is None:
            command = driver.Config.command()
        else:
            command = driver.Config.emulator + command
        super().__init__(command, rows=ROWS, columns=COLUMNS,
                         stderr=TERMINAL if stderr is None else stderr,
                         screen=True, env=env, cwd=cwd)

    def text(self):
        return trimmed(self.screen.display)

    def settle(self, expected=None, until=None):
        """Reads until the screen stays still, showing expected or
        meeting until(text) if given.  Returns the screen's text."""
        if expected is not None:
            until = expected.__eq__
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            left = min(SETTLE, max(deadline - time.monotonic(), 0))
            if self.read(left):
                continue
            if until is None or until(self.text()):
                break
        return self.text()

    def type(self, keys):
        # Enter at a terminal sends a carriage return.
        super().type(keys.replace(b"\n", b"\r"))


class AtTheConsole(unittest.TestCase):
    maxDiff = None

    def start(self, **options):
        self.console = Console(**options)
        self.addCleanup(self.console.close)
        return self.console

    def converse(self, steps):
        """Types each answer once the screen shows all before it, as the
        same dialogue would on a Linux terminal."""
        transcript = b""
        for output, answer in steps:
            transcript += output
            expected = screen_text(transcript)
            self.assertEqual(self.console.settle(expected), expected,
                             "the screen before the answer %r" % (answer,))
            if answer is not None:
                self.console.type(answer)
                transcript += answer
        return transcript

    def test_adder_session(self):
        self.start()
        self.converse(test_adder.two_lines(b"12\n", b"30\n", 42))
        self.assertEqual(self.console.wait(TIMEOUT), 0)

    def test_adder_runs_in_code_page_1252_and_puts_back_the_one_before(self):
        """Wine's console draws 0xFA as ú in any code page, so the screen
        cannot tell which one the program runs in; Wine's trace of the
        calls that set it can.  chcp 850 sets a known code page first,
        and the chcp after the program shows cmd going on with it (Wine's
        chcp shows the input code page, which the program leaves alone,
        so the output one is read from the trace)."""
        relay_code_page_calls()
        folder, name = os.path.split(os.path.abspath(driver.Config.program))
        before = b"Active code page: %d\n" % OEM
        with tempfile.NamedTemporaryFile() as trace:
            self.start(
                command=["cmd", "/c", "chcp %d & %s & chcp" % (OEM, name)],
                cwd=folder, env=dict(os.environ, WINEDEBUG="-all,+relay"),
                stderr=trace)
            self.converse([(before + test_adder.TITLE + test_adder.FIRST,
                            None)])
            # chcp's call, then the program's own.
            self.assertEqual(code_pages_set(code_page_calls(trace)),
                             [OEM, WINDOWS_1252], "at the first prompt")
            self.console.type(b"12\n")
            self.converse([
                (before + test_adder.TITLE + test_adder.FIRST + b"12\n" +
                 test_adder.SECOND, b"30\n"),
                (test_adder.result(42) + before, None)])
            self.assertEqual(self.console.wait(TIMEOUT), 0)
            self.assertEqual(code_pages_set(code_page_calls(trace)),
                             [OEM, WINDOWS_1252, OEM], "at the end")

    def test_adder_puts_back_the_code_page_on_ctrl_c(self):
        """The program alone at its console, as after a double click.
        Under Wine, Ctrl+C at a cmd also ends cmd, and the program with
        it, so cmd cannot show this."""
        relay_code_page_calls()
        with tempfile.NamedTemporaryFile() as trace:
            c = self.start(env=dict(os.environ, WINEDEBUG="-all,+relay"),
                           stderr=trace)
            self.converse([(test_adder.TITLE + test_adder.FIRST, None)])
            calls = code_page_calls(trace)
            self.assertEqual(len(calls), 2, calls)
            call, first = calls[0]
            self.assertNotEqual(first, WINDOWS_1252)
            self.assertEqual(calls, [("Get", first), ("Set", WINDOWS_1252)],
                             "at the first prompt")
            c.type(b"\x03")
            self.assertIsNotNone(c.wait(TIMEOUT), "Ctrl+C did not end it")
            self.assertEqual(code_page_calls(trace, sets=2),
                             [("Get", first), ("Set", WINDOWS_1252),
                              ("Set", first)], "at the end")

    def test_gradestats_session_and_its_wait(self):
        c = self.start()
        answers = [[b"11", b"siete", b"6,5"], b"3.5"] + [b"7"] * 11 + [b"9.5"]
        final = test_gradestats.report(b"6.89", 13, 1, b"9.50", b"3.50")
        steps = test_gradestats.one_per_line(answers, final)
        shown = screen_text(self.converse(steps))
        self.assertIsNone(c.wait(SETTLE), "ended before a key was pressed")
        c.type(b"k")
        self.assertEqual(c.wait(TIMEOUT), 0)
        self.assertEqual(c.settle(), shown, "the key was shown")

    def test_gradestats_wait_ignores_keys_typed_ahead(self):
        # Typed with the last grades, before the wait began.
        cases = [(b"zz\nz", b"k"), (b" 5\n", b"\n"), (b"", b"\x1b[A")]
        for ahead, key in cases:
            with self.subTest(ahead=ahead, key=key):
                c = self.start()
                c.settle(screen_text(test_gradestats.TITLE +
                                     test_gradestats.prompt(1)))
                c.type(ALL_GRADES + b"\n" + ahead)
                shown = c.settle(until=lambda text: text.endswith(CLOSING))
                self.assertTrue(shown.endswith(CLOSING), shown)
                self.assertNotIn("z", shown)
                self.assertIsNone(c.wait(SETTLE), "type-ahead ended the wait")
                c.type(key)
                self.assertEqual(c.wait(TIMEOUT), 0)
                self.assertEqual(c.settle(), shown, "the key was shown")


if __name__ == "__main__":
    driver.main(check=driver.missing_pyte)
