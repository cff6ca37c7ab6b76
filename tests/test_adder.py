"""adder's dialogue, byte for byte, over pipes."""

import driver
from driver import CLOSE, EARLY_END, NOT_A_NUMBER, OUT_OF_RANGE

TITLE = b"PROGRAMA QUE SUMA DOS NUMEROS\n"
FIRST = b"Introduzca un n\xfamero:\n"
SECOND = b"Introduzca otro n\xfamero:\n"


def result(n):
    return b"la suma es: %d " % n


def two_lines(a, b, total):
    """The plain dialogue: each number on the line below its prompt."""
    return [(TITLE + FIRST, a), (SECOND, b), (result(total), None)]


class Sums(driver.DialogueTest):
    def test_each_number_answers_its_prompt(self):
        cases = [
            (b"12\n", b"30\n", 42),
            (b"-7\n", b"7\n", 0),
            (b"010\n", b"0x1f\n", 39),
            (b"0X1F\n", b"+5\n", 36),
            (b"2147483647\n", b"1\n", -2147483648),
            (b"-2147483648\n", b"-1\n", 2147483647),
            (b"-0x80000000\n", b"0\n", -2147483648),
            (b"  \t 3\n", b"\n\n 4\n", 7),
            (b"0\n", b"0\n", 0),
        ]
        for a, b, total in cases:
            with self.subTest(a=a, b=b):
                self.converse(two_lines(a, b, total))

    def test_what_is_left_of_a_line_serves_the_next_read(self):
        cases = [
            # 8 is no octal digit: 08 is 0, and the 8 is the second number.
            (b"08\n", b"", 8),
            (b"2 3\n", b"", 5),
            (b"2\t-3\n", b"", -1),
            # "0x" with no hexadecimal digit is 0; the x is no number.
            (b"0x\n1\n", NOT_A_NUMBER, 1),
            (b"0xg 4\n", NOT_A_NUMBER, 4),
        ]
        for line, errors, total in cases:
            with self.subTest(line=line):
                self.converse([(TITLE + FIRST, line),
                               (SECOND + errors + result(total), None)])


class BadInput(driver.DialogueTest):
    def test_a_word_that_is_no_number_is_reported_and_read_again(self):
        cases = [b"abc\n", b"-\n", b"+-5\n", b",\n", b"x12\n", b"\xfa\n"]
        for word in cases:
            with self.subTest(word=word):
                self.converse([
                    (TITLE + FIRST, word),
                    (NOT_A_NUMBER, b"4\n"),
                    (SECOND, b"5\n"),
                    (result(9), None),
                ])

    def test_the_rest_of_the_line_after_a_bad_word_is_kept(self):
        self.converse([
            (TITLE + FIRST, b"uno 1 dos 2\n"),
            (NOT_A_NUMBER + SECOND + NOT_A_NUMBER + result(3), None),
        ])

    def test_a_number_out_of_range_is_consumed_and_read_again(self):
        cases = [b"2147483648", b"-2147483649", b"0x80000000",
                 b"0x100000000", b"040000000000", b"9" * 100,
                 # Digits that go on past a limit the value has reached.
                 b"21474836470", b"-21474836480", b"0177777777770",
                 b"-0x800000000"]
        for number in cases:
            with self.subTest(number=number[:20]):
                self.converse([
                    (TITLE + FIRST, number + b" 6\n"),
                    (OUT_OF_RANGE + SECOND, b"1\n"),
                    (result(7), None),
                ])

    def test_input_that_ends_before_a_number_fails(self):
        cases = [
            [(TITLE + FIRST, CLOSE), (EARLY_END, None)],
            [(TITLE + FIRST, b"  \n"), (b"", CLOSE), (EARLY_END, None)],
            # A word may go on until white space or the end of input;
            # the refusal of it comes before the report of the end.
            [(TITLE + FIRST, b"1\n"), (SECOND, b"abc"), (b"", CLOSE),
             (NOT_A_NUMBER + EARLY_END, None)],
        ]
        for steps in cases:
            with self.subTest(steps=steps):
                self.converse(steps, status=1)

    def test_all_the_input_at_once(self):
        cases = [
            # The last number may end the input.
            (b"1\n2", TITLE + FIRST + SECOND + result(3), 0),
            # printf '1\nabc' | adder 2>&1
            (b"1\nabc", TITLE + FIRST + SECOND + NOT_A_NUMBER + EARLY_END, 1),
            # A long run of digits is read whole; octal, for the leading
            # zero: 012 is 10.
            (b"0" * 5_000_000 + b"12 " + b"7" * 5_000_000 + b"\n3\n",
             TITLE + FIRST + SECOND + OUT_OF_RANGE + result(13), 0),
        ]
        for data, output, status in cases:
            with self.subTest(data=data[:10]):
                self.assertEqual(self.feed(data), (output, status))


class Failures(driver.Failures):
    UNWRITABLE = b"1\n2\n"
    GONE_READER = b"abc "
    LOST_AT_END = [(TITLE + FIRST, b"1\n"), (SECOND, b"2\n")]
    UNREADABLE = TITLE + FIRST
    DIALOGUE = two_lines(b"12\n", b"30\n", 42)
    PAUSED_READER = (b"x " * 200_000 + b"1\n2\n",
                     TITLE + FIRST + NOT_A_NUMBER * 200_000 + SECOND +
                     result(3))


if __name__ == "__main__":
    driver.main()
