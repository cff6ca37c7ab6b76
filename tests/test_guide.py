"""What HACKING.md's "A new program" says of where the programs are
named, against the files that git holds: a program is named only in its
own files, which name no other program, in programas.txt, and in the
places the guide lists; every place listed still names one; every key
of a pruebas.json is one the guide explains.  Where git holds no
checkout here, it says so and is skipped (77).
"""

import fnmatch
import json
import os
import re
import subprocess
import sys
import unittest

import programas

TOP = programas.TOP
SECTION = "### Where the programs are named"
KEYS = "### pruebas.json"


def section(title):
    """The text of HACKING.md under a heading, up to the next heading."""
    with open(os.path.join(TOP, "HACKING.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.find("\n" + title + "\n")
    if start < 0:
        raise AssertionError("HACKING.md has no %r" % title)
    end = re.search(r"\n#+ ", text[start + len(title) + 2:])
    return text[start:start + len(title) + 2 + end.start()] if end else text[start:]


def quoted(text):
    """The words in backquotes: paths, patterns, keys."""
    return re.findall(r"`([^`\s]+)`", text)


def tracked():
    """The files git holds, and those a newcomer has not added yet but
    would: never a walk of the tree, where a Wine prefix in a build tree
    links z: to /."""
    ran = subprocess.run(["git", "-C", TOP, "ls-files", "-z", "--cached",
                          "--others", "--exclude-standard"],
                         capture_output=True, check=True)
    return [p for p in ran.stdout.decode("utf-8").split("\0") if p]


def naming(paths):
    """Each file that names a program as a word, with the names."""
    words = re.compile(r"\b(%s)\b" % "|".join(map(re.escape, programas.NAMES)))
    found = {}
    for path in paths:
        try:
            with open(os.path.join(TOP, path), encoding="utf-8",
                      errors="replace") as f:
                names = set(words.findall(f.read()))
        except (IsADirectoryError, FileNotFoundError):
            continue  # a submodule, or a file deleted but not yet from git
        if names:
            found[path] = names
    return found


def owner(path):
    """The program whose own file this is (its folder, its suite, its
    baseline), or None."""
    top = path.split("/", 1)[0]
    if top in programas.NAMES:
        return top
    m = re.fullmatch(r"tests/test_(\w+)\.py|bench/base/(\w+)\.c", path)
    name = m and (m.group(1) or m.group(2))
    return name if name in programas.NAMES else None


def listed(path, places):
    return any(fnmatch.fnmatchcase(path, p) if not p.endswith("/")
               else path.startswith(p) for p in places)


class WhereTheProgramsAreNamed(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        text = section(SECTION)
        cls.places = quoted(text[text.find("\n- "):])
        cls.named = naming(tracked())

    def test_no_file_names_a_program_unless_the_guide_says_so(self):
        """A program's own files, its manual page among them, name no
        other program: the build writes the others' names in."""
        stray = {p: sorted(n - {owner(p)}) for p, n in self.named.items()
                 if n - {owner(p)} and p != "programas.txt"
                 and not listed(p, self.places)}
        self.assertEqual(stray, {}, "files that name programs, which %s "
                         "in HACKING.md does not list" % SECTION)

    def test_every_place_the_guide_lists_names_a_program(self):
        stale = [p for p in self.places
                 if not any(listed(n, [p]) for n in self.named)]
        self.assertEqual(stale, [], "listed in %s, but naming no program"
                         % SECTION)


class TheKeysOfPruebasJson(unittest.TestCase):
    def test_every_key_in_use_is_explained(self):
        explained = set(quoted(section(KEYS)))
        used = set()
        for name in programas.NAMES:
            with open(os.path.join(TOP, name, "pruebas.json"),
                      encoding="utf-8") as f:
                data = json.load(f)
            for key, value in data.items():
                used.add(key)
                if isinstance(value, dict):
                    used.update(value)
        self.assertEqual(sorted(used - explained), [],
                         "keys of pruebas.json that %s in HACKING.md does "
                         "not explain" % KEYS)


if __name__ == "__main__":
    try:
        tracked()
    except (OSError, subprocess.CalledProcessError) as e:
        print("skipped: no git checkout to read at %s (%s)" % (TOP, e))
        sys.exit(77)
    unittest.main()
