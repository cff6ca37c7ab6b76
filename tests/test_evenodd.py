"""evenodd's dialogue, byte for byte, over pipes."""

import driver
from driver import CLOSE, EARLY_END, NOT_A_NUMBER, OUT_OF_RANGE

PROMPT = b"Introduzca un n\xfamero:\n"
EVEN = b"Es par.\n"
ODD = b"Es impar.\n"


class Parity(driver.DialogueTest):
    def test_verdicts(self):
        cases = [
            (b"0\n", EVEN), (b"7\n", ODD), (b"-4\n", EVEN), (b"-3\n", ODD),
            (b"-2147483648\n", EVEN), (b"2147483647\n", ODD),
            (b"010\n", EVEN), (b"011\n", ODD), (b"0x10\n", EVEN),
            (b"0x7FFFFFFF\n", ODD), (b"-011\n", ODD),
            # The 8 left after "0" is never read, nor anything after it.
            (b"08\n", EVEN),
            (b"5 y mas texto\n", ODD),
        ]
        for line, verdict in cases:
            with self.subTest(line=line):
                self.converse([(PROMPT, line), (verdict, None)])

    def test_bad_words_and_big_numbers_are_read_again(self):
        cases = [
            (b"par\n", NOT_A_NUMBER),
            (b"- 3\n", NOT_A_NUMBER),
            (b"4294967297\n", OUT_OF_RANGE),
            (b"-0x80000001\n", OUT_OF_RANGE),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                self.converse([(PROMPT, line), (error, b"3\n"), (ODD, None)])

    def test_input_that_ends_before_a_number_fails(self):
        for answer in [CLOSE, b"\n \n"]:
            with self.subTest(answer=answer):
                steps = [(PROMPT, answer)]
                if answer is not CLOSE:
                    steps.append((b"", CLOSE))
                self.converse(steps + [(EARLY_END, None)], status=1)

    def test_all_the_input_at_once(self):
        cases = [
            # A run of letters is passed over in one refusal.
            (b"x" * 10_000_000 + b" 2", PROMPT + NOT_A_NUMBER + EVEN, 0),
            (b"x", PROMPT + NOT_A_NUMBER + EARLY_END, 1),
        ]
        for data, output, status in cases:
            with self.subTest(data=data[:10]):
                self.assertEqual(self.feed(data), (output, status))


class Failures(driver.Failures):
    UNWRITABLE = b"1\n"
    GONE_READER = b"abc "
    LOST_AT_END = [(PROMPT, b"1\n")]
    UNREADABLE = PROMPT
    DIALOGUE = [(PROMPT, b"7\n"), (ODD, None)]
    PAUSED_READER = (b"x " * 200_000 + b"7\n",
                     PROMPT + NOT_A_NUMBER * 200_000 + ODD)


if __name__ == "__main__":
    driver.main()
