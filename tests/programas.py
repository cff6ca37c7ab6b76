"""The programs as programas.txt, at the top of the tree, lists them:
DESCRIPTIONS maps each name, in the list's order, to what the program
does in a line of Spanish, a capital first, as its Windows version
resource, its installer entry and its web page say it; NAMES are the
names alone.

What the suites need of each program, it says itself in its folder's
pruebas.json: a short dialogue, whether it ends waiting for a key, and
which of the suites that are not for every program apply to it.
prueba(NAME) reads it."""

import json
import os

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
LIST = os.path.join(TOP, "programas.txt")
# The columns of the page's terminal and of the tests' pseudo-terminals.
COLUMNS = 80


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


class Prueba:
    """A program's pruebas.json.  steps: its short dialogue through
    pipes, (bytes written, line answered or None), the bytes in the
    programs' Windows-1252; key: it waits for a key at its end;
    terminal: the cases of test_terminal.py that apply, and what its
    output ends with there, or None; console: a case of test_console.py
    is its own."""

    def __init__(self, name):
        with open(os.path.join(TOP, name, "pruebas.json"),
                  encoding="utf-8") as f:
            data = json.load(f)
        self.name = name
        self.steps = [(written.encode("cp1252"),
                       None if not rest else rest[0].encode("cp1252") + b"\n")
                      for written, *rest in data["dialogo"]]
        self.key = data.get("tecla", False)
        self.terminal = data.get("terminal")
        self.console = data.get("consola", False)

    def answers(self):
        """Every answer, as they would come from a file."""
        return b"".join(a for _, a in self.steps if a is not None)

    def keys(self):
        """The keys a person types at a terminal: each answer ended by
        Enter, and a key for the final wait."""
        keys = [a.decode("cp1252")[:-1] + "\r"
                for _, a in self.steps if a is not None]
        return keys + ["x"] if self.key else keys

    def screen(self, columns=COLUMNS):
        """The rows a terminal of that width shows of the dialogue, its
        answers echoed, each row without its trailing blanks and no
        empty rows at the end."""
        text = b"".join(w + (a or b"") for w, a in self.steps)
        rows = []
        for line in text.decode("cp1252").split("\n"):
            line = line.expandtabs()
            rows.extend(line[i:i + columns].rstrip()
                        for i in range(0, max(len(line), 1), columns))
        while rows and not rows[-1]:
            rows.pop()
        return rows


def prueba(name):
    return Prueba(name)
