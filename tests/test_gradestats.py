"""gradestats's dialogue, byte for byte, over pipes.

The program runs with no controlling terminal, so its final wait for a
key has nothing to read from and it ends at once; the wait itself is
tested at a pseudo-terminal in test_key_wait.py.
"""

import driver
from driver import CLOSE, EARLY_END

TITLE = b"\tPROGRAMA QUE CALCULA LAS NOTAS DE 14 ESTUDIANTES\n\n\n"
ERROR = b"ERROR, LA NOTA DEBE SER ENTRE 0.00 y 10.00\n"


def prompt(student):
    return b"INGRESE NOTA DE ESTUDIANTE  %d  >>> " % student


def prompts(first, last):
    return b"".join(prompt(n) for n in range(first, last + 1))


def report(average, passed, failed, highest, lowest):
    return (b"\n\n"
            b"RESULTADOS DE LAS NOTAS DE LOS 14 ESTUDIANTES\n\n"
            b" PROMEDIO DE NOTAS ES  >>> %s \n"
            b" ESTUDIANTES APROBADOS >>> %d \n"
            b" ESTUDIANTES RAJADOS   >>> %d \n"
            b" LA NOTA MAYOR FUE     >>> %s \n"
            b" LA NOTA MENOR FUE     >>> %s \n"
            b" \n"
            b"GRACIAS POR USAR ESTE PROGRAMA\n\n"
            b"Precione ENTER para terminar"
            % (average, passed, failed, highest, lowest))


def one_per_line(answers, final):
    """Steps for 14 students, one answer a line; a student's answer may
    be a list whose every line but the last is refused."""
    steps, pending = [], TITLE + prompt(1)
    for student, answer in enumerate(answers, 1):
        lines = answer if isinstance(answer, list) else [answer]
        for refused in lines[:-1]:
            steps.append((pending, refused + b"\n"))
            pending = ERROR
        steps.append((pending, lines[-1] + b"\n"))
        pending = prompt(student + 1) if student < 14 else final
    return steps + [(pending, None)]


class Report(driver.DialogueTest):
    def test_reports(self):
        cases = [
            ([b"10"] * 14, report(b"10.00", 14, 0, b"10.00", b"10.00")),
            ([b"0"] * 14, report(b"0.00", 0, 14, b"0.00", b"0.00")),
            ([b"%d" % n for n in range(1, 11)] + [b"10"] * 4,
             report(b"6.79", 9, 5, b"10.00", b"1.00")),
            # Bounds belong to the range; a hair past them does not.
            ([[b"-0.01", b"0"], [b"10.01", b"10"]] + [b"5"] * 12,
             report(b"5.00", 1, 13, b"10.00", b"0.00")),
            # A grade is rounded to single precision before any test.
            ([[b"10.000001", b"10.00000001"], b"5.99999999", b"6", b"5.99"]
             + [b"5"] * 10,
             report(b"5.57", 3, 11, b"10.00", b"5.00")),
            # Halfway between 6 and the float below it is 6, ties to
            # even; a hair below is that float, and fails, though a
            # rounding to double first would make it the halfway value.
            ([b"5.9999997615814208984375",
              b"5.99999976158142089843749999999999"] + [b"5"] * 12,
             report(b"5.14", 1, 13, b"6.00", b"5.00")),
            # Refusals in a row keep the same student.
            ([[b"11", b"-1", b"100", b"1e39", b"7"]] + [b"7"] * 13,
             report(b"7.00", 14, 0, b"7.00", b"7.00")),
            ([b"9.5", b"3.25"] + [b"6"] * 12,
             report(b"6.05", 13, 1, b"9.50", b"3.25")),
            # Exponents of 2^64 + 1 and 2^64: far too large is refused,
            # far too small is zero.  Refused after an accepted grade, a
            # number out of range cannot pass for that grade again.
            ([b"9", [b"1e18446744073709551617", b"5e18446744073709551616",
                     b"9e-18446744073709551617"]] + [b"6"] * 12,
             report(b"5.79", 13, 1, b"9.00", b"0.00")),
        ]
        for answers, final in cases:
            with self.subTest(answers=answers[:5]):
                self.converse(one_per_line(answers, final))

    def test_the_average_is_a_float_before_it_is_printed(self):
        # Each total is an odd number of half cents times 14, so the
        # average lies a hair from a half cent, and which way it prints
        # depends on its rounding to single precision.  Built for the
        # x87 unit (GCC's -mfpmath=387, natively and for 32-bit and
        # 64-bit Windows), the quotient goes to printf unrounded and
        # each of these prints one cent off; they were found by
        # comparing such a build with this one over sets like these.
        # The other figures rule out a wrong set.
        cases = [
            (b"0.14 7.72 7.73 2.87 2.55 2.75 1.12 8.16 6.39 1.89 3.52 2.97 "
             b"0.71 3.07", report(b"3.68", 4, 10, b"8.16", b"0.14")),
            (b"5.93 5.64 7.88 1.06 3.28 0.40 4.16 0.74 3.89 8.86 8.07 1.50 "
             b"8.48 2.34", report(b"4.45", 4, 10, b"8.86", b"0.40")),
            (b"6.44 0.21 4.16 7.38 6.44 1.59 6.48 7.97 9.59 4.06 8.01 2.76 "
             b"8.66 3.18", report(b"5.49", 8, 6, b"9.59", b"0.21")),
            (b"3.23 4.27 7.67 1.67 9.08 5.70 0.41 7.23 6.02 7.18 6.79 6.44 "
             b"8.93 9.45", report(b"6.01", 9, 5, b"9.45", b"0.41")),
        ]
        for grades, final in cases:
            with self.subTest(grades=grades):
                self.converse(one_per_line(grades.split(), final))

    def test_several_grades_on_one_line_serve_several_students(self):
        final = report(b"4.36", 1, 13, b"9.00", b"1.00")
        self.converse([
            (TITLE + prompt(1), b"1 2 3\n"),
            (prompts(2, 4), b"11 9 -3\t5\n"),
            (ERROR + prompt(5) + ERROR + prompt(6), b"5 5 5 5 5\n"),
            (prompts(7, 11), b"5 5 5 1 9\n"),
            # The last number is one too many: it is never read.
            (prompts(12, 14) + final, None),
        ])


