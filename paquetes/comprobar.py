"""Checks the release packages in a folder, as a person who downloads
them would use them.

    python3 paquetes/comprobar.py FOLDER KIND...

KIND is deb, tar.gz, zip, instalador (a Windows build's -setup.exe) or
web (the web page's -web.zip): each must be in FOLDER exactly once,
listed in its SHA256SUMS.  The programs inside
are run through the same dialogues as the tests of the build
(tests/driver.py); the Windows ones under Wine, in a Wine prefix of
their own; the ARM ones under qemu-user, the .deb's with the C library
of Debian's cross packages (libc6-arm64-cross, libc6-armhf-cross); the
web page's served by a plain static server, in headless chromium
(tests/web/page_driver.py, which needs Debian's Python).  Each package
must carry the licence (LICENSE); the .deb must pass lintian with no
error or warning, and its programs Debian's hardening-check.  The
installer is run silently in a fresh Wine prefix, and what it leaves
there is looked at as Windows would show it: files, Start menu entries,
the registry, and what its uninstaller leaves.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(TOP, "tests"))
sys.path.insert(0, os.path.join(TOP, "tests", "web"))
import driver  # noqa: E402
import page_driver  # noqa: E402
import test_adder  # noqa: E402
import test_evenodd  # noqa: E402
import test_gradestats  # noqa: E402
import wine_server  # noqa: E402

PROGRAMS = ("adder", "evenodd", "gradestats")

# One short dialogue of each program.
DIALOGUES = {
    "adder": [
        (test_adder.TITLE + test_adder.FIRST, b"12\n"),
        (test_adder.SECOND, b"30\n"),
        (test_adder.result(42), None),
    ],
    "evenodd": [(test_evenodd.PROMPT, b"-4\n"), (test_evenodd.EVEN, None)],
    "gradestats": [
        (test_gradestats.TITLE + test_gradestats.prompt(1),
         b"10 9 8 7 6 5 4 3 2 1 10 10 10 10\n"),
        (test_gradestats.prompts(2, 14) +
         test_gradestats.report(b"6.79", 9, 5, b"10.00", b"1.00"), None),
    ],
}

# The .deb's programs load the C library and nothing else: no C++ or
# GCC run-time, and not the maths library either.
C_LIBRARY = re.compile(r"^(libc\.so\.6|ld-linux[\w.-]*\.so\.\d)$")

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

# Debian's armhf C library has no start file for static PIE (rcrt1.o):
# the tarball's programs for it load at a fixed address.
NO_STATIC_PIE = {"armhf"}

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


# How the name of each kind of package ends.
ENDINGS = {"deb": ".deb", "tar.gz": ".tar.gz", "web": "-web.zip",
           "instalador": "-setup.exe"}


def kind_of(name):
    """The kind of the package of that name, or None."""
    for kind in ("web", "instalador", "zip", "deb", "tar.gz"):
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
        for kind in Options.kinds:
            self.assertIn(os.path.basename(package(kind)), listed)
        subprocess.run(["sha256sum", "--check", "--strict", "SHA256SUMS"],
                       cwd=Options.folder, check=True)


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
        arch = architecture(os.path.join(self.tmp, "usr", "bin", "adder"))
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
        command, why = emulator_for(os.path.join(folder, "adder"), True)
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
        command, why = emulator_for(os.path.join(folder, "adder"), False)
        if why:
            self.skipTest(why)
        self.run_dialogues(folder, emulator=command)


class Wine:
    """A Wine prefix of its own, started once for the dialogues."""

    def __init__(self, loader, command):
        self.command = command
        # The server runs where its programs do (tests/wine_server.py).
        self.server = command[:-1] + [
            os.path.join(os.path.dirname(loader), "wineserver")]
        self.prefix = tempfile.mkdtemp()
        # The driver starts programs with this process's environment.
        self.saved = dict(os.environ)
        os.environ.update(WINEPREFIX=self.prefix, WINEDEBUG="-all")

    def start(self):
        if not wine_server.from_model(self.command, self.server, self.prefix):
            raise RuntimeError("no model Wine prefix could be made")
        subprocess.run(self.command + ["wineboot", "--init"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    def stop(self):
        subprocess.run(self.server + ["-k"], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.environ.clear()
        os.environ.update(self.saved)


def pe_header(exe):
    """The processor and the time in exe's PE header."""
    with open(exe, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3c:0x40], "little")
    return (int.from_bytes(data[pe + 4:pe + 6], "little"),
            int.from_bytes(data[pe + 8:pe + 12], "little"))


