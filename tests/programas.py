"""The programs as programas.txt, at the top of the tree, lists them:
DESCRIPTIONS maps each name, in the list's order, to what the program
does in a line of Spanish, a capital first, as its Windows version
resource, its installer entry and its web page say it; NAMES are the
names alone."""

import os

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                    "programas.txt")


def what_it_does(name):
    """The description as it follows a name and a colon."""
    text = DESCRIPTIONS[name]
    return text[:1].lower() + text[1:]


def _read():
    table = {}
    with open(LIST, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, description = line.split(None, 1)
                table[name] = description.strip()
    return table


DESCRIPTIONS = _read()
NAMES = tuple(DESCRIPTIONS)
