"""The Windows installer, run as a school's administrator would, and
what it leaves as Windows would show it.

The checks run in one prefix, one after another (test_1 … test_11).
What Wine makes of them:

- One Wine server is kept up through the checks (Wine.serve): a command
  costs 0.2 s with one, over a second without.  A running server writes
  system.reg only when it ends, so keys are read with regedit /E.  A
  restart is a new session (end_session, then serve), whose boot
  carries out PendingFileRenameOperations as Windows does.
- Statuses come from a .bat that calls the installer directly and
  echoes %ERRORLEVEL%: Wine hands Linux only the low byte of a status,
  and start /wait would quote "/D=…" again.
- With no DISPLAY an installer that tries to open its wizard ends at
  once, so a silent spelling that returns 0 proves no window was tried.
- Two installers at once: once the first one's log says "Carpeta:" (it
  holds the machine's mutex), every program of the prefix is stopped
  (Wine.pause) while the second runs and must end with 1618.
- Wine's cmd does not honour the policy that blocks the command prompt
  (DisableCMD): what a Start menu entry starts is read from its .lnk
  (MS-SHLLINK's LinkInfo and StringData), which must name lanzador.exe
  and no command prompt or script host, and the entry is run as
  Explorer runs it, its target with its arguments.  Through pipes
  lanzador's key is a byte of its input; at a console, the key itself
  (tests/test_lanzador.py).
- The MSI's checks (msi.py, also run for instalador) use Wine's msiexec
  in a prefix of their own; an upgrade is a 99.0.0 made again with
  paquetes/msi.cmake.  Wine's msiexec ignores unknown options and
  returns 2 for a package it cannot open: those are not checked.  It
  does not copy a launch condition's message into its log, but the
  property the condition reads; after INSTALLDIR= it uninstalls from
  the default folder and leaves the files, which the test removes.
  Windows' validation rules (ICE) cannot run here: tablas.py reads them
  from the tables.
- The deployment sequences (secuencias.py) run in a prefix of their own
  after these, from a seed that is printed.
"""

import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

from .comun import (DIALOGUES, LICENSE, PROGRAMS, TOP, driver, package,
                    programas)
from .wine import Wine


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


# Where regedit /E names a key, and where registry names it.
HIVES = {"hkey_local_machine\\": "system.reg:", "hkey_current_user\\": "user.reg:"}


def exported(path):
    """The keys of a file that regedit /E wrote, as registry gives them:
    strings, and those with variables in them, as str, dwords as int, a
    list of strings as the list of those that are not empty; anything
    else as regedit wrote it."""
    keys = {}
    values = None
    with open(path, encoding="utf-16") as f:
        text = re.sub(r"\\\n\s*", "", f.read())
    for line in text.splitlines():
        found = re.match(r"^\[(.*)\]$", line)
        if found:
            name = found[1].lower()
            for hive, file in HIVES.items():
                if name.startswith(hive):
                    name = file + name[len(hive):]
            values = keys.setdefault(name, {})
            continue
        found = re.match(r'^(?:"((?:[^"\\]|\\.)*)"|@)=(.*)$', line)
        if not found or values is None:
            continue
        name = re.sub(r"\\(.)", r"\1", found[1] or "")
        value = found[2]
        quoted = re.match(r'^"((?:[^"\\]|\\.)*)"$', value)
        raw = re.match(r"^hex\((2|7)\):(.*)$", value)
        if quoted:
            value = re.sub(r"\\(.)", r"\1", quoted[1])
        elif value.startswith("dword:"):
            value = int(value[6:], 16)
        elif raw:
            data = bytes(int(b, 16) for b in raw[2].split(",") if b)
            strings = data.decode("utf-16-le").split("\0")
            value = strings[0] if raw[1] == "2" else [t for t in strings if t]
        values[name.lower()] = value
    return keys


# The key of the environment of every user, as Installer reads it.
ENVIRONMENT = ("system.reg:system\\currentcontrolset\\control\\"
               "session manager\\environment")


def solo_win64(test):
    """Marks a case the 64-bit Windows build's installer alone is
    checked with: paquetes/comprobar.py leaves it out for the 32-bit
    one.  Either the case is that build's own, or it checks the
    installer's own logic (options, statuses, sequences, the PATH),
    which both builds share: one NSIS script and the same 32-bit stub,
    only the files and the folder differ.  The 32-bit build's check
    keeps what differs: where the files and keys go, the programs run
    from the Start menu, the uninstall, the MSI."""
    test.solo_win64 = True
    return test