def wine_for(exe):
    """The Wine loader for the processor in exe's PE header."""
    machine = pe_header(exe)[0]
    return {0x14c: "/usr/lib/wine/wine", 0x8664: "/usr/lib/wine/wine64"}[machine]


class Zip(PackageTest):
    kind = "zip"

    @classmethod
    def unpack(cls):
        with zipfile.ZipFile(cls.file) as z:
            cls.infos = z.infolist()
            z.extractall(cls.tmp)

    def path(self, *parts):
        return os.path.join(self.tmp, self.top, *parts)

    def test_holds_the_programs_and_the_text_sorted(self):
        names = [i.filename for i in self.infos]
        self.assertEqual(names, sorted(names))
        for name in (["LEEME.txt", "LICENSE.txt"] +
                     ["bin/%s.exe" % p for p in PROGRAMS]):
            self.assertIn("%s/%s" % (self.top, name), names)
        self.assertEqual(len({i.date_time for i in self.infos}), 1)

    def test_text_opens_right_in_notepad(self):
        with open(self.path("LEEME.txt"), "rb") as f:
            data = f.read()
        # A byte-order mark tells every Notepad that the text is UTF-8.
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        text = data[3:].decode("utf-8")
        self.assertNotRegex(text, r"(?<!\r)\n", "a line without CR LF")
        self.assertTrue(text.endswith("\r\n"))
        for needed in ("cmd", "PowerShell", "1252", "gradestats",
                       "doble clic", "ú"):
            self.assertIn(needed, text)

    def test_programs_carry_no_time(self):
        # Neither the link nor anything done to them after it.
        for program in PROGRAMS:
            self.assertEqual(pe_header(self.path("bin", program + ".exe"))[1],
                             0, program)

    def test_licence_opens_right_in_notepad(self):
        with open(self.path("LICENSE.txt"), "rb") as f:
            self.assertEqual(f.read(), LICENSE.replace(b"\n", b"\r\n"))

    def test_programs_hold_their_dialogues_under_wine(self):
        loader = wine_for(self.path("bin", "adder.exe"))
        command, why = driver.emulator_command([loader])
        if why:
            self.skipTest(why)
        wine = Wine(loader, command)
        try:
            wine.start()
            self.run_dialogues(self.path("bin"), emulator=command,
                               suffix=".exe", windows=True)
        finally:
            wine.stop()


def read_link(path):
    """What a Windows shortcut (.lnk) starts: its target, arguments,
    working folder and description, as Explorer reads them."""
    with open(path, "rb") as f:
        data = f.read()
    flags = int.from_bytes(data[0x14:0x18], "little")
    unicode = flags & 0x80
    at = 0x4c
    if flags & 0x01:  # a list of item ids, which Explorer also keeps
        at += 2 + int.from_bytes(data[at:at + 2], "little")
    target = None
    if flags & 0x02:  # where the target lies, as a path
        size, _, info_flags, _, base, _, suffix = (
            int.from_bytes(data[at + 4 * i:at + 4 * i + 4], "little")
            for i in range(7))
        if info_flags & 0x01:
            def text(offset):
                end = data.index(b"\0", at + offset)
                return data[at + offset:end].decode("cp1252")
            target = text(base) + text(suffix)
        at += size
    strings = {}
    for flag, name in ((0x04, "description"), (0x08, "relative"),
                       (0x10, "folder"), (0x20, "arguments"),
                       (0x40, "icon")):
        if flags & flag:
            count = int.from_bytes(data[at:at + 2], "little")
            width = 2 if unicode else 1
            raw = data[at + 2:at + 2 + count * width]
            # Wine counts the NUL at the end in, Windows does not.
            strings[name] = raw.decode("utf-16-le" if unicode
                                       else "cp1252").rstrip("\0")
            at += 2 + count * width
    strings["target"] = target
    return strings


