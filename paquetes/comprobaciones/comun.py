"""What every package's check shares: the programs and their
dialogues, the licence, the package of each kind in the folder, and what
an ELF header tells.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import driver
import programas

from . import TOP

# The programs every package holds, in the order they are checked.
PROGRAMS = programas.NAMES

# One short dialogue of each program, as its folder's pruebas.json
# gives it.
DIALOGUES = {p: programas.prueba(p).steps for p in PROGRAMS}

# The licence, byte for byte as the packages must carry it.
with open(os.path.join(TOP, "LICENSE"), "rb") as f:
    LICENSE = f.read()


# Debian's names for the machines of ELF headers (e_machine), and for
# 32-bit ARM the flag of the hard floating-point ABI.
MACHINES = {3: "i386", 62: "amd64", 183: "arm64"}
EM_ARM = 40
FLOAT_HARD = 0x400

# How this machine runs the programs of another architecture: qemu-user,
# and the folder of Debian's cross packages that holds that
# architecture's C library.
QEMU = {"arm64": ("/usr/bin/qemu-aarch64-static", "/usr/aarch64-linux-gnu"),
        "armhf": ("/usr/bin/qemu-arm-static", "/usr/arm-linux-gnueabihf")}


def architecture(path):
    """The Debian architecture of the ELF program at path."""
    with open(path, "rb") as f:
        header = f.read(52)
    flags = header[0x30:0x34] if header[4] == 2 else header[0x24:0x28]
    machine = int.from_bytes(header[18:20], "little")
    if machine == EM_ARM:
        return ("armhf" if int.from_bytes(flags, "little") & FLOAT_HARD
                else "armel")
    return MACHINES.get(machine, "machine %d" % machine)


def this_architecture():
    return subprocess.run(["dpkg", "--print-architecture"], check=True,
                          capture_output=True, text=True).stdout.strip()


def emulator_for(program, shared):
    """(The command that runs program on this machine, or None and why
    it cannot run here); shared when it loads the C library."""
    arch = architecture(program)
    if arch == this_architecture():
        return [], None
    if arch not in QEMU:
        return None, "%s is for %s, which this machine cannot run" % (
            program, arch)
    qemu, libraries = QEMU[arch]
    if shared and not os.path.isdir(libraries):
        return None, ("%s has no C library for %s: install Debian's "
                      "libc6-%s-cross" % (libraries, arch, arch))
    return driver.emulator_command([qemu] + (["-L", libraries] if shared
                                             else []))


# The ELF header's type of a program at a fixed address, and of PIE.
ET_EXEC, ET_DYN = 2, 3


def elf_type(path):
    """The ELF header's type: ET_EXEC at a fixed address, ET_DYN for PIE."""
    with open(path, "rb") as f:
        return int.from_bytes(f.read(18)[16:18], "little")


def elf(path):
    """(has an interpreter, NEEDED libraries, has a symbol table)."""
    shown = subprocess.run(["readelf", "--wide", "--program-headers",
                            "--dynamic", "--section-headers", path],
                           check=True, capture_output=True, text=True,
                           env=dict(os.environ, LC_ALL="C")).stdout
    return ("INTERP" in shown,
            re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", shown),
            bool(re.search(r"\] \.symtab\s", shown)))


class Options:
    folder = None
    kinds = []
    # The installer's random deployment sequence: its seed (None: a new
    # one), and its number of steps (None: the check's own).
    seed = None
    steps = None


# How the name of each kind of package ends.
ENDINGS = {"deb": ".deb", "tar.gz": ".tar.gz", "web": "-web.zip",
           "instalador": "-setup.exe", "msi": ".msi"}


def kind_of(name):
    """The kind of the package of that name, or None."""
    for kind in ("web", "instalador", "msi", "zip", "deb", "tar.gz"):
        if name.endswith(ENDINGS.get(kind, "." + kind)):
            return kind
    return None


def package(kind):
    """The one package of that kind in the folder."""
    ending = ENDINGS.get(kind, "." + kind)
    found = [name for name in os.listdir(Options.folder)
             if name.endswith(ending) and
             (kind == "web" or not name.endswith(ENDINGS["web"]))]
    if len(found) != 1:
        raise AssertionError("%d .%s packages in %s, not 1: %s"
                             % (len(found), kind, Options.folder, found))
    return os.path.join(Options.folder, found[0])


class PackageTest(driver.DialogueTest):
    """One package, unpacked in a temporary folder for the class's tests;
    top is the folder the archives hold everything in."""

    kind = None

    @classmethod
    def setUpClass(cls):
        cls.file = package(cls.kind)
        cls.top = os.path.basename(cls.file)[:-len(".zip" if cls.kind == "web"
                                                   else "." + cls.kind)]
        cls.tmp = tempfile.mkdtemp()
        cls.unpack()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    @classmethod
    def unpack(cls):
        """A zip, as the Windows and web packages are; the others unpack
        their own way."""
        with zipfile.ZipFile(cls.file) as z:
            cls.infos = z.infolist()
            z.extractall(cls.tmp)

    def run_dialogues(self, folder, emulator=(), suffix="", windows=False):
        driver.Config.emulator = list(emulator)
        driver.Config.windows = windows
        for program in PROGRAMS:
            with self.subTest(program=program):
                driver.Config.program = os.path.join(folder, program + suffix)
                self.converse(DIALOGUES[program])

    def assert_reproducible_gzip(self, data, name):
        # No file name (flag 0x08) and no time in the header, as gzip -n.
        self.assertEqual(data[:3], b"\x1f\x8b\x08", name)
        self.assertFalse(data[3] & 0x08, "%s keeps a file name" % name)
        self.assertEqual(data[4:8], b"\0\0\0\0", "%s keeps a time" % name)


class Checksums(unittest.TestCase):
    def test_every_package_is_listed_and_matches(self):
        with open(os.path.join(Options.folder, "SHA256SUMS")) as f:
            listed = sorted(line.split("  ", 1)[1].rstrip("\n") for line in f)
        # A Windows build lists its zip and its installer, which may be
        # checked apart; whatever is listed must be the one package of
        # its kind in the folder.
        for name in listed:
            kind = kind_of(name)
            self.assertIsNotNone(kind, name)
            self.assertEqual(os.path.basename(package(kind)), name)
        # firmas checks the signatures of the others, no package of its own.
        for kind in set(Options.kinds) - {"firmas"}:
            self.assertIn(os.path.basename(package(kind)), listed)
        subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"],
                       cwd=Options.folder, check=True)
