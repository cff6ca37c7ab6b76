"""The .deb: its control file, lintian, hardening, its documents and
its programs' dialogues.
"""

import gzip
import os
import re
import shutil
import subprocess

from .comun import (LICENSE, PROGRAMS, PackageTest, architecture, elf,
                    emulator_for)


# The .deb's programs load the C library and nothing else: no C++ or
# GCC run-time, and not the maths library either.
C_LIBRARY = re.compile(r"^(libc\.so\.6|ld-linux[\w.-]*\.so\.\d)$")


# What hardening-check must say of each of the .deb's programs.  Stack
# clash protection shows only in a function whose frame is large enough
# to need probing, which the programs have none of, and hardening-check
# knows only x86's probes.  Control flow integrity it finds only in the
# x86 marking of indirect branch targets, which a program gets only if
# every object linked has it, and Debian 12's C library start files have
# not.
HARDENED = {
    "Position Independent Executable": {"yes"},
    "Stack protected": {"yes"},
    "Fortify Source functions": {"yes (some protected functions found)"},
    "Read-only relocations": {"yes"},
    "Immediate binding": {"yes"},
    "Stack clash protection": {
        "yes", "unknown, no -fstack-clash-protection instructions found"},
}


class Deb(PackageTest):
    kind = "deb"

    @classmethod
    def unpack(cls):
        subprocess.run(["dpkg-deb", "-x", cls.file, cls.tmp], check=True)

    def field(self, name):
        return subprocess.run(["dpkg-deb", "--field", self.file, name],
                              check=True, capture_output=True,
                              text=True).stdout.rstrip("\n")

    def test_control_file(self):
        # That of the programs inside, whatever machine built them.
        arch = architecture(os.path.join(self.tmp, "usr", "bin", PROGRAMS[0]))
        self.assertEqual(self.field("Package"), "programas")
        self.assertEqual(self.field("Architecture"), arch)
        self.assertEqual(
            os.path.basename(self.file),
            "programas_%s_%s.deb" % (self.field("Version"), arch))
        self.assertRegex(self.field("Version"), r"^\d+\.\d+\.\d+$")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>]+@[^<>]+>$")
        self.assertEqual(self.field("Section"), "utils")
        self.assertEqual(self.field("Priority"), "optional")
        summary, *long = self.field("Description").split("\n")
        self.assertTrue(summary.strip(), "no one-line description")
        self.assertTrue(long and all(line.startswith(" ") for line in long),
                        "no long description")
        # Written by dpkg-shlibdeps from what the programs link.
        self.assertRegex(self.field("Depends"), r"^libc6 \(>= [\d.]+\)$")
        for name in ("Pre-Depends", "Recommends"):
            self.assertEqual(self.field(name), "", name)

    def test_programs_linked_against_the_c_library_and_stripped(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                interpreter, needed, symbols = elf(
                    os.path.join(self.tmp, "usr", "bin", program))
                self.assertTrue(interpreter, "linked statically")
                self.assertIn("libc.so.6", needed)
                for library in needed:
                    self.assertRegex(library, C_LIBRARY)
                self.assertFalse(symbols, "not stripped")

    def test_lintian_finds_no_error_or_warning(self):
        if not shutil.which("lintian"):
            self.fail("no lintian: ./run setup packages")
        # Overrides are ignored, so that none can hide a tag; of the
        # informational tags, those of hardening and of stripping count.
        shown = subprocess.run(
            ["lintian", "--no-override", "--display-info", "--fail-on",
             "error,warning", self.file], capture_output=True, text=True)
        tags = [line for line in shown.stdout.splitlines()
                if re.match(r"[EW]: ", line) or re.match(
                    r"I: \S+: (hardening-|binary-has-unneeded-section)",
                    line)]
        self.assertEqual(tags, [])
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)

    def test_programs_hardened(self):
        if not shutil.which("hardening-check"):
            self.fail("no hardening-check: ./run setup packages")
        for program in PROGRAMS:
            with self.subTest(program=program):
                shown = subprocess.run(
                    ["hardening-check", "--nocfprotection",
                     os.path.join(self.tmp, "usr", "bin", program)],
                    capture_output=True, text=True)
                found = dict(re.findall(r"^ (\S[^:]*): (.*)$", shown.stdout,
                                        re.M))
                for feature, good in HARDENED.items():
                    self.assertIn(found.get(feature), good, feature)
                self.assertEqual(shown.returncode, 0, shown.stdout)

    def test_copyright_is_the_licence_for_debian(self):
        with open(os.path.join(self.doc(), "copyright"), "rb") as f:
            fields = dict(re.findall(rb"^([\w-]+): ?(.*(?:\n .*)*)",
                                     f.read(), re.M))
        self.assertEqual(
            fields.get(b"Format"),
            b"https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        holder, _, text = LICENSE.partition(b"\n\n")
        self.assertEqual(b"Copyright (c) " + fields.get(b"Copyright", b""),
                         holder)
        name, *lines = fields.get(b"License", b"").split(b"\n")
        self.assertEqual(name, b"ISC")
        lines = [b"" if line == b" ." else line[1:] for line in lines]
        self.assertEqual(b"\n".join(lines) + b"\n", text)

    def test_changelog_of_this_version(self):
        with open(os.path.join(self.doc(), "changelog.gz"), "rb") as f:
            data = f.read()
        self.assert_reproducible_gzip(data, "changelog.gz")
        first = gzip.decompress(data).split(b"\n", 1)[0].decode()
        self.assertRegex(first, r"^programas \(%s\) \w+; urgency=\w+$"
                         % re.escape(self.field("Version")))

    def doc(self):
        return os.path.join(self.tmp, "usr", "share", "doc", "programas")

    def test_contents_belong_to_root(self):
        listing = subprocess.run(["dpkg-deb", "--contents", self.file],
                                 check=True, capture_output=True,
                                 text=True).stdout.splitlines()
        entries = {}
        paths = [line.split(None, 5)[5] for line in listing]
        self.assertEqual(paths, sorted(paths))
        for line in listing:
            mode, owner, _, _, _, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", path)
            entries[path] = mode
        for program in PROGRAMS:
            self.assertEqual(entries.get("./usr/bin/" + program), "-rwxr-xr-x")
            self.assertEqual(
                entries.get("./usr/share/man/man1/%s.1.gz" % program),
                "-rw-r--r--")
        for name in ("copyright", "changelog.gz"):
            self.assertEqual(
                entries.get("./usr/share/doc/programas/" + name), "-rw-r--r--")

    def test_programs_hold_their_dialogues(self):
        folder = os.path.join(self.tmp, "usr", "bin")
        command, why = emulator_for(os.path.join(folder, PROGRAMS[0]), True)
        if why:
            self.skipTest(why)
        self.run_dialogues(folder, emulator=command)

    def test_manual_pages_render_without_warnings(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                page = os.path.join(self.tmp, "usr", "share", "man", "man1",
                                    program + ".1.gz")
                with open(page, "rb") as f:
                    self.assert_reproducible_gzip(f.read(), page)
                shown = subprocess.run(
                    ["man", "--warnings", "-l", page], capture_output=True,
                    text=True,
                    env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual(shown.stderr, "")
                self.assertEqual(shown.returncode, 0)
                for heading in ("NOMBRE", "DESCRIPCIÓN", "ENTRADA INCORRECTA",
                                "ESTADO DE SALIDA"):
                    self.assertIn("\n" + heading + "\n", shown.stdout)
                self.assertIn(program + " - ", shown.stdout)