def registry(path):
    """The keys of a Wine registry file, each a dict of its values:
    strings as str, dwords as int, anything else as Wine wrote it; the
    names of both in lower case."""
    keys = {}
    values = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            found = re.match(r"^\[(.*)\] \d+$", line)
            if found:
                # Names, as Windows takes them, whatever their case.
                values = keys.setdefault(unescape(found[1]).lower(), {})
                continue
            found = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
            if found and values is not None:
                name, value = unescape(found[1]), found[2]
                text = re.match(r'^(?:str\(2\):)?"((?:[^"\\]|\\.)*)"$', value)
                if text:
                    value = unescape(text[1])
                elif value.startswith("dword:"):
                    value = int(value[6:], 16)
                values[name.lower()] = value
    return keys


def unescape(text):
    return re.sub(r"\\x([0-9a-fA-F]{1,4})|\\(.)",
                  lambda m: chr(int(m[1], 16)) if m[1] else m[2], text)


# The key of the environment of every user, as Installer reads it.
ENVIRONMENT = ("system.reg:system\\currentcontrolset\\control\\"
               "session manager\\environment")


class Installer(driver.DialogueTest):
    """The Windows installer, run as a school's administrator would, in
    a fresh Wine prefix of its kind.  Its tests follow one another, from
    the silent install to the silent uninstall, and share the prefix."""

    kind = "instalador"
    name = "Programas de consola"
    menu = ("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
            name)
    # cmd's words once the program has ended, and the last thing the
    # window shows.
    closing = "Fin de %s. Puede cerrar esta ventana."
    # A folder of the school's choice, made by the installer.  With no
    # blank: NSIS takes a /D= only unquoted, and Wine would quote it.
    other = "C:\\ProgramasEscuela"

    @classmethod
    def setUpClass(cls):
        cls.file = package(cls.kind)
        cls.wine = None
        # The installer itself is 32-bit whatever it installs, so 32-bit
        # Wine must run here; the 64-bit build's goes into a 64-bit
        # prefix, where it writes its keys in the 32-bit view.
        stub, cls.why = driver.emulator_command(["/usr/lib/wine/wine"])
        if cls.why:
            return
        cls.win64 = "-win64-" in os.path.basename(cls.file)
        loader = "/usr/lib/wine/wine64" if cls.win64 else "/usr/lib/wine/wine"
        cls.command = stub[:-1] + [loader]
        cls.wine = Wine(loader, cls.command)
        try:
            cls.install()
        except BaseException:
            cls.wine.stop()
            raise

    @classmethod
    def install(cls):
        cls.wine.start()
        cls.wait()
        # Wine makes a 64-bit Windows where it can, as most are: there
        # the 32-bit build goes into "Program Files (x86)".
        with open(os.path.join(cls.wine.prefix, "system.reg")) as f:
            cls.windows64 = "#arch=win64" in f.read(4096)
        cls.folder = "C:\\%s\\%s" % (
            "Program Files (x86)" if cls.windows64 and not cls.win64
            else "Program Files", cls.name)
        cls.before = cls.snapshot()
        cls.installed = cls.run_installer(os.path.abspath(cls.file), "/S")

    @classmethod
    def tearDownClass(cls):
        if cls.wine:
            cls.wine.stop()

    def setUp(self):
        if self.why:
            self.skipTest(self.why)

    @classmethod
    def wait(cls):
        """Until Wine's server has ended, and written its registry."""
        subprocess.run(cls.wine.server + ["-w"], timeout=300)

    @classmethod
    def run_installer(cls, program, *arguments):
        done = subprocess.run(cls.command + [program] + list(arguments),
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=300)
        cls.wait()
        return done.returncode

    @classmethod
    def unix(cls, path):
        """Where a C: path of the prefix lies on this machine."""
        drive, _, rest = path.partition(":\\")
        assert drive.upper() == "C", path
        return os.path.join(cls.wine.prefix, "drive_c", *rest.split("\\"))

    @classmethod
    def files(cls):
        """Every file and folder of the prefix's C: drive but Windows'
        own and the temporary ones."""
        top = os.path.join(cls.wine.prefix, "drive_c")
        found = set()
        for folder, subfolders, names in os.walk(top):
            here = os.path.relpath(folder, top)
            if here == "windows" or "temp" in here.lower().split(os.sep):
                subfolders.clear()
                continue
            found.update(os.path.join(here, n) for n in subfolders + names)
        return found

    @classmethod
    def keys(cls):
        keys = {}
        for name in ("system.reg", "user.reg"):
            for key, values in registry(
                    os.path.join(cls.wine.prefix, name)).items():
                keys[name + ":" + key] = values
        return keys

    @classmethod
    def snapshot(cls):
        return cls.files(), cls.keys()

    def uninstall_key(self):
        view = "software\\wow6432node" if self.windows64 else "software"
        return self.keys().get("system.reg:%s\\microsoft\\windows\\"
                               "currentversion\\uninstall\\programas" % view)

    def path_of_everyone(self):
        return self.keys()[ENVIRONMENT].get("path", "")

    def links(self):
        folder = os.path.join(self.wine.prefix, "drive_c", *self.menu)
        return {name: read_link(os.path.join(folder, name))
                for name in sorted(os.listdir(folder))}

    def test_1_programs_where_the_installer_says(self):
        self.assertEqual(self.installed, 0)
        values = self.uninstall_key()
        self.assertIsNotNone(values, "no uninstall entry")
        self.assertEqual(values.get("installlocation"), self.folder)
        top = self.unix(self.folder)
        inside = sorted(os.path.relpath(os.path.join(d, n), top)
                        for d, _, names in os.walk(top) for n in names)
        self.assertEqual(inside, ["Desinstalar.exe", "LEEME.txt",
                                  "LICENSE.txt"] +
                         ["bin/%s.exe" % p for p in PROGRAMS])
        with open(os.path.join(top, "LICENSE.txt"), "rb") as f:
            self.assertEqual(f.read(), LICENSE.replace(b"\n", b"\r\n"))
        driver.Config.emulator = self.command
        driver.Config.windows = True
        for program in PROGRAMS:
            with self.subTest(program=program):
                driver.Config.program = os.path.join(top, "bin",
                                                     program + ".exe")
                self.converse(DIALOGUES[program])

    def test_2_apps_and_features_entry(self):
        values = self.uninstall_key()
        self.assertIsNotNone(values, "no uninstall entry")
        uninstaller = self.folder + "\\Desinstalar.exe"
        with open(os.path.join(TOP, "CMakeLists.txt")) as f:
            version = re.search(r"\bVERSION (\d+\.\d+\.\d+)", f.read())[1]
        expected = {
            "DisplayName": self.name,
            "DisplayVersion": version,
            "Publisher": "The programas authors",
            "InstallLocation": self.folder,
            "DisplayIcon": self.folder + "\\bin\\adder.exe",
            "UninstallString": '"%s"' % uninstaller,
            "QuietUninstallString": '"%s" /S' % uninstaller,
            "NoModify": 1,
            "NoRepair": 1,
        }
        self.assertEqual({k: values.get(k.lower()) for k in expected},
                         expected)
        # In KB, as Windows counts it: the programs and the uninstaller.
        size = sum(os.path.getsize(os.path.join(d, n))
                   for d, _, names in os.walk(self.unix(self.folder))
                   for n in names) // 1024
        self.assertIn(values.get("estimatedsize"), range(size - 8, size + 8))
        self.assertNotIn(self.folder.lower(), self.path_of_everyone().lower(),
                         "the PATH is changed only when asked")

    def test_3_start_menu_entries(self):
        links = self.links()
        self.assertEqual(sorted(links), ["LEEME.lnk"] +
                         ["%s.lnk" % p for p in PROGRAMS])
        leeme = links["LEEME.lnk"]
        self.assertEqual(leeme["target"], self.folder + "\\LEEME.txt")
        self.assertEqual(leeme["description"], "Cómo se usan los programas")
        descriptions = {"adder": "Suma dos números enteros",
                        "evenodd": "Dice si un número entero es par o impar",
                        "gradestats":
                            "Estadísticas de las notas de 14 estudiantes"}
        for program in PROGRAMS:
            with self.subTest(program=program):
                link = links[program + ".lnk"]
                exe = "%s\\bin\\%s.exe" % (self.folder, program)
                self.assertEqual(link["target"].lower(),
                                 "c:\\windows\\system32\\cmd.exe")
                self.assertEqual(link["folder"], self.folder + "\\bin")
                self.assertEqual(link["description"], descriptions[program])
                self.assertEqual(link["icon"], exe)
                self.assertTrue(link["arguments"].startswith("/k "),
                                "the window does not stay open: " +
                                link["arguments"])
                self.assertIn('"%s"' % exe, link["arguments"])

    def test_4_start_menu_window_stays_open(self):
        """Each entry run as Explorer would: cmd, in the entry's folder,
        given the entry's arguments.  Another cmd types them in, for
        Wine would quote them again from the command line; that cmd
        takes an exit of its own, so that a window that closed by itself
        is told from one that stayed."""
        links = self.links()
        driver.Config.emulator = self.command
        driver.Config.windows = True
        for program in PROGRAMS:
            with self.subTest(program=program):
                link = links[program + ".lnk"]
                prompt = (link["folder"] + ">").encode()
                dialogue = DIALOGUES[program]
                start = ('"%s" %s\r\n' % (link["target"], link["arguments"])
                         ).encode()
                closing = (b"\n" + (self.closing % program).encode() +
                           b"\n\n" + prompt)
                steps = ([(None, start)] + dialogue[:-1] +
                         [(dialogue[-1][0] + closing, b"exit\r\n"),
                          (b"\n" + prompt, b"exit\r\n")])
                self.converse_in_cmd(link["folder"], prompt, steps)

    def converse_in_cmd(self, folder, prompt, steps):
        saved = os.getcwd()
        os.chdir(self.unix(folder))
        driver.Config.program = "cmd.exe"
        proc = driver.Process()
        try:
            # Whatever cmd says of itself, up to its first prompt.
            self.assertTrue(proc.pump(lambda: proc.out.endswith(prompt)),
                            proc.out)
            proc.raw = b""
            expected = b""
            for output, answer in steps:
                expected += output or b""
                arrived = proc.pump(lambda: len(proc.out) >= len(expected))
                self.assertEqual(proc.out[:len(expected)], expected)
                self.assertTrue(arrived)
                proc.send(answer)
            self.assertEqual(proc.finish(), 0)
            self.assertEqual(proc.out, expected)
        finally:
            proc.kill()
            os.chdir(saved)

    def test_5_again_elsewhere_leaves_one_copy(self):
        # Into another folder, and with the bin folder on every user's
        # PATH: the copy in Program Files goes, and the entries follow.
        status = self.run_installer(os.path.abspath(self.file), "/S", "/PATH",
                                    "/D=" + self.other)
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(self.unix(self.folder)),
                         [os.path.join(d, n) for d, sub, names
                          in os.walk(self.unix(self.folder))
                          for n in sub + names])
        values = self.uninstall_key()
        self.assertEqual(values.get("installlocation"), self.other)
        self.assertTrue(os.path.isfile(self.unix(self.other +
                                                 "\\bin\\adder.exe")))
        for name, link in self.links().items():
            self.assertIn(self.other + "\\", link["arguments"]
                          if name != "LEEME.lnk" else link["target"], name)
        self.assertEqual(
            [part for part in self.path_of_everyone().split(";")
             if part.lower().startswith(self.other.lower())],
            [self.other + "\\bin"])
        # The same again, where it is: still one.
        status = self.run_installer(os.path.abspath(self.file), "/S",
                                    "/D=" + self.other)
        self.assertEqual(status, 0)
        self.assertEqual(self.uninstall_key().get("installlocation"),
                         self.other)
        self.assertTrue(os.path.isfile(self.unix(self.other +
                                                 "\\bin\\adder.exe")))

    def test_6_uninstall_leaves_nothing(self):
        uninstaller = self.uninstall_key()["quietuninstallstring"]
        program, arguments = re.match(r'^"([^"]+)" (.*)$',
                                      uninstaller).groups()
        self.run_installer(program, *arguments.split())
        files, keys = self.snapshot()
        before_files, before_keys = self.before
        self.assertEqual(sorted(files - before_files), [])
        self.assertEqual(sorted(before_files - files), [])
        ours = [key for key in set(keys) - set(before_keys)
                if "programas" in key]
        self.assertEqual(ours, [])
        self.assertEqual(keys[ENVIRONMENT].get("path"),
                         before_keys[ENVIRONMENT].get("path"))

    def test_7_path_too_long_for_nsis_left_alone(self):
        # NSIS reads a string longer than it holds (1024 characters) as
        # an empty one: a PATH that long must be neither emptied nor cut.
        long = ";".join(["%SystemRoot%\\system32"] +
                        ["C:\\carpeta%03d" % n for n in range(90)])
        subprocess.run(self.command + [
            "reg", "add", "HKLM\\SYSTEM\\CurrentControlSet\\Control\\"
            "Session Manager\\Environment", "/v", "PATH", "/t",
            "REG_EXPAND_SZ", "/d", long, "/f"], check=True,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, timeout=300)
        self.wait()
        self.assertEqual(self.path_of_everyone(), long)
        self.assertEqual(self.run_installer(os.path.abspath(self.file), "/S",
                                            "/PATH"), 0)
        self.assertEqual(self.path_of_everyone(), long)
        self.assertNotIn("rutaanadida", self.uninstall_key())
        self.run_installer(self.unix(self.folder + "\\Desinstalar.exe"), "/S")
        self.assertEqual(self.path_of_everyone(), long)
        self.assertIsNone(self.uninstall_key())


