"""The tarball of a Linux build: static programs at one time, owned by
root.
"""

import os
import tarfile

from .comun import (ET_DYN, ET_EXEC, LICENSE, PROGRAMS, PackageTest,
                    architecture, elf, elf_type, emulator_for)


# Debian's armhf C library has no start file for static PIE (rcrt1.o):
# the tarball's programs for it load at a fixed address.
NO_STATIC_PIE = {"armhf"}


class Tarball(PackageTest):
    kind = "tar.gz"

    @classmethod
    def unpack(cls):
        with tarfile.open(cls.file) as tar:
            cls.members = tar.getmembers()
            tar.extractall(cls.tmp)

    def test_entries_sorted_owned_by_root_at_one_time(self):
        with open(self.file, "rb") as f:
            self.assert_reproducible_gzip(f.read(10), self.file)
        names = [m.name for m in self.members]
        self.assertEqual(names, sorted(names))
        for m in self.members:
            self.assertEqual((m.uid, m.gid, m.uname, m.gname),
                             (0, 0, "root", "root"), m.name)
        self.assertEqual(len({m.mtime for m in self.members}), 1)
        modes = {m.name: m.mode for m in self.members}
        for program in PROGRAMS:
            self.assertEqual(modes.get("%s/bin/%s" % (self.top, program)),
                             0o755)
            self.assertEqual(
                modes.get("%s/share/man/man1/%s.1.gz" % (self.top, program)),
                0o644)
        self.assertEqual(modes.get(self.top + "/LICENSE"), 0o644)

    def test_holds_the_licence(self):
        with open(os.path.join(self.tmp, self.top, "LICENSE"), "rb") as f:
            self.assertEqual(f.read(), LICENSE)

    def test_programs_static_and_stripped(self):
        # Static, so that they run on any Linux, and position-independent,
        # so that the kernel loads each at a random address.
        for program in PROGRAMS:
            with self.subTest(program=program):
                path = os.path.join(self.tmp, self.top, "bin", program)
                interpreter, needed, symbols = elf(path)
                self.assertEqual((interpreter, needed), (False, []))
                self.assertFalse(symbols, "not stripped")
                self.assertEqual(
                    elf_type(path), ET_EXEC
                    if architecture(path) in NO_STATIC_PIE else ET_DYN,
                    "ELF type (2: at a fixed address, 3: PIE)")

    def test_programs_hold_their_dialogues(self):
        # Without the C library of the cross packages: they need none.
        folder = os.path.join(self.tmp, self.top, "bin")
        command, why = emulator_for(os.path.join(folder, PROGRAMS[0]), False)
        if why:
            self.skipTest(why)
        self.run_dialogues(folder, emulator=command)
