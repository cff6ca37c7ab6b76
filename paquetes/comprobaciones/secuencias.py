"""Deployment sequences drawn at random from a seed, as a school's
technicians, Group Policy and a teacher combine them on one PC: the
installer for every user or for one (with a switch of its own family or
of another's), the MSI of this version or of a newer one (made again
with msi.cmake), an uninstall of whatever is installed, a restart, an
install over a program left open.  After every step:

- at most one install is registered on the machine, and it is the one
  the steps leave (a model of what each step should do);
- the registered install is whole: its files, its entry, its Start menu
  folder, whose entries start programs that are there;
- an uninstall, after the restart that follows it, leaves nothing but
  what WINDOWS.md says it leaves (a per-user install's empty
  %LOCALAPPDATA%\\Programs);
- every refusal is a documented status, with its reason in the log.

The seed is printed; `--semilla N` runs its sequence again, `--steps N`
makes it longer.  Without one, each run draws a new seed.
"""

import os
import random
import re
import shutil
import sys
import tempfile

from .comun import PROGRAMS, Options, package
from .instalador import Installer, WindowsInstall, read_link, solo_win64
from .msi import Msi, windows_path

# The silent command lines of the installer: its own, and with what
# deployment templates of msiexec and of Inno Setup add by habit.
SILENT = [["/S"], ["/S", "/norestart"], ["/quiet"],
          ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-"]]
NEWER = "99.0.0"


def newer(a, b):
    return [int(n) for n in a.split(".")] > [int(n) for n in b.split(".")]


class Sequences(WindowsInstall):
    kind = "instalador"
    # Steps a run, unless --steps says: each costs some seconds of Wine.
    steps = 4
    MSI_LOG = "C:\\windows\\temp\\msi.log"

    @classmethod
    def install(cls):
        cls.tmp = tempfile.mkdtemp()
        # What the model says is installed: None, ("exe", "all"),
        # ("exe", "user") or ("msi", version).
        cls.state = None

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(getattr(cls, "tmp", ""), ignore_errors=True)

    # What Msi knows of Windows Installer's entries and of another
    # version of the MSI.
    entries = Msi.entries
    menu_folder = Msi.menu_folder
    variant = Msi.variant
    # And the installer's check, of a program held open and a user's own
    # install.
    start = Installer.start
    own_key = Installer.own_key

    def own_menu(self):
        return self.unix(self.expand("%APPDATA%") + "\\Microsoft\\Windows"
                         "\\Start Menu\\Programs\\" + self.name)

    def registered(self):
        """Every install the registry knows of: (kind, its values)."""
        found = []
        for scope, values in (("all", self.uninstall_key()),
                              ("user", self.own_key())):
            if values:
                found.append((("exe", scope), values))
        for code, values in self.entries().items():
            found.append((("msi", values.get("displayversion")),
                          dict(values, code=code)))
        return found

    def check_whole(self, state, values, steps):
        folder = values.get("installlocation", "").rstrip("\\")
        expected = {"LEEME.txt", "LICENSE.txt", "bin/lanzador.exe"} | {
            "bin/%s.exe" % p for p in PROGRAMS}
        if state[0] == "exe":
            expected.add("Desinstalar.exe")
        top = self.unix(folder)
        inside = {os.path.relpath(os.path.join(d, n), top).replace(os.sep, "/")
                  for d, _, names in os.walk(top) for n in names}
        self.assertEqual(inside, expected, steps)
        if state == ("exe", "all"):
            menu = os.path.join(self.wine.prefix, "drive_c", *self.menu)
        elif state == ("exe", "user"):
            menu = self.own_menu()
        else:
            menu = self.menu_folder()
        self.assertIsNotNone(menu, steps)
        self.assertEqual(sorted(os.listdir(menu)),
                         ["LEEME.lnk"] + ["%s.lnk" % p for p in PROGRAMS],
                         steps)
        # Each entry starts what is there, and the entry is the version's.
        for name in os.listdir(menu):
            target = read_link(os.path.join(menu, name))["target"]
            self.assertTrue(os.path.isfile(self.unix(target)),
                            "%s: %s starts %s" % (steps, name, target))
        self.assertEqual(values.get("displayversion"),
                         state[1] if state[0] == "msi" else self.version(),
                         steps)

    def check(self, steps):
        """The invariants after a step."""
        found = self.registered()
        self.assertLessEqual(len(found), 1, "%s: %s" % (steps, found))
        self.assertEqual([s for s, _ in found],
                         [self.state] if self.state else [], steps)
        if found:
            self.check_whole(*found[0], steps)
        else:
            # Nothing but what an uninstall leaves: the empty folder of
            # a user's own programs.
            left = {p for p in self.files() - self.before[0]
                    if p.split(os.sep)[-3:] != ["AppData", "Local",
                                                "Programs"]}
            self.assertEqual(sorted(left), [], steps)

    def refused(self, status, reason, steps):
        """A refusal: a documented status, its reason in the log: the
        MSI's says which of its searches found what stops it, the
        installer's ends with the status and why."""
        if reason:
            with open(self.unix(self.MSI_LOG), "rb") as f:
                self.assertIn((reason + " = ").encode(), f.read(), steps)
        else:
            self.assertEqual(self.last_status()[0], status, steps)

    def uninstall(self):
        if self.state == ("exe", "all"):
            line = self.uninstall_key()["quietuninstallstring"]
        elif self.state == ("exe", "user"):
            line = self.own_key()["quietuninstallstring"]
        else:
            (code,) = self.entries()
            return self.run_installer("msiexec", "/x", code, "/qn")
        program, arguments = re.match(r'^"([^"]+)" (.*)$', line).groups()
        return self.run_installer(program, arguments)

    def installed_program(self):
        """The first program of the install the model has."""
        (_, values), = self.registered()
        folder = values["installlocation"].rstrip("\\")
        return self.unix("%s\\bin\\%s.exe" % (folder, PROGRAMS[0]))

    def step(self, rng, msis, steps):
        """One step drawn, done, and what the model says of it: its
        name, its status, the status expected, and the reason a refusal
        must give (a property of the MSI's log, or None)."""
        state = self.state
        choices = ["exe", "exe-user", "msi", "msi-new", "restart"]
        if state:
            choices += ["uninstall", "uninstall"]
        if state and state[0] == "exe":
            choices.append("open")
        action = rng.choice(choices)
        if action in ("exe", "exe-user"):
            line = rng.choice(SILENT) + (["/CurrentUser"]
                                         if action == "exe-user" else [])
            scope = "user" if action == "exe-user" else "all"
            got = self.run_installer(os.path.abspath(self.file), *line)
            if state in (None, ("exe", scope)):
                expected, self.state = 0, ("exe", scope)
            else:
                expected = 1638
            return " ".join(["setup.exe"] + line), got, expected, None
        if action in ("msi", "msi-new"):
            version = self.version() if action == "msi" else NEWER
            line = ["/qn"] + rng.choice([[], ["/norestart"]])
            got = self.run_installer("msiexec", "/i",
                                     windows_path(msis[version]), *line,
                                     "/l*v", self.MSI_LOG)
            reason = None
            if state == ("exe", "all"):
                expected, reason = 1603, "INSTALADO_NSIS"
            elif state == ("exe", "user"):
                expected, reason = 1603, "INSTALADO_NSIS_USUARIO"
            elif state and newer(state[1], version):
                expected, reason = 1603, "POSTERIOR_INSTALADA"
            else:
                expected, self.state = 0, ("msi", version)
            return ("msiexec /i %s %s" % (version, " ".join(line)), got,
                    expected, reason)
        if action == "uninstall":
            got = self.uninstall()
            self.restart()
            self.state = None
            return "uninstall, restart", got, 0, None
        if action == "open":
            running = self.start(self.installed_program())
            try:
                line = ["/S"] + (["/CurrentUser"] if state[1] == "user"
                                 else [])
                got = self.run_installer(os.path.abspath(self.file), *line,
                                         wait=False)
            finally:
                running.kill()
                self.wait()
            return ("%s open, setup.exe %s" % (PROGRAMS[0], " ".join(line)),
                    got, 1618, None)
        self.restart()
        return "restart", 0, 0, None

    @solo_win64
    def test_random_deployment_sequence(self):
        seed = Options.seed
        if seed is None:
            seed = random.SystemRandom().randrange(10**6)
        count = Options.steps or self.steps
        print("\nsequence: seed %d, %d steps (again: --semilla %d "
              "--steps %d)" % (seed, count, seed, count), file=sys.stderr)
        rng = random.Random(seed)
        msis = {self.version(): package("msi"), NEWER: self.variant(NEWER)}
        steps = []
        for _ in range(count):
            name, got, expected, reason = self.step(rng, msis, steps)
            steps.append("%s: %d" % (name, got))
            print("  " + steps[-1], file=sys.stderr)
            where = "seed %d, steps %s" % (seed, steps)
            self.assertEqual(got, expected, where)
            if got != 0:
                self.refused(got, reason, where)
            self.check(where)
