"""The web page as a person uses it, beyond what a Linux terminal shows:
the line the program gets, the key wait, the exit status, standard
error told apart, each program's link, the text decoded, the keyboard's
focus and the screen reader's text, a plain static server.

    test_page.py --site FOLDER [-k NAME]
"""

import sys
import time
import urllib.request

import page_driver

ADDER_TITLE = ["PROGRAMA QUE SUMA DOS NUMEROS", "Introduzca un número:"]
EARLY_END = "ERROR, LA ENTRADA TERMINO ANTES DE TIEMPO"
GRADES = "5 5 5 5 5 5 5 5 5 5 5 5 5 5\r"
CLOSING = "Precione ENTER para terminar"

# The foreground colour of each cell of a row: "default" or a palette
# number.
COLOURS = """
const line = terminal.buffer.active.getLine(arguments[0]), colours = [];
for (let x = 0; x < line.length; x++) {
    const c = line.getCell(x);
    if (c.getChars() !== "" && c.getChars() !== " ")
        colours.push(c.isFgDefault() ? "default" : c.getFgColor());
}
return colours;
"""


def trimmed(rows):
    """The rows up to the last one with text."""
    while rows and not rows[-1]:
        rows = rows[:-1]
    return rows


class PageTest(page_driver.InTheBrowser):
    def open(self, program):
        return page_driver.Page(self.browser, self.server.url, program)

    def script(self, code, *arguments):
        return self.browser.driver.execute_script(code, *arguments)

    def test_edited_line_is_what_the_program_gets(self):
        page = self.open("adder")
        self.assertEqual(page.step("19\x7f2\r"), "linea")
        self.assertEqual(page.step("abc 77\x15\x7f30\r"), "fin")
        self.assertEqual(trimmed(page.screen()), ADDER_TITLE + [
            "12", "Introduzca otro número:", "30", "la suma es: 42"])

    def test_arrow_keys_are_not_part_of_the_line(self):
        page = self.open("evenodd")
        page.type("4")
        page.type("\ue012\ue014")   # the left and right arrows
        self.assertEqual(page.step("\r"), "fin")
        self.assertEqual(trimmed(page.screen())[-2:], ["4", "Es par."])

    def test_paste_of_many_lines_answers_each_question(self):
        page = self.open("adder")
        self.assertEqual(page.step("abc\r1\r2\r", paste=True), "fin")
        self.assertEqual(trimmed(page.screen()), ADDER_TITLE + [
            "abc", "1", "2", "ERROR, DEBE INTRODUCIR UN NUMERO ENTERO",
            "Introduzca otro número:", "la suma es: 3"])

    def test_thousand_refused_grades_pasted_at_once(self):
        page = self.open("gradestats")
        self.assertEqual(page.step("11\r" * 1000 + GRADES, paste=True),
                         "tecla")
        rows = page.buffer()
        self.assertEqual(sum(r.count("ERROR, LA NOTA DEBE SER ENTRE 0.00 y 10.00")
                             for r in rows), 1000)
        self.assertEqual(trimmed(rows)[-1], CLOSING)

    def test_ctrl_d_on_an_empty_line_ends_the_input(self):
        page = self.open("evenodd")
        self.assertEqual(page.step("\x04"), "fin")
        self.assertEqual(trimmed(page.screen())[-1], EARLY_END)
        self.assertIn("estado 1", page.status())

    def test_standard_error_is_red_and_standard_output_is_not(self):
        page = self.open("evenodd")
        page.step("\x04")
        rows = page.screen()
        base = self.script("return terminal.buffer.active.baseY")
        error = base + rows.index(EARLY_END)
        self.assertEqual(set(self.script(COLOURS, error)), {1})
        self.assertEqual(set(self.script(COLOURS, error - 1)), {"default"})

    def test_ctrl_c_ends_the_program(self):
        page = self.open("adder")
        self.assertEqual(page.step("12\x03"), "fin")
        self.assertEqual(trimmed(page.screen())[-1], "12^C")
        self.assertIn("Ctrl+C", page.status())
        self.assertIn("estado 130", page.status())

    def test_exit_status_and_start_again(self):
        page = self.open("adder")
        page.step("1\r")
        page.step("2\r")
        self.assertEqual(page.status(), "adder terminó con el estado 0 "
                         "(sin errores).")
        self.assertTrue(self.script(
            "return !document.getElementById('otra-vez').hidden"))
        self.assertEqual(page.step("\r"), "linea")
        self.assertEqual(trimmed(page.screen()), ADDER_TITLE)
        self.assertEqual(page.step("3\r"), "linea")
        self.assertEqual(page.step("4\r"), "fin")
        self.browser.driver.find_element("id", "otra-vez").click()
        page.settle(0)
        self.assertEqual(trimmed(page.screen()), ADDER_TITLE)
        self.assertEqual(page.step("7\r"), "linea")

    def test_key_wait_drops_typed_ahead_keys_and_takes_one_unechoed(self):
        page = self.open("gradestats")
        self.assertEqual(page.step(GRADES + "x\rmas", paste=True), "tecla")
        before = page.screen()
        self.assertEqual(trimmed(before)[-1], CLOSING)
        self.assertTrue(any(r.startswith("mas") for r in before))
        page.type("z")
        self.assertEqual(page.settle(page.state()[1]), "fin")
        self.assertEqual(page.screen(), before)
        self.assertIn("estado 0", page.status())

    def test_each_link_starts_its_program(self):
        firsts = {"adder": "PROGRAMA QUE SUMA DOS NUMEROS",
                  "evenodd": "Introduzca un número:",
                  "gradestats": "PROGRAMA QUE CALCULA LAS NOTAS DE 14 "
                                "ESTUDIANTES"}
        self.open("adder")
        for program, first in firsts.items():
            with self.subTest(program=program):
                link = self.browser.driver.find_element(
                    "css selector", "nav a[href='?programa=%s']" % program)
                link.click()
                page = page_driver.Page(self.browser)
                self.assertTrue(self.browser.driver.current_url.endswith(
                    "?programa=" + program))
                self.assertEqual(trimmed(page.screen())[0].strip(), first)
                self.assertEqual(self.script(
                    "return document.querySelector('[aria-current=page]')"
                    ".textContent"), program)

    def test_text_is_decoded_as_windows_1252(self):
        page = self.open("evenodd")
        self.assertEqual(trimmed(page.screen()), ["Introduzca un número:"])

    def test_focus_and_screen_reader_text_on_load(self):
        self.open("adder")
        self.assertEqual(self.script(
            "return document.activeElement.className"),
            "xterm-helper-textarea")
        # The terminal fills the tree a moment after it draws.
        deadline = time.monotonic() + page_driver.TIMEOUT
        tree = ""
        while "Introduzca un número:" not in tree and \
                time.monotonic() < deadline:
            time.sleep(0.1)
            tree = self.script("return document.querySelector("
                               "'.xterm-accessibility-tree').textContent")
        self.assertIn("Introduzca un número:", tree)

    def test_unknown_program_is_reported(self):
        page = self.open("ls")
        self.assertEqual(page.state()[0], "error")
        self.assertIn("«ls»", page.status())

    def test_plain_static_server_without_isolation(self):
        with urllib.request.urlopen(self.server.url) as response:
            headers = {k.lower() for k in response.headers.keys()}
        for header in ("cross-origin-opener-policy",
                       "cross-origin-embedder-policy"):
            self.assertNotIn(header, headers)
        page = self.open("evenodd")
        self.assertFalse(self.script("return window.crossOriginIsolated"))
        self.assertEqual(page.step("3\r"), "fin")
        # Nothing fetched from elsewhere.
        names = self.script("return performance.getEntriesByType('resource')"
                            ".map(e => e.name)")
        self.assertTrue(names)
        for name in names:
            self.assertTrue(name.startswith(self.server.url), name)


def main():
    page_driver.InTheBrowser.site, _, rest = page_driver.arguments(sys.argv)
    page_driver.main(rest, page_driver.missing_browser())


if __name__ == "__main__":
    main()