class WindowsInstall(driver.DialogueTest):
    """A Windows installer run in a fresh Wine prefix of its kind, with
    Wine's server kept up between its commands, and what it leaves, as
    Windows would show it.  A subclass installs (install) and its tests
    follow one another, sharing the prefix."""

    kind = None
    name = "Programas de consola"
    menu = ("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
            name)
    # lanzador's words once the program has ended, and the last thing the
    # window shows until a key is pressed.
    closing = "Fin de %s. Pulse una tecla para cerrar esta ventana."
    # What a lab's Group Policy stops ("Prevent access to the command
    # prompt", with or without scripts), and what a Start menu entry
    # must therefore never start.
    SHELLS = {"cmd.exe", "powershell.exe", "pwsh.exe", "wscript.exe",
              "cscript.exe", "mshta.exe"}

    def version(self):
        """The project's version, as CMakeLists.txt gives it."""
        with open(os.path.join(TOP, "CMakeLists.txt")) as f:
            return re.search(r"\bVERSION (\d+\.\d+\.\d+)", f.read())[1]

    def assert_no_command_prompt(self, link):
        """The entry starts its program with neither a command prompt nor
        a script host, which a locked-down lab's policy refuses."""
        target = link["target"] or ""
        name = target.rpartition("\\")[2].lower()
        self.assertNotIn(name, self.SHELLS, target)
        self.assertNotRegex(name, r"\.(bat|cmd|vbs|js|ps1)$", target)
        self.assertNotRegex((link.get("arguments") or "").lower(),
                            r"\b(cmd|powershell|wscript|cscript)\b")

    def through_launcher(self, link, program):
        """The program's short dialogue run from its Start menu entry, as
        Explorer starts it: the entry's target with its arguments.  Once
        the program has ended, the window says that a key closes it, and
        stays until one is sent; it then ends with the program's
        status."""
        driver.Config.emulator = self.command + [self.unix(link["target"])]
        driver.Config.program = link["arguments"]
        driver.Config.windows = True
        dialogue = DIALOGUES[program]
        expected = b""
        proc = driver.Process(merged=True)
        try:
            for output, answer in dialogue[:-1]:
                expected += output
                self.assertTrue(proc.pump(
                    lambda: len(proc.out) >= len(expected)), proc.out)
                self.assertEqual(proc.out[:len(expected)], expected)
                proc.send(answer)
            expected += (dialogue[-1][0] + b"\n" +
                         (self.closing % program).encode() + b"\n")
            proc.pump(lambda: len(proc.out) >= len(expected))
            self.assertEqual(proc.out, expected)
            # The window is still there a while after.
            proc.pump(lambda: False, 2)
            self.assertTrue(proc.streams, "the window closed by itself")
            self.assertEqual(proc.out, expected)
            proc.send(b"x")
            self.assertEqual(proc.finish(), 0)
            self.assertEqual(proc.out, expected)
            self.check_line_ends(proc.raw)
        finally:
            proc.kill()

    # Where run_installer writes the script it runs them from.
    SCRIPT = "C:\\windows\\temp\\instalar.bat"

    # The package installed, when it is not the one kind names.
    package_kind = None

    @classmethod
    def setUpClass(cls):
        cls.file = package(cls.package_kind or cls.kind)
        cls.wine = None
        # The installer itself is 32-bit whatever it installs, so 32-bit
        # Wine must run here; the 64-bit build's goes into a 64-bit
        # prefix, where it writes its keys in the 32-bit view.
        stub, cls.why = driver.emulator_command(["/usr/lib/wine/wine"])
        if cls.why:
            return
        cls.win64 = re.search(r"-win64[-.]", os.path.basename(cls.file)) \
            is not None
        loader = "/usr/lib/wine/wine64" if cls.win64 else "/usr/lib/wine/wine"
        cls.command = stub[:-1] + [loader]
        cls.wine = Wine(loader, cls.command)
        try:
            cls.prepare()
        except BaseException:
            cls.wine.stop()
            raise

    @classmethod
    def prepare(cls):
        cls.wine.start()
        cls.wine.end_session()
        # Wine makes a 64-bit Windows where it can, as most are: there
        # the 32-bit build goes into "Program Files (x86)".
        with open(os.path.join(cls.wine.prefix, "system.reg")) as f:
            cls.windows64 = "#arch=win64" in f.read(4096)
        # cmd and regedit of the prefix's own kind: regedit sees both
        # views, and neither needs qemu where 32-bit code would.  An
        # installer that cmd starts runs as what it is.
        cls.shell = cls.command[:-1] + [
            "/usr/lib/wine/wine64" if cls.windows64 else "/usr/lib/wine/wine"]
        cls.regedit = cls.shell + ["regedit"]
        cls.folder = "C:\\%s\\%s" % (
            "Program Files (x86)" if cls.windows64 and not cls.win64
            else "Program Files", cls.name)
        cls.before = cls.snapshot()
        cls.install()

    @classmethod
    def tearDownClass(cls):
        if cls.wine:
            cls.wine.stop()

    def setUp(self):
        if self.why:
            self.skipTest(self.why)

    @classmethod
    def wait(cls):
        """Until whatever the last command started has ended.  Wine's
        server stays up between the commands (Wine.serve)."""
        cls.wine.settle()

    @classmethod
    def start_installer(cls, program, *arguments, script=None):
        """The installer or uninstaller, started from a script as a
        deployment tool's runs it: the arguments exactly as written,
        for start would quote them again, and the status read by the
        script, for a process's status on Linux keeps only the lowest
        byte of Windows' one.  The running script (finish_installer)."""
        if program.startswith("/"):
            program = "Z:" + program.replace("/", "\\")
        script = script or cls.SCRIPT
        with open(cls.unix(script), "w", newline="\r\n") as f:
            f.write('@"%s" %s\n@echo %%ERRORLEVEL%%\n'
                    % (program, " ".join(arguments)))
        return subprocess.Popen(cls.shell + ["cmd", "/c", script],
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

    @classmethod
    def finish_installer(cls, running, wait=True):
        out = running.communicate(timeout=300)[0]
        if wait:
            cls.wait()
        return int(out.split()[-1])

    @classmethod
    def run_installer(cls, program, *arguments, wait=True):
        """The status of the installer or uninstaller; with wait=False,
        the moment it returns, before whatever else it started has
        ended."""
        return cls.finish_installer(cls.start_installer(program, *arguments),
                                    wait)

    def log(self, path=None):
        """The lines of the log the installer writes, by default in the
        TEMP folder of whoever runs it."""
        path = path or self.expand("%TEMP%") + "\\programas-instalador.log"
        with open(self.unix(path), encoding="utf-16") as f:
            return f.read().splitlines()

    def last_status(self, path=None):
        """The last status the log gives, and its reason."""
        found = [re.match(r"^Estado (\d+): (.*)$", line)
                 for line in self.log(path)]
        found = [m for m in found if m]
        return (int(found[-1][1]), found[-1][2]) if found else None

    @classmethod
    def restart(cls):
        """What Windows does at a restart: among it, the files and
        folders left to delete then, which a new session of Wine's
        server deletes as it boots the prefix."""
        cls.wine.end_session()
        cls.wine.serve()

    @classmethod
    def reg(cls, *arguments):
        subprocess.run(cls.command + ["reg"] + list(arguments), check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        cls.wait()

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
        """The whole registry as it is now, which the server writes to
        its files only when it ends: this is a restart's cost, and
        exported, a key's."""
        cls.wine.end_session()
        cls.wine.serve()
        keys = {}
        for name in ("system.reg", "user.reg"):
            for key, values in registry(
                    os.path.join(cls.wine.prefix, name)).items():
                keys[name + ":" + key] = values
        return keys

    @classmethod
    def snapshot(cls):
        return cls.files(), cls.keys()

    @classmethod
    def tool(cls, *arguments, done=lambda run: run.returncode == 0):
        """One of Wine's tools (cmd, regedit) run in the prefix, and
        what it wrote.  Under CI's load a run has now and then failed
        before the tool began, the start's reason on standard error: a
        run that says anything there, or that done finds wrong, is shown
        and made once more."""
        for attempt in (1, 2):
            run = subprocess.run(cls.shell + list(arguments), timeout=300,
                                 stdin=subprocess.DEVNULL,
                                 capture_output=True)
            if done(run) and not run.stderr.strip():
                return run
            print("%s: status %d, %s" % (
                " ".join(arguments), run.returncode,
                run.stderr.decode(errors="replace").strip() or
                "nothing on standard error"), file=sys.stderr)
        raise AssertionError("%s failed twice" % " ".join(arguments))

    @classmethod
    def export(cls, key):
        """The keys under key, HKEY_LOCAL_MACHINE\\… or
        HKEY_CURRENT_USER\\…, as the server has them now, named as keys
        names them; {} if there is no such key."""
        out = "C:\\windows\\temp\\clave.reg"
        path = cls.unix(out)
        if os.path.exists(path):
            os.remove(path)
        # regedit ends with 0 whatever happened.  A key it cannot open
        # it names on standard output, and writes no file: a run that
        # did neither failed.
        cls.tool("regedit", "/E", out, key, done=lambda run:
                 os.path.exists(path) or run.stdout.strip())
        return exported(path) if os.path.exists(path) else {}

    def uninstall_key(self):
        view = "Software\\Wow6432Node" if self.windows64 else "Software"
        key = ("HKEY_LOCAL_MACHINE\\%s\\Microsoft\\Windows\\CurrentVersion"
               "\\Uninstall\\programas" % view)
        return self.export(key).get(
            "system.reg:" + key.partition("\\")[2].lower())

    def path_of_everyone(self):
        keys = self.export("HKEY_LOCAL_MACHINE\\" + ENVIRONMENT.partition(
            ":")[2])
        self.assertIn(ENVIRONMENT, keys,
                      "regedit gave no environment of every user")
        return keys[ENVIRONMENT].get("path", "")

    def links(self):
        folder = os.path.join(self.wine.prefix, "drive_c", *self.menu)
        return {name: read_link(os.path.join(folder, name))
                for name in sorted(os.listdir(folder))}

    def expand(self, text):
        """text with Windows' environment variables in it expanded, as
        Explorer expands a shortcut's working folder."""
        return self.tool("cmd", "/c", "echo", text).stdout.decode().strip()

class Installer(WindowsInstall):
    """The NSIS installer, run as a school's administrator would.  Its
    tests follow one another, from the silent install to the silent
    uninstall."""

    kind = "instalador"
    # A folder of the school's choice, made by the installer, with
    # blanks, which PowerShell, .NET and Python quote whole with the
    # option: "/D=C:\Programas de la Escuela".
    other = "C:\\Programas de la Escuela"

    @classmethod
    def install(cls):
        cls.installed = cls.run_installer(os.path.abspath(cls.file), "/S")

    @solo_win64
    def test_11_64_bit_installer_on_32_bit_windows(self):
        """The 64-bit build's installer on a 32-bit Windows, a prefix of
        its own: 1633, as deployment tools expect of the wrong
        platform, its reason in the log, and nothing installed."""
        prefix = tempfile.mkdtemp()
        env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32")
        wine = self.command[:-1] + ["/usr/lib/wine/wine"]
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, timeout=300, env=env)
        try:
            subprocess.run(wine + ["wineboot", "--init"], check=True, **quiet)
            with open(os.path.join(prefix, "drive_c", "instalar.bat"), "w",
                      newline="\r\n") as f:
                f.write('@"Z:%s" /S\n@echo %%ERRORLEVEL%%\n'
                        % os.path.abspath(self.file).replace("/", "\\"))
            done = subprocess.run(wine + ["cmd", "/c", "C:\\instalar.bat"],
                                  capture_output=True, timeout=300,
                                  stdin=subprocess.DEVNULL, env=env)
            self.assertEqual(int(done.stdout.split()[-1]), 1633)
            users = os.path.join(prefix, "drive_c", "users")
            (log,) = [os.path.join(d, n) for d, _, names in os.walk(users)
                      for n in names if n == "programas-instalador.log"]
            with open(log, encoding="utf-16") as f:
                self.assertTrue(f.read().splitlines()[-1].startswith(
                    "Estado 1633: "))
            self.assertFalse(os.path.exists(os.path.join(
                prefix, "drive_c", "Program Files", self.name)))
        finally:
            subprocess.run(self.command[:-1] + ["/usr/lib/wine/wineserver",
                                                "-k"],
                           stderr=subprocess.DEVNULL, env=env)
            shutil.rmtree(prefix, ignore_errors=True)

    def test_1_programs_where_the_installer_says(self):
        self.assertEqual(self.installed, 0)
        values = self.uninstall_key()
        self.assertIsNotNone(values, "no uninstall entry")
        self.assertEqual(values.get("installlocation"), self.folder)
        top = self.unix(self.folder)
        inside = sorted(os.path.relpath(os.path.join(d, n), top)
                        for d, _, names in os.walk(top) for n in names)
        self.assertEqual(inside, sorted(["Desinstalar.exe", "LEEME.txt",
                                         "LICENSE.txt", "bin/lanzador.exe"] +
                                        ["bin/%s.exe" % p for p in PROGRAMS]))
        with open(os.path.join(top, "LICENSE.txt"), "rb") as f:
            self.assertEqual(f.read(), LICENSE.replace(b"\n", b"\r\n"))
        driver.Config.emulator = self.command
        driver.Config.windows = True
        for program in PROGRAMS:
            with self.subTest(program=program):
                driver.Config.program = os.path.join(top, "bin",
                                                     program + ".exe")
                self.converse(DIALOGUES[program])

    def own_key(self):
        key = ("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
               "CurrentVersion\\Uninstall\\programas")
        return self.export(key).get("user.reg:" +
                                    key.partition("\\")[2].lower())

    @solo_win64
    def test_10_no_own_install_beside_everyones(self):
        """One install a machine for a person: a teacher's own, with
        /CurrentUser, is refused beside the one for every user that
        test_1 made, and changes nothing."""
        before = self.state()
        status = self.run_installer(os.path.abspath(self.file), "/S",
                                    "/CurrentUser", "/PATH")
        self.assertEqual(status, 1638)
        self.assertIn("para todos los usuarios", self.last_status()[1])
        self.assertEqual(self.state(), before)
        self.assertIsNone(self.own_key())

    @solo_win64
    def test_9b_own_install_without_administrator(self):
        """A teacher's install of his own, with /CurrentUser, once no
        install for every user is left: in his own programs folder,
        registered and put on the PATH under HKCU alone, as a user who
        is no administrator can; an install for every user beside it is
        refused; its uninstaller takes it all away."""
        own = self.expand("%LOCALAPPDATA%") + "\\Programs\\" + self.name
        menu = self.expand("%APPDATA%") + \
            "\\Microsoft\\Windows\\Start Menu\\Programs\\" + self.name
        before_files, before_keys = self.snapshot()
        status = self.run_installer(os.path.abspath(self.file), "/S",
                                    "/CurrentUser", "/PATH")
        self.assertEqual(status, 0)
        files, keys = self.snapshot()
        key = keys.get("user.reg:software\\microsoft\\windows\\"
                       "currentversion\\uninstall\\programas", {})
        self.assertEqual(key.get("installlocation"), own)
        self.assertEqual(key.get("quietuninstallstring"),
                         '"%s\\Desinstalar.exe" /S _?=%s' % (own, own))
        path = before_keys["user.reg:environment"].get("path", "")
        self.assertEqual(keys["user.reg:environment"].get("path"),
                         ";".join(filter(None, [path, own + "\\bin"])))
        # Nothing new but the user's own folders and those above them.
        roots = [os.path.normpath(f.partition(":\\")[2].replace("\\", os.sep))
                 for f in (own, menu)]
        def ours(p):
            return any(p == r or p.startswith(r + os.sep) or
                       r.startswith(p + os.sep) for r in roots)
        self.assertEqual(sorted(p for p in files - before_files
                                if not ours(p)), [])
        self.assertTrue(os.path.isfile(self.unix("%s\\bin\\%s.exe"
                                                 % (own, PROGRAMS[0]))))
        self.assertEqual(sorted(os.listdir(self.unix(menu))),
                         ["LEEME.lnk"] + ["%s.lnk" % p for p in PROGRAMS])
        # Every user's install, entry and PATH as they were.
        machine = {k for k in set(keys) | set(before_keys)
                   if k.startswith("system.reg:") and
                   ("programas" in k or k == ENVIRONMENT)}
        self.assertEqual({k: keys.get(k) for k in machine},
                         {k: before_keys.get(k) for k in machine})
        # Nor one for every user beside it.
        state = self.state()
        status = self.run_installer(os.path.abspath(self.file), "/S")
        self.assertEqual(status, 1638)
        self.assertIn("solo para este usuario", self.last_status()[1])
        self.assertEqual(self.state(), state)
        status = self.run_installer(own + "\\Desinstalar.exe", "/S")
        self.assertEqual(status, 0)
        files, keys = self.snapshot()
        # %LOCALAPPDATA%\Programs stays, as Windows keeps it; the test
        # takes it away, for the tests after it to find the C: drive as
        # the first install left it.
        made = sorted(p for p in files ^ before_files
                      if roots[0].startswith(p + os.sep))
        self.assertEqual(sorted(files ^ before_files), made)
        for folder in reversed(made):
            os.rmdir(os.path.join(self.wine.prefix, "drive_c", folder))
        self.assertNotIn("user.reg:software\\microsoft\\windows\\"
                         "currentversion\\uninstall\\programas", keys)
        self.assertEqual(keys["user.reg:environment"].get("path", ""), path)

    def test_2_apps_and_features_entry(self):
        values = self.uninstall_key()
        self.assertIsNotNone(values, "no uninstall entry")
        uninstaller = self.folder + "\\Desinstalar.exe"
        version = self.version()
        expected = {
            "DisplayName": self.name,
            "DisplayVersion": version,
            "Publisher": "Los autores de programas",
            "InstallLocation": self.folder,
            "DisplayIcon": "%s\\bin\\%s.exe,0" % (self.folder, PROGRAMS[0]),
            # Whole numbers, which a detection rule compares as such.
            "VersionMajor": int(version.split(".")[0]),
            "VersionMinor": int(version.split(".")[1]),
            "UninstallString": '"%s"' % uninstaller,
            "QuietUninstallString": '"%s" /S _?=%s' % (uninstaller,
                                                       self.folder),
            "NoModify": 1,
            "NoRepair": 1,
        }
        self.assertEqual({k: values.get(k.lower()) for k in expected},
                         expected)
        # The icon Explorer shows is the first in a file that is there.
        icon = values.get("displayicon", "").rpartition(",")[0]
        self.assertTrue(os.path.isfile(self.unix(icon)), icon)
        self.assertRegex(values.get("installdate", ""), r"^20\d\d[01]\d[0-3]\d$")
        for program in PROGRAMS:
            self.assertIn(program, values.get("comments", ""))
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
        for program in PROGRAMS:
            with self.subTest(program=program):
                link = links[program + ".lnk"]
                exe = "%s\\bin\\%s.exe" % (self.folder, program)
                self.assert_no_command_prompt(link)
                self.assertEqual(link["target"],
                                 "%s\\bin\\lanzador.exe" % self.folder)
                self.assertEqual(link["arguments"], program)
                # Whoever starts it may write there, as not in bin.
                self.assertEqual(link["folder"], "%USERPROFILE%")
                self.assertEqual(link["description"],
                                 programas.DESCRIPTIONS[program])
                self.assertEqual(link["icon"], exe)

    def test_4_start_menu_window_stays_open(self):
        """Each entry run as Explorer would: its target, given its
        arguments; the window stays open until a key once the program
        has ended."""
        links = self.links()
        for program in PROGRAMS:
            with self.subTest(program=program):
                self.through_launcher(links[program + ".lnk"], program)

    def test_5_again_elsewhere_leaves_one_copy(self):
        # Into another folder, and with the bin folder on every user's
        # PATH: the copy in Program Files goes, and the entries follow.
        status = self.run_installer(os.path.abspath(self.file), "/S", "/PATH",
                                    '"/D=%s"' % self.other)
        self.assertEqual(status, 0)
        self.assertFalse(os.path.exists(self.unix(self.folder)),
                         [os.path.join(d, n) for d, sub, names
                          in os.walk(self.unix(self.folder))
                          for n in sub + names])
        values = self.uninstall_key()
        self.assertEqual(values.get("installlocation"), self.other)
        # Outside Program Files the folder is given Program Files' own
        # permissions.  Wine keeps no NTFS permissions, but it turns
        # the ones set into the Unix mode of the folder: the
        # administrators' group may write, others read and run, where a
        # folder made plainly is 0755.
        self.assertEqual(stat.S_IMODE(os.stat(self.unix(self.other)).st_mode),
                         0o775)
        self.assertTrue(os.path.isfile(self.unix(
            "%s\\bin\\%s.exe" % (self.other, PROGRAMS[0]))))
        for name, link in self.links().items():
            self.assertTrue(link["target"].startswith(self.other + "\\"),
                            name)
        self.assertEqual(
            [part for part in self.path_of_everyone().split(";")
             if part.lower().startswith(self.other.lower())],
            [self.other + "\\bin"])
        # The next release, as IT deploys it, with /S alone: where the
        # last one went, with what it chose.
        before = self.state()
        status = self.run_installer(os.path.abspath(self.file), "/S")
        self.assertEqual(status, 0)
        self.assertEqual(self.state(), before)
        self.assertTrue(os.path.isfile(self.unix(
            "%s\\bin\\%s.exe" % (self.other, PROGRAMS[0]))))

    @solo_win64
    def test_5b_command_lines_as_tools_write_them(self):
        """Options as deployment tools and other installers spell them.
        Headless Wine cannot open the wizard's window, and an installer
        that tries returns at once with a status of its own: 0 from
        each of the silent spellings, a repair, shows that none tried.
        Each run says its status and why in its log."""
        installer = os.path.abspath(self.file)
        log = "C:\\windows\\temp\\orden.log"
        before = self.state()
        # The arguments, the status, and what the log must say.
        refused = [
            (["/S", "/X"], 1639, "/X"),
            (["/X"], 1639, "/X"),
            (["/quiet", "/NOSUCH", "/LOG=" + log], 1639, "/NOSUCH"),
            (["/qn", "/?"], 0, "/ANTERIOR"),
            (["/S", "/help"], 0, "/CurrentUser"),
            # Beside the switches that deployment templates add by habit.
            (["/S", "/norestart", "/REBOOT"], 1639, "/REBOOT"),
        ]
        for arguments, status, said in refused:
            with self.subTest(arguments=arguments):
                path = log if "/LOG=" + log in arguments else None
                self.assertEqual(self.run_installer(installer, *arguments),
                                 status)
                self.assertEqual(self.last_status(path)[0], status)
                self.assertIn(said, "\n".join(self.log(path)[-16:]))
                self.assertEqual(self.state(), before)
        # The silent spellings, and those with what deployment templates
        # add by habit: msiexec's /norestart, and Inno Setup's line.
        for line in (["/s"], ["/SILENT"], ["/VERYSILENT"], ["/quiet"],
                     ["/qn"], ["/S", "/norestart"], ["/S", "/NORESTART"],
                     ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
                      "/SP-"], ["/S", "/NOCANCEL"]):
            with self.subTest(line=line):
                self.assertEqual(self.run_installer(installer, *line), 0)
                self.assertEqual(self.last_status(),
                                 (0, "instalado en %s." % self.other))
        self.assertEqual(self.state(), before)

    def state(self):
        """What a failed install must leave as it was."""
        return self.files(), self.uninstall_key(), self.path_of_everyone()

    @solo_win64
    def test_6_a_failure_changes_nothing(self):
        # Each case: what stands in the way, the installer's arguments,
        # and the status it must return.  The install in self.other has
        # an older copy of the last program, which an upgrade must replace.
        held = self.unix(self.other + "\\bin\\%s.exe" % PROGRAMS[-1])
        with open(held, "rb") as f:
            new = f.read()
        older = new + b"\0una version anterior"
        newer = "99.0.0"
        cases = [
            ("a program open", "abierto", [], 1618),
            ("a file where the folder goes", "archivo",
             ["/D=C:\\Archivo"], 5),
            ("someone else's folder", "ajena", ["/D=C:\\Ajena"], 145),
            ("a newer version installed", "nueva", [], 1638),
        ]
        for name, obstacle, arguments, status in cases:
            with self.subTest(name):
                with open(held, "wb") as f:
                    f.write(older)
                running = None
                if obstacle == "archivo":
                    with open(self.unix("C:\\Archivo"), "w") as f:
                        f.write("de otro\n")
                elif obstacle == "ajena":
                    os.mkdir(self.unix("C:\\Ajena"))
                    with open(self.unix("C:\\Ajena\\notas.txt"), "w") as f:
                        f.write("de otro\n")
                elif obstacle == "nueva":
                    self.reg("add", self.uninstall_path(), "/v",
                             "DisplayVersion", "/d", newer, "/f", "/reg:32")
                before = self.state()
                if obstacle == "abierto":
                    running = self.start(held)
                try:
                    got = self.run_installer(os.path.abspath(self.file),
                                             "/S", *arguments,
                                             wait=running is None)
                finally:
                    if running:
                        running.kill()
                        self.wait()
                self.assertEqual(got, status)
                self.assertEqual(self.last_status()[0], status)
                self.assertEqual(self.state(), before)
                with open(held, "rb") as f:
                    self.assertEqual(f.read(), older)
        # Out of the way, the same installer replaces the older file; and
        # asked to, it takes the place of a newer version.
        status = self.run_installer(os.path.abspath(self.file), "/S",
                                    "/ANTERIOR")
        self.assertEqual(status, 0)
        with open(held, "rb") as f:
            self.assertEqual(f.read(), new)
        self.assertEqual(self.uninstall_key().get("displayversion"),
                         self.version())
        with open(self.unix("C:\\Ajena\\notas.txt")) as f:
            self.assertEqual(f.read(), "de otro\n")
        shutil.rmtree(self.unix("C:\\Ajena"))
        os.remove(self.unix("C:\\Archivo"))

    def start(self, program):
        """program, running under Wine and waiting for its first answer."""
        driver.Config.emulator = self.command
        driver.Config.windows = True
        driver.Config.program = program
        proc = driver.Process()
        self.assertTrue(proc.pump(lambda: proc.out), proc.err)
        return proc

    @solo_win64
    def test_7_a_stale_copy_leaves_the_install_alone(self):
        # A copy of the install left in another folder: its uninstaller
        # takes its own files, and not the install's entry, shortcuts
        # or PATH.
        copy = "C:\\Copia"
        shutil.copytree(self.unix(self.other), self.unix(copy))
        before = self.state()
        status = self.run_installer(copy + "\\Desinstalar.exe",
                                    "/S", "_?=" + copy)
        self.assertEqual(status, 0)
        self.restart()
        self.assertFalse(os.path.exists(self.unix(copy)))
        # A restart makes the users' folders anew, as Windows does.
        files, key, path = self.state()
        def kept(files, gone):
            return {p for p in files
                    if os.path.normpath(p).split(os.sep)[0] not in gone}
        self.assertEqual((kept(files, {"users"}), key, path),
                         (kept(before[0], {"users", "Copia"}), before[1],
                          before[2]))

    @solo_win64
    def test_7b_lab_sequences_never_break_the_install(self):
        """What a technician and Intune do, one after another: each
        leaves an install that can be repaired and removed."""
        installer = os.path.abspath(self.file)
        folder = self.unix(self.other)
        before = self.state()
        # The same version again repairs what is missing, the
        # uninstaller too, in the folder the registry names.
        os.remove(os.path.join(folder, "Desinstalar.exe"))
        os.remove(os.path.join(folder, "bin", PROGRAMS[-1] + ".exe"))
        self.assertEqual(self.run_installer(installer, "/S"), 0)
        self.assertEqual(self.state(), before)
        # Uninstalled and installed again before a restart: the restart
        # deletes what the uninstall left for it, and not the new
        # install's uninstaller.
        uninstaller = self.uninstall_key()["quietuninstallstring"]
        program, arguments = re.match(r'^"([^"]+)" (.*)$',
                                      uninstaller).groups()
        self.assertEqual(self.run_installer(program, arguments), 0)
        self.assertEqual(self.run_installer(installer, "/S", "/PATH",
                                            '"/D=%s"' % self.other), 0)
        self.restart()
        self.assertTrue(os.path.isfile(os.path.join(folder,
                                                    "Desinstalar.exe")))
        self.assertEqual(self.run_installer(installer, "/S"), 0)
        files, key, path = self.state()
        self.assertEqual(({p for p in files
                           if not p.startswith("users" + os.sep)}, key, path),
                         ({p for p in before[0]
                           if not p.startswith("users" + os.sep)},
                          before[1], before[2]))
        # Two at once: the second, into another folder, stops at once
        # with 1618 and changes nothing, the first is not disturbed.  The
        # first is held still, as a loaded machine would leave it, once
        # it has the machine's lock and says so, for an install is over
        # here sooner than another installer starts.
        elsewhere = "C:\\Otra Escuela"
        first_log = "C:\\windows\\temp\\primero.log"
        second_log = "C:\\windows\\temp\\segundo.log"
        first = self.start_installer(installer, "/S", "/LOG=" + first_log,
                                     script="C:\\windows\\temp\\uno.bat")
        stopped = []
        try:
            for _ in range(3000):
                if os.path.exists(self.unix(first_log)) and any(
                        line.startswith("Carpeta:")
                        for line in self.log(first_log)):
                    stopped = self.wine.pause()
                    break
                time.sleep(0.01)
            self.assertIsNone(self.last_status(first_log),
                              "the first installer ended before it was held")
            second = self.run_installer(installer, "/S", "/PATH",
                                        '"/D=%s"' % elsewhere,
                                        "/LOG=" + second_log, wait=False)
        finally:
            self.wine.resume(stopped)
            status = self.finish_installer(first)
        self.assertEqual((status, second), (0, 1618))
        self.assertEqual(self.last_status(second_log)[0], 1618)
        self.assertFalse(os.path.exists(self.unix(elsewhere)))
        self.assertEqual(self.state()[1:], before[1:])

    def uninstall_path(self):
        return "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\" \
            "Uninstall\\programas"

    def test_8_uninstall_leaves_nothing(self):
        # As a deployment tool runs it: it is done when it returns.
        uninstaller = self.uninstall_key()["quietuninstallstring"]
        program, arguments = re.match(r'^"([^"]+)" (.*)$',
                                      uninstaller).groups()
        folder = self.uninstall_key()["installlocation"]
        status = self.run_installer(program, arguments, wait=False)
        # Only the uninstaller, which holds its own file open, is left
        # the moment it returns; it goes, with its folder, at the next
        # restart.
        left = (os.listdir(self.unix(folder))
                if os.path.isdir(self.unix(folder)) else None)
        self.assertEqual(left, ["Desinstalar.exe"],
                         "the uninstaller returned before it had done")
        self.wait()
        self.assertEqual(status, 0)
        self.restart()
        files, keys = self.snapshot()
        before_files, before_keys = self.before
        self.assertEqual(sorted(files - before_files), [])
        self.assertEqual(sorted(before_files - files), [])
        ours = [key for key in set(keys) - set(before_keys)
                if "programas" in key]
        self.assertEqual(ours, [])
        self.assertEqual(keys[ENVIRONMENT].get("path"),
                         before_keys[ENVIRONMENT].get("path"))

    @solo_win64
    def test_9_path_of_any_length_changed_once(self):
        # Each case: every user's PATH before the install, and whether
        # /PATH appends bin to it; the uninstall must leave it as it was.
        # NSIS's own strings hold 1024 characters, and read a longer one
        # as empty.
        bin = self.folder + "\\bin"
        long = ";".join(["%SystemRoot%\\system32"] +
                        ["C:\\carpeta%03d" % n for n in range(150)])
        cases = [
            ("longer than NSIS holds", long, True),
            ("bin there already, by hand", long + ";" + bin.lower(), False),
            ("an entry that begins as bin does", bin + "\\viejo;C:\\a", True),
        ]
        for name, path, appended in cases:
            with self.subTest(name):
                self.reg("add", "HKLM\\SYSTEM\\CurrentControlSet\\Control"
                         "\\Session Manager\\Environment", "/v", "PATH",
                         "/t", "REG_EXPAND_SZ", "/d", path, "/f")
                self.assertEqual(self.path_of_everyone(), path)
                self.assertEqual(self.run_installer(
                    os.path.abspath(self.file), "/S", "/PATH"), 0)
                self.assertEqual(self.path_of_everyone(),
                                 path + ";" + bin if appended else path)
                self.assertEqual("rutaanadida" in self.uninstall_key(),
                                 appended)
                self.run_installer(self.folder + "\\Desinstalar.exe", "/S")
                self.assertEqual(self.path_of_everyone(), path)
                self.assertIsNone(self.uninstall_key())
