"""The programs' text at a terminal, and through a pipe.

The programs write Windows-1252.  At a terminal the text goes out in
the character set of the locale's character type, so that the ú of
"número" shows as ú; through a pipe it stays the single byte 0xFA.
Nothing else is taken from the locale.  Each program runs with the
locale variables of its case and no others.

    test_terminal.py --program PATH -k AtATerminal    (adder, evenodd)
    test_terminal.py --program PATH -k Report         (gradestats)

Needs a Python that can import pyte (Debian's python3-pyte), which
reads the terminal as a screen.
"""

import errno
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import driver
import programas
from pseudoterminal import TERMINAL, PseudoTerminal

try:
    import pyte
except ImportError:
    pyte = None

PROMPT = "Introduzca un número:"
AS_IS = PROMPT.encode("cp1252")
UTF8 = PROMPT.encode("utf-8")
# Enough for either program: evenodd leaves the second number unread.
ANSWERS = b"4 5\n"
ROWS, COLUMNS = 24, 80
TIMEOUT = driver.STEP_TIMEOUT
LOCALES = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       "locales.py")


def environment(**variables):
    """This process's environment with only the given locale variables.

    Python itself may have set LC_CTYPE (it moves off the C locale), so
    every inherited one goes."""
    env = {k: v for k, v in os.environ.items()
           if k != "LANG" and not k.startswith("LC_")}
    env.update(variables)
    return env


class Terminal(PseudoTerminal):
    """The program with a pseudo-terminal for its standard output, and
    for its input too unless its answers come on a pipe.  Its session
    has no controlling terminal: a terminal hung up then fails the
    writes rather than ending the program."""

    def __init__(self, env, pipe=False, nonblocking=False):
        super().__init__(
            driver.Config.command(), rows=ROWS, columns=COLUMNS,
            stdin=subprocess.PIPE if pipe else TERMINAL,
            stderr=subprocess.PIPE, controlling=False,
            nonblocking=nonblocking, env=env)

    def answer(self, data):
        """Gives the answers on the pipe, and ends the input there."""
        self.popen.stdin.write(data)
        self.popen.stdin.close()

    def answer_forever(self, data):
        """Gives data on the pipe again and again while the program
        reads it."""
        def endless():
            try:
                while True:
                    self.popen.stdin.write(data)
            except (BrokenPipeError, ValueError):
                pass

        threading.Thread(target=endless, daemon=True).start()

    def finish(self):
        """Reads to the end; returns the exit status and standard error."""
        status = self.read_to_end()
        if status is None:
            return None, b""
        # What it writes on standard error fits in the pipe.
        return status, self.popen.stderr.read()


def assert_an_unread_terminal_is_waited_for(test, answers, refusal, end):
    """A non-blocking terminal that nobody reads for a while fills up
    under a long line of refused words: the program waits for room, and
    every refusal and the end of the dialogue arrive, whether its text
    is converted or not.  The line comes on a pipe, for a terminal's
    line holds only 4 KiB."""
    for variables in ({"LANG": "C.UTF-8"}, {"LANG": "C"}):
        with test.subTest(**variables):
            t = Terminal(environment(**variables), pipe=True,
                         nonblocking=True)
            test.addCleanup(t.close)
            t.answer(b"x " * UNREAD_REFUSALS + answers)
            driver.wait_stalled(t.popen, t.master)
            status, err = t.finish()
            test.assertEqual(err, b"")
            test.assertEqual(t.out.count(refusal), UNREAD_REFUSALS)
            test.assertIn(end, t.out)
            test.assertEqual(status, 0)


# Far more than a terminal holds unread: some 120 KB.
UNREAD_REFUSALS = 3000


