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
from .tablas import Tables, faults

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

    def variant(self, version, architecture=None, change=False):
        """This build's MSI made again, of the zip's files, as another
        version, or for another architecture, or with LEEME.txt changed,
        as a rebuild of one version that changed a file: msi.cmake as
        cpack runs it, with the build's own CPackConfig.cmake."""
        config = os.path.join(Options.folder, "CPackConfig.cmake")
        if not shutil.which("wixl") or not os.path.exists(config):
            self.skipTest("another version of the MSI needs wixl "
                          "(./run setup windows) and the build's "
                          "CPackConfig.cmake")
        work = tempfile.mkdtemp(dir=self.tmp)
        with zipfile.ZipFile(package("zip")) as z:
            z.extractall(work)
        (top,) = os.listdir(work)
        if change:
            with open(os.path.join(work, top, "LEEME.txt"), "ab") as f:
                f.write(b"Otra vez.\r\n")
        script = os.path.join(work, "variante.cmake")
        with open(script, "w") as f:
            f.write('include("%s")\n' % config +
                    'set(CPACK_TEMPORARY_DIRECTORY "%s")\n' %
                    os.path.join(work, top) +
                    'set(CPACK_TOPLEVEL_DIRECTORY "%s")\n' % work +
                    'set(CPACK_PACKAGE_FILE_NAME "%s")\n' % top +
                    'set(CPACK_PACKAGE_VERSION "%s")\n' % version +
                    ('set(CPACK_PROGRAMAS_MSI_ARQUITECTURA "%s")\n' %
                     architecture if architecture else "") +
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
        # Read in the database's code page, as Windows reads it.
        self.assertIn("en español:", values.get("comments", ""))

    def test_3_start_menu_entries_keep_their_window(self):
        """The NSIS installer's entries: lanzador, no command prompt."""
        folder = self.menu_folder()
        self.assertIsNotNone(folder, "no Start menu folder")
        links = {name: read_link(os.path.join(folder, name))
                 for name in sorted(os.listdir(folder))}
        self.assertEqual(sorted(links), ["LEEME.lnk"] +
                         ["%s.lnk" % p for p in PROGRAMS])
        self.assertEqual(links["LEEME.lnk"]["target"],
                         self.folder + "\\LEEME.txt")
        for program in PROGRAMS:
            with self.subTest(program=program):
                link = links[program + ".lnk"]
                self.assert_no_command_prompt(link)
                self.assertEqual(link["target"],
                                 "%s\\bin\\lanzador.exe" % self.folder)
                self.assertEqual(link["arguments"], program)
                self.assertEqual(link["description"],
                                 programas.DESCRIPTIONS[program])
                self.through_launcher(link, program)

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
        # property that the launch condition reads, which names the
        # newer product found.
        with open(self.unix(log), "rb") as f:
            self.assertIn(b"POSTERIOR_INSTALADA = {", f.read())
        # Nor does the NSIS installer copy it a second time.
        self.assertEqual(self.run_installer(package("instalador"), "/S"),
                         1638)
        self.assertEqual((self.files(), self.entries()), before)
        self.assertEqual(self.msiexec("/x", code, "/qn"), OK)
        self.assertEqual(self.entries(), {})
        self.assertEqual(sorted(self.files() - self.before[0]), [])

    def test_0_tables_a_validator_accepts(self):
        """Each rule of Windows Installer's validation that tablas.py
        states, read from the tables, holds; and each fails on a copy of
        the tables with a fault planted for it."""
        real = Tables(self.file)
        self.assertEqual(faults(real), {})

        def row(t, table, **where):
            (found,) = [r for r in t.rows(table)
                        if all(r[k] == v for k, v in where.items())]
            return found

        def shortcut_keys(t, root):
            menu = row(t, "Component", Component="menu")
            row(t, "Registry", Registry=menu["KeyPath"])["Root"] = root

        def shortcuts_in_a_file_component(t):
            for s in t.rows("Shortcut"):
                if s["Shortcut"] != "a_leeme":
                    s["Component_"] = "f_bin_lanzador_exe"

        def machine_value_in_menu(t):
            extra = dict(row(t, "Registry", Root="2"))
            extra.update(Registry="otra", Component_="menu")
            t.rows("Registry").append(extra)

        def hash_of_a_program(t):
            t.rows("MsiFileHash").append(dict(
                t.rows("MsiFileHash")[0], File_="f_bin_adder_exe"))

        # Each case: the rule, and how the tables break it.
        cases = [
            ("validation", lambda t: t.rows("_Validation").pop()),
            ("validation", lambda t: row(t, "Component", Component="menu")
             .update(ComponentId=row(t, "Component", Component="menu")
                     ["ComponentId"].lower())),
            ("validation", lambda t: row(t, "Shortcut", Shortcut="a_leeme")
             .update(Icon_="ninguno")),
            ("validation", lambda t: row(t, "File", File="f_bin_adder_exe")
             .update(FileName="un programa largo.exe")),
            ("ice38", lambda t: shortcut_keys(t, "2")),
            ("ice43", shortcuts_in_a_file_component),
            ("ice57", machine_value_in_menu),
            ("ice64", lambda t: t.rows("RemoveFile").clear()),
            ("locked_folder",
             lambda t: t.rows("MsiLockPermissionsEx").clear()),
            ("versioned_files", lambda t: row(
                t, "File", File="f_bin_adder_exe").update(Version=None)),
            ("versioned_files", hash_of_a_program),
            ("versioned_files", lambda t: row(
                t, "File", File="f_bin_adder_exe").update(Language=None)),
            ("language_and_code_page", lambda t: t.summary.update(
                Template=t.summary["Template"].replace("3082", "1033"))),
            ("language_and_code_page",
             lambda t: setattr(t, "codepage", "0")),
        ]
        for rule, plant in cases:
            with self.subTest(rule=rule):
                broken = real.copy()
                plant(broken)
                self.assertIn(rule, faults(broken))

    def test_4b_the_folder_chosen_is_kept(self):
        """INSTALLDIR picks the folder, and the next version, run with
        /qn alone, goes there too; the other build of the same version
        replaces it there, leaving one install.  Wine's msiexec, once
        INSTALLDIR was given, uninstalls from the default folder and
        leaves the files (Windows takes them): the test removes them."""
        chosen = "C:\\Escuela\\Programas"
        self.assertEqual(self.msiexec("/i", windows_path(self.file), "/qn",
                                      'INSTALLDIR="%s\\"' % chosen), OK)
        newer = self.variant("99.0.0")
        cases = [(newer, "99.0.0")]
        # A 32-bit Windows takes no 64-bit MSI at all.
        if self.windows64:
            cases.append((self.variant(self.version(),
                                       "x86" if self.win64 else "x64"),
                          "99.0.0"))
        try:
            for msi, version in cases:
                with self.subTest(msi=os.path.basename(msi)):
                    status = self.msiexec("/i", windows_path(msi), "/qn")
                    (values,) = self.entries().values()
                    self.assertEqual(values.get("installlocation"),
                                     chosen + "\\")
                    self.assertEqual(values.get("displayversion"), version)
                    for program in PROGRAMS:
                        self.assertTrue(os.path.isfile(self.unix(
                            "%s\\bin\\%s.exe" % (chosen, program))))
                    # The other build of an older version is refused.
                    self.assertEqual(status, OK if msi == newer else FAILED)
            (code,) = self.entries()
            self.assertEqual(self.msiexec("/x", code, "/qn"), OK)
            self.assertEqual(self.entries(), {})
        finally:
            shutil.rmtree(self.unix("C:\\Escuela"), ignore_errors=True)
        self.assertEqual(sorted(self.files() - self.before[0]), [])

    def test_4c_the_other_build_or_a_rebuild_replaces_it(self):
        """A Group Policy that assigns both MSIs gives a 64-bit PC both,
        and a rebuild of one version that changed a file is deployed
        over the first build: each replaces what is installed, one
        install is left, and its removal leaves nothing."""
        rebuilt = self.variant(self.version(), change=True)
        cases = [("a rebuild", rebuilt)]
        if self.windows64:
            cases.append(("the other build", self.variant(
                self.version(), "x86" if self.win64 else "x64")))
        for name, other in cases:
            with self.subTest(name):
                self.assertEqual(self.msiexec(
                    "/i", windows_path(self.file), "/qn"), OK)
                (first,) = self.entries()
                self.assertEqual(self.msiexec(
                    "/i", windows_path(other), "/qn"), OK)
                entries = self.entries()
                self.assertEqual(len(entries), 1, entries)
                (code,) = entries
                self.assertNotEqual(code, first)
                if other == rebuilt:
                    with open(self.unix(self.folder + "\\LEEME.txt"),
                              "rb") as f:
                        self.assertTrue(f.read().endswith(b"Otra vez.\r\n"))
                self.assertEqual(self.msiexec("/x", code, "/qn"), OK)
                self.assertEqual(self.entries(), {})
                self.assertIsNone(self.menu_folder())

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
        # Over the NSIS installer's install, for one user or for every
        # user, which it would copy again: the log names the search that
        # found it.
        setup = os.path.abspath(package("instalador"))
        log = "C:\\windows\\temp\\encima.log"
        for arguments, found in ((["/S", "/CurrentUser"],
                                  b"INSTALADO_NSIS_USUARIO = "),
                                 (["/S"], b"INSTALADO_NSIS = ")):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.run_installer(setup, *arguments), 0)
                self.assertEqual(self.msiexec(
                    "/i", windows_path(self.file), "/qn", "/l*v", log),
                    FAILED)
                self.assertEqual(self.entries(), {})
                with open(self.unix(log), "rb") as f:
                    self.assertIn(found, f.read())
                if "/CurrentUser" in arguments:
                    own = self.expand("%LOCALAPPDATA%") + "\\Programs\\" + \
                        self.name
                    self.assertEqual(self.run_installer(
                        own + "\\Desinstalar.exe", "/S"), 0)