class Web(PackageTest):
    """The web page's site, served as it is unpacked."""

    kind = "web"
    # One short dialogue of each program: the keys, and the screen's
    # last rows once it has ended.
    dialogues = {
        "adder": (["12\r", "30\r"],
                  ["Introduzca otro número:", "30", "la suma es: 42"]),
        "evenodd": (["-4\r"], ["Introduzca un número:", "-4", "Es par."]),
        "gradestats": (
            ["10 9 8 7 6 5 4 3 2 1 10 10 10 10\r", "x"],
            [" PROMEDIO DE NOTAS ES  >>> 6.79", " ESTUDIANTES APROBADOS >>> 9",
             " ESTUDIANTES RAJADOS   >>> 5", " LA NOTA MAYOR FUE     >>> 10.00",
             " LA NOTA MENOR FUE     >>> 1.00", "",
             "GRACIAS POR USAR ESTE PROGRAMA", "",
             "Precione ENTER para terminar"]),
    }

    @classmethod
    def unpack(cls):
        with zipfile.ZipFile(cls.file) as z:
            cls.infos = z.infolist()
            z.extractall(cls.tmp)

    def test_holds_the_site_sorted_at_one_time(self):
        names = [i.filename for i in self.infos]
        self.assertEqual(names, sorted(names))
        for name in (["index.html", "LICENSE", "xterm/LICENSE",
                      "wasi/LICENSE-MIT", "wasi/LICENSE-APACHE",
                      "manifiesto.json", "trabajador.js"] +
                     ["%s.wasm" % p for p in PROGRAMS] +
                     ["%s.html" % p for p in PROGRAMS]):
            self.assertIn("%s/%s" % (self.top, name), names)
        self.assertEqual(len({i.date_time for i in self.infos}), 1)

    def test_holds_the_licence(self):
        with open(os.path.join(self.tmp, self.top, "LICENSE"), "rb") as f:
            self.assertEqual(f.read(), LICENSE)

    def test_programs_run_in_the_browser(self):
        problem = page_driver.missing_browser()
        if problem:
            self.skipTest(problem)
        server = page_driver.Server(os.path.join(self.tmp, self.top))
        browser = page_driver.Browser()
        try:
            for program, (steps, last) in self.dialogues.items():
                with self.subTest(program=program):
                    # Each program's own page, as its link leads there.
                    browser.driver.get("%s%s.html" % (server.url, program))
                    page = page_driver.Page(browser)
                    for keys in steps:
                        page.step(keys)
                    rows = page.screen()
                    while rows and not rows[-1]:
                        rows.pop()
                    self.assertEqual(rows[-len(last):], last)
                    self.assertEqual(page.state()[0], "fin")
                    self.assertIn("estado 0", page.status())
        finally:
            browser.close()
            server.close()


def main():
    if len(sys.argv) < 3 or not set(sys.argv[2:]) <= {"deb", "tar.gz", "zip",
                                                      "web", "instalador"}:
        sys.exit(__doc__)
    Options.folder = sys.argv[1]
    Options.kinds = sys.argv[2:]
    # Only the kinds asked for are checked: the rest are not there to be.
    classes = [Checksums] + [c for c in (Deb, Tarball, Zip, Installer, Web)
                             if c.kind in Options.kinds]
    loader = unittest.defaultTestLoader
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(c)
                               for c in classes)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
