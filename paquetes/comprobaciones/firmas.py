"""The packages of a signed Windows build (the windows-x64-firmado and
windows-x86-firmado presets): every executable and package carries an
Authenticode signature that osslsigncode verifies against the
certificate authority PROGRAMAS_FIRMA_CA names, the signing time is the
commit's, and the signed installer and MSI install and uninstall under
Wine, leaving signed programs.
"""

import datetime
import os
import re
import subprocess
import tempfile
import zipfile

from .comun import PROGRAMS, package
from .instalador import WindowsInstall
from .msi import windows_path


def verify(path):
    """What osslsigncode says of path's signature, checked against the
    authority, or a failure."""
    run = subprocess.run(["osslsigncode", "verify", "-CAfile",
                          os.environ["PROGRAMAS_FIRMA_CA"], "-in", path],
                         capture_output=True, text=True, timeout=120)
    return run.returncode, run.stdout + run.stderr


class Signatures(WindowsInstall):
    """The installer first, then its uninstall, then the MSI, in one
    prefix."""

    kind = "firmas"
    package_kind = "instalador"

    @classmethod
    def setUpClass(cls):
        cls.ca = os.environ.get("PROGRAMAS_FIRMA_CA")
        if not cls.ca:
            cls.wine = None
            cls.why = ("PROGRAMAS_FIRMA_CA names no certificate authority "
                       "to verify the signatures with (.ci/firmas makes one)")
            return
        super().setUpClass()

    @classmethod
    def install(cls):
        cls.installed = cls.run_installer(os.path.abspath(cls.file), "/S")

    def assert_signed(self, path, name=None):
        status, said = verify(path)
        self.assertEqual(status, 0, "%s: %s" % (name or path, said))
        self.assertIn("Signature verification: ok", said)
        # The commit's time, as every time in the packages.
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        if epoch:
            when = datetime.datetime.fromtimestamp(int(epoch),
                                                   datetime.timezone.utc)
            self.assertIn("Signing time: " + when.strftime(
                "%b %e %H:%M:%S %Y GMT").replace("  ", " "),
                said.replace("  ", " "))

    def test_1_packages_and_what_they_hold_are_signed(self):
        self.assert_signed(self.file)
        self.assert_signed(package("msi"))
        with tempfile.TemporaryDirectory() as work:
            with zipfile.ZipFile(package("zip")) as z:
                names = [n for n in z.namelist() if n.endswith(".exe")]
                self.assertEqual(len(names), len(PROGRAMS) + 1, names)
                for name in names:
                    with self.subTest(name=name):
                        path = z.extract(name, work)
                        self.assert_signed(path, name)

    def installed_executables(self, folder):
        top = self.unix(folder)
        return sorted(os.path.join(d, n) for d, _, names in os.walk(top)
                      for n in names if n.endswith(".exe"))

    def test_2_installer_installs_signed_programs_and_uninstaller(self):
        self.assertEqual(self.installed, 0)
        found = self.installed_executables(self.folder)
        self.assertEqual(len(found), len(PROGRAMS) + 2, found)
        for path in found:
            with self.subTest(path=os.path.basename(path)):
                self.assert_signed(path)
        uninstaller = self.uninstall_key()["quietuninstallstring"]
        program, arguments = re.match(r'^"([^"]+)" (.*)$',
                                      uninstaller).groups()
        self.assertEqual(self.run_installer(program, arguments), 0)
        self.restart()
        self.assertFalse(os.path.exists(self.unix(self.folder)))

    def test_3_msi_installs_signed_programs(self):
        log = "C:\\windows\\temp\\firmado.log"
        self.assertEqual(self.run_installer(
            "msiexec", "/i", windows_path(package("msi")), "/qn", "/l*v",
            log), 0)
        folder = "C:\\%s\\%s" % (
            "Program Files (x86)" if self.windows64 and not self.win64
            else "Program Files", self.name)
        found = self.installed_executables(folder)
        self.assertEqual(len(found), len(PROGRAMS) + 1, found)
        for path in found:
            with self.subTest(path=os.path.basename(path)):
                self.assert_signed(path)
