"""The Windows programs at a console, as a person sees and types at them.

Started under Wine on a pseudo-terminal, a console program gets a
Windows console that Wine draws on the terminal: the program's output
arrives as the console redraws it, with cursor and erase sequences
between the characters.  So the terminal is rendered with pyte and the
tests read the screen.  Each answer is typed only once the screen shows
everything before it and has stopped changing: a prompt the program has
not flushed never shows, and Wine's console garbles the echo of keys
that arrive before the program reads.

    test_console.py --program PATH --emulator WINE [-k adder|gradestats]

Needs a Python that can import pyte (Debian's python3-pyte).
"""

import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

import driver
import test_adder
import test_gradestats

try:
    import pyte
except ImportError:
    pyte = None

ROWS, COLUMNS = 50, 100
TIMEOUT = driver.STEP_TIMEOUT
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


class Console:
    """The program under Wine, with a pseudo-terminal for its console."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        self.screen = pyte.Screen(COLUMNS, ROWS)
        self.stream = pyte.ByteStream(self.screen)

        def start():
            # A session of its own, with this terminal controlling it.
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.popen = subprocess.Popen(
            driver.Config.command(), stdin=self.slave, stdout=self.slave,
            stderr=self.slave, start_new_session=True, preexec_fn=start)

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
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.stream.feed(os.read(self.master, 65536))
            elif until is None or until(self.text()):
                break
        return self.text()

    def type(self, keys):
        # Enter at a terminal sends a carriage return.
        os.write(self.master, keys.replace(b"\n", b"\r"))

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.popen.poll() is None:
            os.killpg(self.popen.pid, signal.SIGKILL)
            self.popen.wait()
        os.close(self.master)
        os.close(self.slave)


class AtTheConsole(unittest.TestCase):
    maxDiff = None

    def start(self):
        self.console = Console()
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


def missing_pyte():
    if pyte is None:
        return ("%s: this Python (%s) cannot import pyte; install Debian's "
                "python3-pyte and run it with /usr/bin/python3"
                % (os.path.basename(__file__), sys.executable))
    return None


if __name__ == "__main__":
    driver.main(check=missing_pyte)
