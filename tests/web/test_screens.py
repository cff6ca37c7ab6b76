"""The page's terminal shows what a Linux terminal shows.

Each dialogue is given, step by step, to the program in the page and to
the Linux build of the same program at a pseudo-terminal of the same
size (24 rows of 80 columns) under a UTF-8 locale; after every step,
once each program waits again or has ended, the two screens must be the
same, row for row.  That covers the echo and the line editing, the
text with its ú, the errors on standard error, a paste of several
lines, the end of the input and Ctrl+C.

On an emulated phone (390 CSS pixels wide) the page has fewer columns
than 80, at least 40; the dialogues whose lines pass that are compared
there with the Linux programs at a pseudo-terminal of that width, where
long lines wrap, and one dialogue a program is given in each way a
phone delivers text.  The others show on a phone as at 80 columns.

    test_screens.py --site FOLDER --linux BUILD [-k NAME]

BUILD is the Linux build of the default preset (build/default); where
it has no programs the test reports itself skipped.
"""

import os
import sys

import page_driver
import programas  # noqa: E402, on the path page_driver gives

# Paste: a step that is pasted rather than typed.
PASTE = object()

GRADES = "10 9 8 7 6 5 4 3 2 1 10 10 10 10\r"

DIALOGUES = {
    "adder": {
        "valid": ["12\r", "30\r"],
        "negative_and_zero": ["-7\r", "0\r"],
        "refused_words": ["abc\r", "doce 12\r", "30\r"],
        "out_of_range": ["2147483648\r", "-2147483649\r", "2147483647\r",
                         "1\r"],
        "several_on_one_line": ["4 5\r"],
        "hexadecimal_and_octal": ["0x1f\r", "010\r"],
        "exponent": ["1e39\r", "2\r"],
        "backspace_and_ctrl_u": ["13\x7f2\r", "abc\x1530\r"],
        "ctrl_u_on_a_long_line": ["1 2 3 4 5 6 7 8 9\x15\x7f\x7f8\r", "1\r"],
        "paste_of_many_lines": [(PASTE, "uno\rdos\r3\r4\r")],
        "ctrl_d_on_an_empty_line": ["5\r", "\x04"],
        "ctrl_d_after_a_word": ["5\r", "7\x04", "\r"],
        "ctrl_c": ["5\r", "6\x03"],
    },
    "evenodd": {
        "even": ["-4\r"],
        "odd": ["7\r"],
        "refused_then_hexadecimal": ["par\r", "0x1f\r"],
        "octal": ["010\r"],
        "out_of_range": ["99999999999\r", "3\r"],
        "exponent": ["1e39\r"],
        "ctrl_d": ["\x04"],
    },
    "gradestats": {
        "one_line": [GRADES, "q"],
        "one_grade_a_line": ["%d\r" % (n % 11) for n in range(14)] + [" "],
        "comma_and_full_stop": ["7,5 8.25 6,75 0 10 0,5 9,99 3.5 4 5 6 7 8 9\r",
                                "\r"],
        "refused_and_out_of_range": ["11 -1 diez 1e39 10,01 5 5 5\r",
                                     "5 5 5 5 5 5 5 5 5 5 5\r", "x"],
        "hexadecimal_and_octal": ["0x1f 010 0x5 07 5 5 5 5 5 5 5 5 5 5 5\r",
                                  "x"],
        "typed_ahead_keys_are_dropped": [
            (PASTE, GRADES + "x\rmas\r"), "q"],
        "early_end": ["5 5 5\r", "\x04"],
        "ctrl_c_at_the_key_wait": [GRADES, "\x03"],
    },
}


# A dialogue a program with a refusal, a Backspace and a line longer
# than a phone's screen, to be given in each way.
EACH_WAY = {
    "adder": ["abc\r", "1\x7f12\r", "-30\r"],
    "evenodd": ["par\r", "7\r"],
    "gradestats": ["7,5 8.25 6,75 0 10 0,5 9,99 3.5 4 5 6 7 8 11 9\r", "x"],
}


