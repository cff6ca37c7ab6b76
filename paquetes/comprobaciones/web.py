"""The web page's site, served as it is unpacked, in headless chromium.
"""

import os

import page_driver

from .comun import LICENSE, PROGRAMS, PackageTest, programas

# How many of the screen's last rows a dialogue's end is checked by.
LAST_ROWS = 10


# The page's own modules.
MODULES = ("pagina", "pantalla", "medida", "salida", "entrada", "linea",
           "ejecutar")


class Web(PackageTest):
    """The web page's site, served as it is unpacked."""

    kind = "web"
    def test_holds_the_site_sorted_at_one_time(self):
        names = [i.filename for i in self.infos]
        self.assertEqual(names, sorted(names))
        for name in (["index.html", "LICENSE", "xterm/LICENSE",
                      "wasi/LICENSE-MIT", "wasi/LICENSE-APACHE",
                      "manifiesto.json", "trabajador.js", "estilo.css",
                      "fuera_de_linea.js"] +
                     ["%s.js" % m for m in MODULES] +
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
            for program in PROGRAMS:
                prueba = programas.prueba(program)
                steps, last = prueba.keys(), prueba.screen()[-LAST_ROWS:]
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