class BadInput(driver.DialogueTest):
    def test_a_word_that_is_no_grade_is_refused(self):
        answers = [[b"siete", b"nan", b"inf", b"-", b".", b"e1", b",", b"7"]]
        answers += [b"7"] * 13
        self.converse(one_per_line(
            answers, report(b"7.00", 14, 0, b"7.00", b"7.00")))

    def test_a_decimal_comma_is_a_separator(self):
        self.converse(one_per_line(
            [b"7,5"] * 7 + [b"6.5"] * 6 + [b"8,"],
            report(b"7.11", 14, 0, b"8.00", b"6.50")))

    def test_a_typed_negative_zero_is_zero(self):
        self.converse(one_per_line(
            [b"-0", b"-0.0", b"-1e-50", b"-0,0"] + [b"0"] * 10,
            report(b"0.00", 0, 14, b"0.00", b"0.00")))

    def test_input_that_ends_before_the_last_grade_fails(self):
        cases = [
            [(TITLE + prompt(1), CLOSE)],
            [(TITLE + prompt(1), b"5\n6\n7\n"), (prompts(2, 4), CLOSE)],
            [(TITLE + prompt(1), b"12\n"), (ERROR, CLOSE)],
            # The refusal comes before the report of the end.
            [(TITLE + prompt(1), b"x"), (b"", CLOSE), (ERROR, None)],
        ]
        for steps in cases:
            with self.subTest(steps=steps[0][1]):
                self.converse(steps + [(EARLY_END, None)], status=1)

    def test_long_input_is_read_whole(self):
        refusals = 200_000
        cases = [
            (b"11\n" * refusals, ERROR * refusals),
            (b"y" * 10_000_000 + b"\n", ERROR),
            (b"5." + b"0" * 10_000_000 + b"1\n", b""),
        ]
        for first, errors in cases:
            with self.subTest(first=first[:10]):
                self.assertEqual(
                    self.feed(first + b"5\n" * 14),
                    (TITLE + prompt(1) + errors + prompts(2, 14) +
                     report(b"5.00", 0, 14, b"5.00", b"5.00"), 0))


class Failures(driver.Failures):
    UNWRITABLE = b"5\n" * 14
    GONE_READER = b"abc "
    LOST_AT_END = [(TITLE + prompt(1), b"5\n" * 13),
                   (prompts(2, 14), b"5\n")]
    UNREADABLE = TITLE + prompt(1)
    DIALOGUE = one_per_line([b"10"] * 14,
                            report(b"10.00", 14, 0, b"10.00", b"10.00"))
    PAUSED_READER = (b"11 " * 200_000 + b"5\n" * 14,
                     TITLE + prompt(1) + ERROR * 200_000 + prompts(2, 14) +
                     report(b"5.00", 0, 14, b"5.00", b"5.00"))


if __name__ == "__main__":
    driver.main()