# The dialogues with a line of 40 columns or more, which may wrap on a
# phone; ScreensTest fails on one that is not named here.
PHONE_COLUMNS = 40
WRAPPING = {
    "adder": {"out_of_range", "ctrl_d_on_an_empty_line"},
    "evenodd": {"out_of_range", "ctrl_d"},
    "gradestats": set(DIALOGUES["gradestats"]),
}


class Options:
    linux = None


class Screens(page_driver.InTheBrowser):
    def converse(self, program, steps, way=None):
        """The dialogue in the page and at the pseudo-terminal; the
        page's columns, and the longest row either showed."""
        page = page_driver.Page(self.browser, self.server.url, program)
        columns = page.columns()
        pty = page_driver.Pty(os.path.join(Options.linux, program, program),
                              columns)
        try:
            self.assertEqual(page.screen(), pty.rows(), "at the start")
            longest = max(len(r) for r in pty.rows())
            for i, step in enumerate(steps):
                paste, keys = step if isinstance(step, tuple) else (None, step)
                page.step(keys, paste is PASTE, way)
                pty.step(keys, paste is PASTE)
                where = "after step %d, %r" % (i + 1, keys)
                self.assertEqual(page.screen(), pty.rows(), where)
                longest = max([longest] + [len(r) for r in pty.rows()])
                self.assertEqual(page.state()[0] == "fin",
                                 pty.popen.poll() is not None,
                                 "ended in one and not the other " + where)
        finally:
            pty.close()
        return columns, longest


class ScreensTest(Screens):
    def test_columns(self):
        self.assertEqual(self.converse("evenodd", ["7\r"])[0], 80)

    def dialogue(self, program, name, steps):
        longest = self.converse(program, steps)[1]
        if name in DIALOGUES.get(program, {}):
            self.assertEqual(longest >= PHONE_COLUMNS,
                             name in WRAPPING[program],
                             "%s's %s: a row of %d columns, and WRAPPING "
                             "says otherwise" % (program, name, longest))


class PhoneScreensTest(Screens):
    """The dialogues that wrap on a phone's screen, and each way of
    input."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        page_driver.emulate_phone(cls.browser.driver, page_driver.PHONE)

    def test_columns(self):
        # As many as fit at no less than 12 CSS pixels: about 48.
        self.assertIn(self.converse("evenodd", ["7\r"])[0],
                      range(PHONE_COLUMNS, 60))


def add_tests():
    for program in programas.NAMES:
        # A program of its own has its short dialogue at least.
        dialogues = DIALOGUES.get(program) or {
            "short": programas.prueba(program).keys()}
        for name, steps in dialogues.items():
            def test(self, program=program, name=name, steps=steps):
                self.dialogue(program, name, steps)
            setattr(ScreensTest, "test_%s_%s" % (program, name), test)

            def on_a_phone(self, program=program, steps=steps):
                self.converse(program, steps)
            # A program of its own has its short dialogue on a phone too.
            if name in WRAPPING.get(program, {name}):
                setattr(PhoneScreensTest, "test_%s_%s" % (program, name),
                        on_a_phone)
    for program in programas.NAMES:
        steps = EACH_WAY.get(program) or programas.prueba(program).keys()
        for way in page_driver.WAYS:
            def test(self, program=program, steps=steps, way=way):
                self.converse(program, steps, way)
            setattr(PhoneScreensTest, "test_%s_by_%s" % (program, way), test)


add_tests()


def main():
    page_driver.InTheBrowser.site, Options.linux, rest = page_driver.arguments(sys.argv)
    problem = page_driver.missing_browser()
    if problem is None:
        try:
            import pyte  # noqa: F401
        except ImportError:
            problem = ("this Python (%s) cannot import pyte: install "
                       "Debian's python3-pyte" % sys.executable)
    if problem is None:
        missing = [p for p in programas.NAMES
                   if not os.access(os.path.join(Options.linux or "", p, p),
                                    os.X_OK)]
        if missing:
            problem = ("no Linux build of %s in %s to compare with: build "
                       "the default preset first (./run tests)"
                       % (", ".join(missing), Options.linux))
    page_driver.main(rest, problem)


if __name__ == "__main__":
    main()