class AtATerminal(unittest.TestCase):
    maxDiff = None

    def start(self, env, pipe=False):
        t = Terminal(env, pipe)
        self.addCleanup(t.close)
        return t

    def test_an_unread_nonblocking_terminal_is_waited_for(self):
        program = os.path.basename(driver.Config.program)
        end = programas.prueba(program).terminal["fin"]
        assert_an_unread_terminal_is_waited_for(
            self, ANSWERS, b"ERROR, DEBE INTRODUCIR UN NUMERO ENTERO\r\n",
            end.encode("cp1252"))

    def test_a_utf8_terminal_shows_the_letter(self):
        t = self.start(environment(LANG="C.UTF-8"))
        screen = pyte.Screen(COLUMNS, ROWS)
        stream = pyte.ByteStream(screen)
        self.assertTrue(t.read_until(lambda: b"mero:\r\n" in t.out), t.out)
        stream.feed(t.out)
        lines = [line.rstrip() for line in screen.display]
        self.assertIn(PROMPT, lines)
        t.type(ANSWERS)
        self.assertEqual(t.finish(), (0, b""))

    def test_the_character_type_of_the_locale_chooses_the_bytes(self):
        latin9 = make_locale(self, "es_ES.ISO-8859-15")
        cases = [
            ({"LANG": "C.UTF-8"}, UTF8),
            ({"LC_CTYPE": "C.UTF-8", "LANG": "C"}, UTF8),
            ({"LC_ALL": "C.UTF-8", "LANG": "C"}, UTF8),
            ({"LC_ALL": "C", "LANG": "C.UTF-8"}, AS_IS),
            ({"LC_ALL": "", "LC_CTYPE": "", "LANG": "C.UTF-8"}, UTF8),
            # Only the character type counts.
            ({"LC_MESSAGES": "C.UTF-8", "LC_NUMERIC": "C.UTF-8",
              "LANG": "C"}, AS_IS),
            ({"LANG": "C"}, AS_IS),
            ({"LANG": "POSIX"}, AS_IS),
            ({}, AS_IS),
            # Where the locale was never generated on this machine, its
            # name still tells a UTF-8 one.
            ({"LANG": "es_ES.UTF-8"}, UTF8),
            ({"LANG": "es_ES.utf8@euro"}, UTF8),
            ({"LANG": "es_ES.ISO-8859-1"}, AS_IS),
            ({"LANG": "es_ES"}, AS_IS),
            # The first variable set is the one that counts, even when
            # its name gives no character set (es_ES is Latin-1).
            ({"LC_CTYPE": "es_ES", "LANG": "es_ES.UTF-8"}, AS_IS),
            # In Latin-9, as in Latin-1, 0xFA already is ú.
            ({"LOCPATH": latin9, "LANG": "es_ES.ISO-8859-15"}, AS_IS),
        ]
        for variables, expected in cases:
            with self.subTest(**variables):
                if "LOCPATH" in variables and latin9 is None:
                    self.skipTest("localedef cannot make a Latin-9 locale")
                t = self.start(environment(**variables), pipe=True)
                t.answer(ANSWERS)
                status, err = t.finish()
                self.assertIn(expected, t.out)
                self.assertNotIn(UTF8 if expected == AS_IS else AS_IS, t.out)
                self.assertEqual((status, err), (0, b""))

    def test_a_pipe_gets_the_bytes_as_they_are(self):
        ran = subprocess.run(
            driver.Config.command(), input=ANSWERS, capture_output=True,
            env=environment(LC_ALL="C.UTF-8", LANG="C.UTF-8"),
            timeout=TIMEOUT)
        self.assertIn(AS_IS, ran.stdout)
        self.assertNotIn(UTF8, ran.stdout)
        self.assertEqual(ran.returncode, 0)

    def test_a_terminal_that_goes_away_is_an_output_error(self):
        # What the program writes after its answer finds the terminal
        # hung up, and the failure must not pass for success; nor may
        # input that never ends keep the program answering it.
        for forever in (False, True):
            with self.subTest(forever=forever):
                t = self.start(environment(LANG="C.UTF-8"), pipe=True)
                self.assertTrue(
                    t.read_until(lambda: UTF8 + b"\r\n" in t.out), t.out)
                t.hang_up()
                if forever:
                    t.answer_forever(b"abc " * 1024)
                else:
                    t.answer(ANSWERS)
                status, err = t.finish()
                self.assertIsNotNone(status, "the program did not end")
                self.assertEqual(err, driver.UNWRITABLE + b": " +
                                 os.strerror(errno.EIO).encode() + b"\n")
                self.assertEqual(status, 1)


class Report(unittest.TestCase):
    """gradestats at a terminal takes the character type of the locale
    and nothing else: a Spanish locale would write 5,50.  Its long
    report must not be cut short by a terminal left non-blocking."""

    def test_an_unread_nonblocking_terminal_is_waited_for(self):
        assert_an_unread_terminal_is_waited_for(
            self, b"7 " * 14 + b"\n",
            b"ERROR, LA NOTA DEBE SER ENTRE 0.00 y 10.00\r\n",
            b"GRACIAS POR USAR ESTE PROGRAMA\r\n")

    def test_the_decimal_point_stays_a_full_stop(self):
        spanish = make_locale(self, "es_ES.UTF-8")
        if spanish is None:
            self.skipTest("localedef cannot make es_ES.UTF-8 here")
        cases = [{"LANG": "es_ES.UTF-8"},
                 {"LC_ALL": "es_ES.UTF-8"},
                 {"LC_NUMERIC": "es_ES.UTF-8", "LANG": "C.UTF-8"}]
        for variables in cases:
            with self.subTest(**variables):
                env = environment(LOCPATH=spanish, **variables)
                t = Terminal(env, pipe=True)
                self.addCleanup(t.close)
                t.answer(b"5.5 " * 14 + b"\n")
                status, err = t.finish()
                self.assertIn(b"PROMEDIO DE NOTAS ES  >>> 5.50 \r\n", t.out)
                self.assertIn(b"LA NOTA MAYOR FUE     >>> 5.50 \r\n", t.out)
                self.assertEqual((status, err), (0, b""))


def make_locale(test, name):
    """A folder for LOCPATH with the locale name (as es_ES.UTF-8), or None
    where it cannot be made.  Under CTest the locales are made once for
    every build tree by locales.py, in the folder PROGRAMAS_LOCALES names;
    run by hand, the test makes its own."""
    folder = os.environ.get("PROGRAMAS_LOCALES")
    if folder is None:
        folder = tempfile.mkdtemp()
        test.addCleanup(shutil.rmtree, folder)
        subprocess.run([sys.executable, LOCALES, folder, name],
                       stdout=subprocess.DEVNULL)
    return folder if os.path.isdir(os.path.join(folder, name)) else None


if __name__ == "__main__":
    driver.main(check=driver.missing_pyte)
