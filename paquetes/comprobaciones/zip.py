"""The Windows zip: its programs and texts, and their dialogues under
Wine.
"""

import os

from .comun import LICENSE, PROGRAMS, PackageTest, driver
from .wine import Wine, pe_header, wine_for


class Zip(PackageTest):
    kind = "zip"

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
        loader = wine_for(self.path("bin", PROGRAMS[0] + ".exe"))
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
