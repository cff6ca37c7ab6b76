"""A program's short dialogue, byte for byte, over pipes, as its
folder's pruebas.json gives it: the test of a program that has no
tests/test_NAME.py of its own yet.

    test_short_dialogue.py --program PATH [--emulator=WORD ...] [--windows]
"""

import os

import driver
import programas


class ShortDialogue(driver.DialogueTest):
    def test_the_short_dialogue(self):
        name = os.path.basename(driver.Config.program)
        name = name[:-4] if name.endswith(".exe") else name
        self.converse(programas.prueba(name).steps)


if __name__ == "__main__":
    driver.main()
