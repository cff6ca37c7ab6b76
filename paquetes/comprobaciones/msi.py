"""The MSI of a Windows build, installed as Group Policy and a script's
msiexec /i … /qn install it, under Wine's msiexec, and what it leaves.
"""

import os
import shutil
import subprocess
import tempfile
import zipfile

from .comun import (PROGRAMS, TOP, Options, driver, package,
                    programas)
from .instalador import WindowsInstall, read_link

# Windows Installer's statuses that the tests expect.
OK, FAILED, UNKNOWN_PRODUCT = 0, 1603, 1605


def windows_path(path):
    """A path of this machine as a Wine program names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Msi(WindowsInstall):
    """Its tests follow one another: the install, its entries, an
    upgrade, a downgrade refused and the uninstall, then the statuses."""

    kind = "msi"
    LOG = "C:\\windows\\temp\\msi.log"

    @classmethod
    def install(cls):
        cls.installed = cls.msiexec("/i", windows_path(cls.file), "/qn",
                                    "/l*v", cls.LOG)

    @classmethod
    def msiexec(cls, *arguments):
        return cls.run_installer("msiexec", *arguments)

    def entries(self):
        """Windows Installer's uninstall entries of this product, in
        either registry view, by their keys' names (the product codes);
        not the NSIS installer's."""
        found = {}
        for view in ("Software", "Software\\Wow6432Node"):
            key = ("HKEY_LOCAL_MACHINE\\%s\\Microsoft\\Windows\\"
                   "CurrentVersion\\Uninstall" % view)
            for name, values in self.export(key).items():
                code = name.rpartition("\\")[2]
                if (values.get("displayname") == self.name and
                        code.startswith("{")):
                    found[code] = values
        return found

    def menu_folder(self):
        """The Start menu folder of every user; Wine's msiexec takes the
        user's own for it."""
        for base in (os.path.join(*self.menu[:-1]),
                     os.path.join("users", os.listdir(os.path.join(
                         self.wine.prefix, "drive_c", "users"))[0],
                         "AppData", "Roaming", "Microsoft", "Windows",
                         "Start Menu", "Programs")):
            folder = os.path.join(self.wine.prefix, "drive_c", base,
                                  self.name)
            if os.path.isdir(folder):
                return folder
        return None

    def variant(self, version):
        """This build's MSI made again, of the zip's files, as another
        version: msi.cmake as cpack runs it, with the build's own
        CPackConfig.cmake."""
        config = os.path.join(Options.folder, "CPackConfig.cmake")
        if not shutil.which("wixl") or not os.path.exists(config):
            self.skipTest("another version of the MSI needs wixl "
                          "(./run setup windows) and the build's "
                          "CPackConfig.cmake")
        work = tempfile.mkdtemp(dir=self.tmp)
        with zipfile.ZipFile(package("zip")) as z:
            z.extractall(work)
        (top,) = os.listdir(work)
        script = os.path.join(work, "variante.cmake")
        with open(script, "w") as f:
            f.write('include("%s")\n' % config +
                    'set(CPACK_TEMPORARY_DIRECTORY "%s")\n' %
                    os.path.join(work, top) +
                    'set(CPACK_TOPLEVEL_DIRECTORY "%s")\n' % work +
                    'set(CPACK_PACKAGE_FILE_NAME "%s")\n' % top +
                    'set(CPACK_PACKAGE_VERSION "%s")\n' % version +
                    'include("%s")\n' % os.path.join(TOP, "paquetes",
                                                     "msi.cmake"))
        subprocess.run(["cmake", "-P", script], check=True,
                       capture_output=True, timeout=300)
        return os.path.join(work, top + ".msi")

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.tmp)

    def test_1_installs_the_zips_files_with_a_log(self):
        self.assertEqual(self.installed, OK)
        top = self.unix(self.folder)
        with zipfile.ZipFile(package("zip")) as z:
            expected = {i.filename.partition("/")[2]: z.read(i)
                        for i in z.infolist() if not i.is_dir()}
        found = {}
        for folder, _, names in os.walk(top):
            for name in names:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, top)] = f.read()
        self.assertEqual(sorted(found), sorted(expected))
        self.assertTrue(found == expected, "files differ from the zip's")
        with open(self.unix(self.LOG), "rb") as f:
            self.assertIn(b"InstallFinalize", f.read())

    def test_2_apps_and_features_entry(self):
        (values,) = self.entries().values()
        version = self.version()
        expected = {
            "DisplayName": self.name,
            "DisplayVersion": version,
            "Publisher": "Los autores de programas",
            "InstallLocation": self.folder + "\\",
            "NoModify": 1,
            "NoRepair": 1,
        }
        self.assertEqual({k: values.get(k.lower()) for k in expected},
                         expected)
        self.assertIn(PROGRAMS[-1], values.get("comments", ""))

    def test_3_start_menu_entries_keep_their_window(self):
        """The NSIS installer's entries, but that cmd is told to go to
        the folder of whoever starts it, for an MSI's entry can name
        only a folder of its own to start in."""
        folder = self.menu_folder()
        self.assertIsNotNone(folder, "no Start menu folder")
        links = {name: read_link(os.path.join(folder, name))
                 for name in sorted(os.listdir(folder))}
        self.assertEqual(sorted(links), ["LEEME.lnk"] +
                         ["%s.lnk" % p for p in PROGRAMS])
        self.assertEqual(links["LEEME.lnk"]["target"],
                         self.folder + "\\LEEME.txt")
        home = self.expand("%USERPROFILE%")
        prompt = (home + ">").encode()
        driver.Config.emulator = self.command
        driver.Config.windows = True
        for program in PROGRAMS:
            with self.subTest(program=program):
                link = links[program + ".lnk"]
                self.assertTrue(link["target"].lower().endswith("\\cmd.exe"),
                                link["target"])
                self.assertEqual(link["description"],
                                 programas.DESCRIPTIONS[program])
                self.assertIn('"%s\\bin\\%s.exe"' % (self.folder, program),
                              link["arguments"])
                self.converse_in_cmd(home, prompt,
                                     self.through_cmd(link, program, prompt))

    def test_4_upgrade_in_place_downgrade_refused_uninstall(self):
        newer = self.variant("99.0.0")
        (older_code,) = self.entries()
        self.assertEqual(self.msiexec("/i", windows_path(newer), "/qn"), OK)
        entries = self.entries()
        self.assertEqual(len(entries), 1, entries)
        (code, values), = entries.items()
        self.assertNotEqual(code, older_code)
        self.assertEqual(values.get("displayversion"), "99.0.0")
        self.assertTrue(os.path.isfile(self.unix(
            "%s\\bin\\%s.exe" % (self.folder, PROGRAMS[0]))))
        # The release's own, older, is refused, and changes nothing.
        before = self.files(), entries
        log = "C:\\windows\\temp\\anterior.log"
        self.assertEqual(self.msiexec("/i", windows_path(self.file), "/qn",
                                      "/l*v", log), FAILED)
        self.assertEqual((self.files(), self.entries()), before)
        # The log says why: Wine's does not copy the message, but the
        # property that MajorUpgrade's launch condition reads.
        with open(self.unix(log), "rb") as f:
            self.assertIn(b"WIX_DOWNGRADE_DETECTED = {", f.read())
        # Nor does the NSIS installer copy it a second time.
        self.assertEqual(self.run_installer(package("instalador"), "/S"),
                         1638)
        self.assertEqual((self.files(), self.entries()), before)
        self.assertEqual(self.msiexec("/x", code, "/qn"), OK)
        self.assertEqual(self.entries(), {})
        self.assertEqual(sorted(self.files() - self.before[0]), [])

    def test_5_statuses(self):
        # Each case: msiexec's arguments, and the status it returns.
        # msiexec's own (1619 for a package it cannot open, 1639 for an
        # unknown option) Wine's does not give: it returns 2 for the
        # one, and ignores the other.
        cases = [
            (["/x", "{00000000-0000-0000-0000-000000000001}", "/qn"],
             UNKNOWN_PRODUCT),
        ]
        for arguments, status in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.msiexec(*arguments), status)
                self.assertEqual(self.entries(), {})
        # Over the NSIS installer's install, which it would copy again.
        setup = package("instalador")
        self.assertEqual(self.run_installer(setup, "/S"), 0)
        self.assertEqual(self.msiexec("/i", windows_path(self.file), "/qn"),
                         FAILED)
        self.assertEqual(self.entries(), {})
