"""lanzador.exe at Wine's console, as a Start menu entry opens it: the
program's dialogue, then the line that says a key closes the window,
and the window kept until that key; keys typed while the program ran do
not close it, nor does Ctrl+C, which ends the program alone.  lanzador
ends with the program's status.

    test_lanzador.py --program LANZADOR --junto PROGRAM --emulator=WINE

PROGRAM is copied beside lanzador, as the installers put them in bin.
Needs a Python that can import pyte (Debian's python3-pyte).
"""

import os
import shutil
import sys
import tempfile

import unittest

import driver
import programas
import test_console
from test_console import SETTLE, TIMEOUT, screen_text


def closing(name):
    return b"\nFin de %s. Pulse una tecla para cerrar esta ventana.\n" % (
        name.encode())


class Lanzador(unittest.TestCase):
    maxDiff = None
    program = None
    # test_console's way of talking to a console, whose own cases are
    # not these.
    start = test_console.AtTheConsole.start
    converse = test_console.AtTheConsole.converse

    @classmethod
    def setUpClass(cls):
        cls.bin = tempfile.mkdtemp()
        cls.name = os.path.splitext(os.path.basename(cls.program))[0]
        shutil.copy(cls.program, cls.bin)
        cls.lanzador = shutil.copy(driver.Config.program, cls.bin)
        cls.steps = programas.prueba(cls.name).steps

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.bin)

    def open(self):
        return self.start(command=[self.lanzador, self.name])

    def test_dialogue_then_the_window_waits_for_a_key(self):
        c = self.open()
        transcript = self.converse(self.steps[:-1]) + self.steps[-1][0]
        shown = c.settle(screen_text(transcript + closing(self.name)))
        self.assertEqual(shown, screen_text(transcript + closing(self.name)))
        self.assertIsNone(c.wait(SETTLE), "the window closed by itself")
        c.type(b"k")
        self.assertEqual(c.wait(TIMEOUT), 0)
        self.assertEqual(c.settle(), shown, "the key was shown")

    def test_keys_typed_during_the_program_do_not_close_it(self):
        c = self.open()
        self.converse(self.steps[:-2] + [(self.steps[-2][0], None)])
        # The last answer, and keys after it that no one reads.
        c.type(self.steps[-2][1] + b"zz")
        end = closing(self.name).decode().strip()
        shown = c.settle(until=lambda text: text.endswith(end))
        self.assertTrue(shown.endswith(end), shown)
        self.assertIsNone(c.wait(SETTLE), "keys typed ahead closed it")
        c.type(b"\r")
        self.assertEqual(c.wait(TIMEOUT), 0)

    def test_ctrl_c_ends_the_program_and_not_the_window(self):
        """Wine's console then hands no key to lanzador's wait (the read
        of the program it ended stays pending there), so the window's
        closing by a key is seen in the cases above, not here."""
        c = self.open()
        c.settle(screen_text(self.steps[0][0]))
        c.type(b"\x03")
        end = closing(self.name).decode().strip()
        shown = c.settle(until=lambda text: text.endswith(end))
        self.assertTrue(shown.endswith(end), shown)
        self.assertIsNone(c.wait(SETTLE), "Ctrl+C closed the window")


if __name__ == "__main__":
    if "--junto" in sys.argv:
        at = sys.argv.index("--junto")
        Lanzador.program = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    driver.main(check=driver.missing_pyte)
