"""The web page as a person uses it, beyond what a Linux terminal shows:
the line the program gets, the key wait, the exit status, standard
error told apart, each program's link, the text decoded, the keyboard's
focus and the screen reader's text, a plain static server, the site's
strict policy; and a person's whole session: the browser's own keys,
Back and Forward, answers typed ahead, the way back to the terminal,
starting again, focus rings to be seen.

    test_page.py --site FOLDER [-k NAME]
"""

import os
import sys
import tempfile
import time
import urllib.request

import page_driver
import programas  # noqa: E402, on the path page_driver gives

ADDER_TITLE = ["PROGRAMA QUE SUMA DOS NUMEROS", "Introduzca un número:"]
EARLY_END = "ERROR, LA ENTRADA TERMINO ANTES DE TIEMPO"
GRADES = "5 5 5 5 5 5 5 5 5 5 5 5 5 5\r"
CLOSING = "Precione ENTER para terminar"
CUT = ("[Lo que faltaba por mostrar de la ejecución anterior se ha "
       "descartado.]")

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

# The layout shift since the page loaded, summed.
LAYOUT_SHIFT = """
const done = arguments[arguments.length - 1];
let sum = 0;
new PerformanceObserver((list) => {
    for (const e of list.getEntries())
        sum += e.value;
}).observe({type: "layout-shift", buffered: true});
setTimeout(() => done(sum), 300);
"""

# What a screen reader is handed: every text put in a live region
# (aria-live, role=log, role=status) but the page's status line, from
# the very start of the document.
ANNOUNCEMENTS = """
window.anunciado = [];
new MutationObserver((records) => {
    for (const r of records) {
        const node = r.target.nodeType === Node.ELEMENT_NODE ? r.target
            : r.target.parentElement;
        const region = node?.closest("[aria-live], [role=log], [role=status]");
        if (region === null || region === undefined || region.id === "estado")
            continue;
        if (r.type === "characterData")
            anunciado.push(r.target.data);
        for (const n of r.addedNodes)
            anunciado.push(n.textContent);
    }
}).observe(document, {subtree: true, childList: true, characterData: true});
"""

# A program slow to answer, as on a busy machine: what its worker says
# reaches the page 300 ms late, so that keys typed after an answer come
# while the program still works on it.
SLOW_PROGRAM = """
window.Worker = class extends Worker {
    set onmessage(f) {
        super.onmessage = (e) => setTimeout(() => f(e), 300);
    }
};
"""

# The buffer's lines, rows that the terminal wrapped joined again.
LINES = """
const b = terminal.buffer.active, lines = [];
for (let i = 0; i < b.length; i++) {
    const row = b.getLine(i);
    const text = row.translateToString(true);
    if (row.isWrapped && lines.length > 0)
        lines[lines.length - 1] += text;
    else
        lines.push(text);
}
return lines.map((l) => l.trimEnd());
"""

# A key pressed at the terminal's text area; whether the page left it
# to the browser.
SHORTCUT = """
const [key, modifier] = arguments;
return pagina.teclado().dispatchEvent(new KeyboardEvent("keydown", {
    key: key, code: "Key" + key.toUpperCase(), ctrlKey: modifier === "ctrl",
    metaKey: modifier === "meta", bubbles: true, cancelable: true}));
"""

# A key pressed at the terminal's text area with the modifiers named
# ("alt", "ctrl", "meta", "shift"); whether the page left it to the
# browser.
KEYDOWN = """
const [key, modifiers] = arguments;
return pagina.teclado().dispatchEvent(new KeyboardEvent("keydown", {
    key: key, altKey: modifiers.includes("alt"),
    ctrlKey: modifiers.includes("ctrl"), metaKey: modifiers.includes("meta"),
    shiftKey: modifiers.includes("shift"), bubbles: true, cancelable: true}));
"""

# The updates the page's region holds now, each as its lines.
REGION = """
return Array.from(document.querySelectorAll("[role=log]"), (r) =>
    Array.from(r.children, (p) => p.textContent));
"""

# The colour of the focus ring around the element in focus (the
# terminal's box for its text area), and of the page behind the ring.
RING = """
const focused = document.activeElement;
const owner = focused.closest("#terminal") ?? focused;
const ring = getComputedStyle(owner);
let behind = "rgba(0, 0, 0, 0)";
for (let e = owner.parentElement; e !== null; e = e.parentElement) {
    behind = getComputedStyle(e).backgroundColor;
    if (!/^rgba\(.*, 0\)$/.test(behind) && behind !== "transparent")
        break;
}
return [owner.id || owner.tagName, ring.outlineStyle, ring.outlineColor,
        parseFloat(ring.outlineWidth), behind];
"""

# A paste of the text, as the browser dispatches one.
SYNTHETIC_PASTE = """
const data = new DataTransfer();
data.setData("text/plain", arguments[0]);
pagina.teclado().dispatchEvent(new ClipboardEvent("paste",
    {clipboardData: data, bubbles: true, cancelable: true}));
"""

# Where an element is, in CSS pixels of the visual viewport.
BOX = """
const r = arguments[0].getBoundingClientRect();
return [r.left, r.top, r.right, r.bottom];
"""


# The page shows its copy of the program's output: its terminal is not
# made yet (page_driver.held_terminal keeps it from being made).
NOT_MADE = """
return document.querySelector("#terminal .xterm") === null &&
    document.querySelector("#terminal .copia") !== null;
"""


# The copy's text colour and its cursor's.
COPY_COLOURS = """
const copy = document.querySelector("#terminal .copia");
return [getComputedStyle(copy).color,
        getComputedStyle(copy.querySelector(".cursor")).backgroundColor];
"""


# The colour of the letters "naranja" as the terminal draws them.
ORANGE = """
const span = Array.from(document.querySelectorAll("#terminal .xterm-rows span"))
    .find((s) => s.textContent === "naranja");
return span && getComputedStyle(span).color;
"""


def trimmed(rows):
    """The rows up to the last one with text."""
    while rows and not rows[-1]:
        rows = rows[:-1]
    return rows


class InThePage(page_driver.InTheBrowser):
    def open(self, program, made=True):
        """The program's page, its terminal made, as a person finds it
        once the first question is read; with made=False as it comes,
        the terminal perhaps not made yet."""
        page = page_driver.Page(self.browser, self.server.url, program)
        if made:
            self.terminal("")
        return page

    def script(self, code, *arguments):
        return self.browser.driver.execute_script(code, *arguments)

    def terminal(self, code, *arguments):
        """What code, a function's body, returns with the page's
        terminal as terminal, made if it was not yet."""
        return page_driver.in_terminal(self.browser.driver, code,
                                       *arguments)

    def held(self):
        return page_driver.held_terminal(self.server, self.browser.driver)

    def first_thing_typed(self, ways):
        # Each way, on a page whose terminal is not made yet: the answer
        # reaches the program, and the terminal, once made, shows the
        # whole dialogue.
        dialogue = ["Introduzca un número:", "7", "Es impar."]
        for name, give in ways.items():
            with self.subTest(name):
                with self.held():
                    page = self.open("evenodd", made=False)
                    self.assertTrue(self.script(NOT_MADE))
                    self.assertEqual(give(page), "fin")
                    self.assertTrue(self.script(NOT_MADE))
                    # The copy echoed the keys as the terminal does.
                    copy = self.script(
                        "return document.querySelector('#terminal .copia')"
                        ".textContent")
                    self.assertEqual(trimmed([line.rstrip() for line in
                                              copy.split("\n")]), dialogue)
                self.assertEqual(trimmed(page.screen()), dialogue)


class PageTest(InThePage):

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
        base = self.terminal("return terminal.buffer.active.baseY")
        error = base + rows.index(EARLY_END)
        self.assertEqual(set(self.terminal(COLOURS, error)), {1})
        self.assertEqual(set(self.terminal(COLOURS, error - 1)), {"default"})

    def test_ctrl_c_ends_the_program(self):
        page = self.open("adder")
        self.assertEqual(page.step("12\x03"), "fin")
        self.assertEqual(trimmed(page.screen())[-1], "12^C")
        self.assertIn("Ctrl+C", page.status())
        self.assertIn("estado 130", page.status())

    def restart(self, page):
        """A click on the restart; the state the new run comes to."""
        waits = page.state()[1]
        self.browser.driver.find_element("id", "otra-vez").click()
        return page.settle(waits)

    def after_last_run(self, rows, program):
        """The rows the last run wrote, below the line with its name."""
        separator = "── %s ──" % program
        self.assertIn(separator, rows)
        last = len(rows) - 1 - rows[::-1].index(separator)
        return trimmed(rows[last + 1:])

    def test_exit_status_and_start_again_below(self):
        page = self.open("adder")
        page.step("1\r")
        page.step("2\r")
        self.assertEqual(page.status(), "adder terminó con el estado 0 "
                         "(sin errores).")
        self.assertTrue(self.script("return getComputedStyle("
                                    "document.getElementById('otra-vez'))"
                                    ".visibility === 'visible'"))
        before = page.buffer()
        # After the end, keys do nothing.
        page.type("\r7\r")
        time.sleep(0.3)
        self.assertEqual(page.state()[0], "fin")
        self.assertEqual(page.buffer(), before)
        self.assertEqual(self.restart(page), "linea")
        rows = page.buffer()
        self.assertEqual(trimmed(rows[:len(trimmed(before))]), trimmed(before))
        self.assertEqual(self.after_last_run(rows, "adder"), ADDER_TITLE)
        self.assertEqual(page.step("3\r"), "linea")
        self.assertEqual(page.step("4\r"), "fin")
        self.assertEqual(self.after_last_run(page.buffer(), "adder"),
                         ADDER_TITLE + ["3", "Introduzca otro número:", "4",
                                        "la suma es: 7"])

    def test_one_blank_row_before_the_next_run(self):
        # An end mid-line on standard output, and one after a line on
        # standard error, whose colour comes after its line break.
        for program, steps in (("adder", ["1\r", "2\r"]),
                               ("evenodd", ["\x04"])):
            with self.subTest(program=program):
                page = self.open(program)
                for keys in steps:
                    page.step(keys)
                self.restart(page)
                rows = page.buffer()
                separator = rows.index("── %s ──" % program)
                self.assertEqual(rows[separator - 1], "")
                self.assertNotEqual(rows[separator - 2].strip(), "")

    def test_report_outlives_enter_twice_and_a_restart(self):
        page = self.open("gradestats")
        page.step("11\r" * 30 + GRADES, paste=True)
        self.assertEqual(page.step("\r"), "fin")
        report = trimmed(page.buffer())
        self.assertIn("RESULTADOS DE LAS NOTAS DE LOS 14 ESTUDIANTES",
                      "\n".join(report))
        page.type("\r\r")
        time.sleep(0.3)
        self.assertEqual(self.restart(page), "linea")
        rows = page.buffer()
        # The whole report, scrolled-off rows and all, then the new run.
        self.assertEqual(rows[:len(report)], report)
        self.assertEqual(self.after_last_run(rows, "gradestats")[-1],
                         "INGRESE NOTA DE ESTUDIANTE  1  >>>")
        self.assertGreater(self.terminal("return terminal.buffer.active.baseY"),
                           0)

    def test_restart_at_once_after_a_long_output_mixes_nothing(self):
        page = self.open("adder")
        block = ("x" * 40 + "\n") * 5000 + "1\n2\n"
        self.assertGreater(len(block), 200000)
        # The click comes while the old run is still being written.
        page.paste(block)
        waits = page.state()[1]
        self.script("document.getElementById('otra-vez').click();")
        self.assertEqual(page.settle(waits), "linea")
        # Nor does anything the old run left to do.
        self.assertEqual(self.script(
            "return getComputedStyle(document.getElementById('otra-vez'))"
            ".visibility"), "hidden")
        rows = page.buffer()
        self.assertEqual(self.after_last_run(rows, "adder"), ADDER_TITLE)
        separator = rows.index("── adder ──")
        # The old run cut short, with a note where its output was.
        self.assertIn(trimmed(rows[:separator])[-1],
                      (CUT, "Introduzca un número:",
                       "ERROR, DEBE INTRODUCIR UN NUMERO ENTERO"))
        self.assertNotIn("la suma es: 3", rows)

    def test_double_click_on_restart_leaves_the_keyboard_in_the_terminal(self):
        page = self.open("evenodd")
        page.step("3\r")
        waits = page.state()[1]
        button = self.browser.driver.find_element("id", "otra-vez")
        page_driver.ActionChains(self.browser.driver).double_click(
            button).perform()
        page.settle(waits)
        self.assertEqual(self.script("return document.activeElement"),
                         self.script("return pagina.teclado()"))
        self.assertFalse(self.script("return document.querySelector("
                                     "'details').open"))
        self.assertEqual(page.step("8\r"), "fin")
        self.assertEqual(self.after_last_run(page.buffer(), "evenodd"),
                         ["Introduzca un número:", "8", "Es par."])

    def test_tab_leaves_the_terminal_and_shift_tab_comes_back(self):
        page = self.open("adder")
        textarea = self.script("return pagina.teclado()")
        self.assertNotEqual(self.script(
            "return getComputedStyle(document.getElementById('terminal'))"
            ".outlineStyle"), "none")
        page.type("5")
        page_driver.ActionChains(self.browser.driver).send_keys(
            page_driver.Keys.TAB).perform()
        control = self.script("return document.activeElement")
        self.assertNotEqual(control, textarea)
        self.assertIn(control.tag_name, ("button", "summary"))
        self.assertEqual(self.script(
            "return getComputedStyle(document.getElementById('terminal'))"
            ".outlineStyle"), "none")
        page_driver.ActionChains(self.browser.driver).key_down(
            page_driver.Keys.SHIFT).send_keys(page_driver.Keys.TAB).key_up(
            page_driver.Keys.SHIFT).perform()
        self.assertEqual(self.script("return document.activeElement"),
                         textarea)
        # The Tabs were not part of the line.
        self.assertEqual(page.step("\r"), "linea")
        self.assertEqual(trimmed(page.screen())[-2:],
                         ["5", "Introduzca otro número:"])

    def test_restart_from_the_keyboard_returns_to_the_terminal(self):
        page = self.open("evenodd")
        page.step("3\r")
        page_driver.ActionChains(self.browser.driver).send_keys(
            page_driver.Keys.TAB).perform()
        self.assertEqual(self.script("return document.activeElement.id"),
                         "otra-vez")
        waits = page.state()[1]
        page_driver.ActionChains(self.browser.driver).send_keys(
            page_driver.Keys.ENTER).perform()
        self.assertEqual(page.settle(waits), "linea")
        self.assertEqual(self.script("return document.activeElement"),
                         self.script("return pagina.teclado()"))
        self.assertEqual(page.step("6\r"), "fin")

    def test_ctrl_shift_c_copies_and_does_not_stop_the_program(self):
        driver = self.browser.driver
        driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.server.url.rstrip("/"),
            "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        page = self.open("adder")
        # Selected once it is written, as a person sees it.
        self.terminal("return new Promise((done) => terminal.write(\"\","
                      " () => done(terminal.select(0, 0, 8))))")
        page_driver.ActionChains(driver).key_down(page_driver.Keys.CONTROL)\
            .key_down(page_driver.Keys.SHIFT).send_keys("c")\
            .key_up(page_driver.Keys.SHIFT).key_up(page_driver.Keys.CONTROL)\
            .perform()
        self.assertEqual(driver.execute_async_script(
            "navigator.clipboard.readText().then(arguments[0])"), "PROGRAMA")
        self.assertEqual(page.state()[0], "linea")

    def test_text_without_key_events_on_a_desktop(self):
        page = self.open("evenodd")
        page_driver.insert(self.browser.driver, "7")
        self.assertEqual(page.step("\r"), "fin")
        self.assertEqual(trimmed(page.screen())[-2:], ["7", "Es impar."])

    def test_enter_that_comes_as_text(self):
        # Some phone keyboards put the line break in the text area
        # rather than press Enter.
        page = self.open("adder")
        waits = page.state()[1]
        page_driver.insert(self.browser.driver, "8\n")
        self.assertEqual(page.settle(waits), "linea")
        self.assertEqual(trimmed(page.screen())[-2:],
                         ["8", "Introduzca otro número:"])

    def test_accent_composed_then_erased_is_not_sent(self):
        page = self.open("evenodd")
        page_driver.by_composition(self.browser.driver, "4e\u0301")
        page_driver.press(self.browser.driver, "Backspace", 8)
        page_driver.press(self.browser.driver, "Backspace", 8)
        self.assertEqual(page.step("\r"), "fin")
        self.assertEqual(trimmed(page.screen())[-2:], ["4", "Es par."])

    def test_keyboard_cannot_change_what_was_typed(self):
        self.open("adder")
        self.assertEqual(self.script(
            "const t = pagina.teclado(); return [t.getAttribute('autocorrect'),"
            " t.getAttribute('autocapitalize'), t.getAttribute('autocomplete'),"
            " t.spellcheck]"),
            ["off", "off", "off", False])

    def test_no_layout_shift_as_the_terminal_appears(self):
        self.open("gradestats")
        # The terminal takes the copy's place.
        self.terminal("")
        shift = self.browser.driver.execute_async_script(LAYOUT_SHIFT)
        self.assertLess(shift, 0.005)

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
        firsts = {p: programas.prueba(p).screen()[0].strip()
                  for p in programas.NAMES}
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

    def test_the_first_thing_typed_makes_the_terminal(self):
        self.first_thing_typed({
            "keys": lambda page: page.step("8\x7f7\r"),
            "paste": lambda page: page.step("7\r", paste=True),
        })

    def test_text_is_decoded_as_windows_1252(self):
        page = self.open("evenodd")
        self.assertEqual(trimmed(page.screen()), ["Introduzca un número:"])

    def test_focus_and_screen_reader_text_on_load(self):
        with self.held():
            self.open("adder", made=False)
            # Before the terminal is made, the keys go to the page's
            # text area, and the copy shows the program's text.
            self.assertTrue(self.script(NOT_MADE))
            self.assertEqual(self.script(
                "return document.activeElement.getAttribute('aria-label')"),
                "Entrada de la terminal")
            self.assertTrue(self.script("return document.getElementById("
                                        "'terminal').contains(document."
                                        "activeElement)"))
            self.assertIn("Introduzca un número:", self.script(
                "return document.querySelector('#terminal .copia')"
                ".textContent"))
            # Only the page's region says it: the copy, as xterm's rows,
            # is not in the tree.
            self.assertEqual(self.script(
                "return document.querySelector('#terminal .copia')"
                ".getAttribute('aria-hidden')"), "true")
            self.assertIn("Introduzca un número:", self.script(
                "return document.querySelector('[role=log]').textContent"))
        # Made, the terminal leaves the focus where it was, and keeps
        # no rows for screen readers: the page's own region says what
        # the program wrote.
        self.terminal("")
        self.assertEqual(self.script(
            "return document.activeElement.getAttribute('aria-label')"),
            "Entrada de la terminal")
        self.assertTrue(self.script(
            "return document.activeElement === pagina.teclado()"))
        self.assertIsNone(self.script(
            "return document.querySelector('.xterm-accessibility-tree')"))
        self.assertIn("Introduzca un número:", self.script(
            "return document.querySelector('[role=log]').textContent"))

    def test_readable_and_nothing_blocked_under_the_sites_policy(self):
        # The server sends the site's strict policy, and the page
        # declares it.  From the first key, which makes the terminal,
        # its text and cursor show as meant; nothing is blocked, nor is
        # a colour of 24 bits, which xterm gives the letter itself.
        self.browser.driver.get_log("browser")
        page = self.open("adder")
        page.type("1")
        seen = page_driver.wait_until("the terminal", self.browser.readable)
        self.assertEqual(page_driver.unreadable(seen), [])
        self.assertEqual(page.step("2\r"), "linea")
        self.terminal("return new Promise((done) => terminal.write("
                      "'\\x1b[38;2;255;160;0mnaranja\\x1b[39m', done))")
        colour = page_driver.wait_until("the orange letters", lambda:
                                        self.script(ORANGE))
        self.assertEqual(colour, "rgb(255, 160, 0)")
        self.assertEqual(self.browser.violations(), [])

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


def spoken(lines, answers, program, end):
    """What a screen reader should hear of the buffer's lines: each run
    said to start, each line the programs wrote, without the answers
    typed (in order) nor the page's own lines between runs, and the
    run's end after its last line."""
    answers = list(answers)
    start = "%s está en marcha." % program
    heard = [start]
    runs = 1
    for line in lines:
        if line.startswith("── "):
            runs += 1
            heard += [end, "Empieza de nuevo (ejecución %d): %s" % (runs,
                                                                   start)]
            continue
        if answers and line.endswith(answers[0]):
            line = line[:-len(answers.pop(0))].rstrip()
        if line:
            heard.append(" ".join(line.split()))
    return heard + [end]


class ScreenReaderTest(InThePage):
    """Every line a program writes is handed to the screen reader once,
    in order, in Spanish, and none of what the person typed; the page's
    status in its place among them; in few updates, each of whole
    lines.  The keys here come at once after each answer, before a
    screen reader could have said it: each update is said again with
    the next, in its place, and the region holds each line once."""

    def announced(self):
        texts = self.script("return window.anunciado")
        self.assertFalse([t for t in texts if "announce" in t], texts)
        return texts, [" ".join(line.split()) for t in texts
                       for line in t.split("\n") if line.strip()]

    def check(self, program, runs, width, slow=False):
        driver = self.browser.driver
        driver.set_window_size(width, 900)
        script = driver.execute_cdp_cmd(
            "Page.addScriptToEvaluateOnNewDocument",
            {"source": ANNOUNCEMENTS + (SLOW_PROGRAM if slow else "")})
        try:
            page = self.open(program)
            answers = []
            for n, steps in enumerate(runs):
                if n > 0:
                    waits = page.state()[1]
                    driver.find_element("id", "otra-vez").click()
                    page.settle(waits)
                for keys in steps:
                    page.step(keys)
                    answers += [a for a in keys.split("\r") if a.strip()]
            self.assertEqual(page.state()[0], "fin")
            lines = self.terminal(LINES)
            texts, _ = self.announced()
            heard = lines_of(self.script(REGION)[0])
            self.assertEqual(heard, spoken(
                lines, answers, program,
                "%s terminó con el estado 0 (sin errores)." % program))
            # One update for each wait, and one for each run's end.
            self.assertLessEqual(len(texts), page.state()[1] + len(runs))
            # Nor is the dialogue kept in the tree twice: xterm keeps no
            # rows for screen readers.
            held = self.script(
                "return Array.from(document.querySelectorAll('[aria-live],"
                " [role=log]'), (e) => e.textContent).join('')")
            self.assertEqual(held.count(lines[0].strip()), len(runs))
            self.assertIsNone(self.script(
                "return document.querySelector('.xterm-accessibility-tree')"))
        finally:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                   script)
            driver.set_window_size(1000, 900)

    def test_every_line_once(self):
        grades = ["%d\r" % (n % 11) for n in range(14)] + ["\r"]
        adder = [["1\r", "2\r"]] * 3 + [["abc\r3\r", "4\r"]]
        for program, runs, width, slow in (
                ("gradestats", [grades], 1280, False),
                ("gradestats", [grades], 390, False),
                ("adder", adder, 1280, False),
                # The 3 typed while the refusal is on its way, and the 4
                # typed ahead of the second.
                ("adder", [["1\r", "2\r"], ["abc\r3", "\r", "x\r4\r"]],
                 1280, True)):
            with self.subTest(program=program, width=width, slow=slow):
                self.check(program, runs, width, slow)


class EdgesTest(InThePage):
    """The page where a person meets its edges: a huge paste, Back,
    keys typed while it loads, the browser's own shortcuts, high
    contrast."""

    def test_megabyte_paste(self):
        # Into gradestats, the report comes once 14 grades are read and
        # the rest is dropped at its key wait; into adder, a flood of
        # refusals that a new run cuts short at once.
        page = self.open("gradestats")
        waits = page.state()[1]
        self.terminal(SYNTHETIC_PASTE, "5\n" * 500000)
        self.assertEqual(page.settle(waits), "tecla")
        rows = trimmed(page.screen())
        self.assertEqual(rows[-1], CLOSING)
        self.assertIn("RESULTADOS DE LAS NOTAS DE LOS 14 ESTUDIANTES",
                      "\n".join(page.buffer()))
        self.assertEqual(self.script("return pagina.teclado().value"), "")

        page = self.open("adder")
        self.terminal(SYNTHETIC_PASTE, "abc\n" * 250000)
        time.sleep(1)
        self.assertEqual(page.state()[0], "linea")
        waits = page.state()[1]
        self.script("document.getElementById('otra-vez').click();")
        self.assertEqual(page.settle(waits), "linea")
        rows = page.buffer()
        separator = len(rows) - 1 - rows[::-1].index("── adder ──")
        self.assertEqual(trimmed(rows[separator + 1:]), ADDER_TITLE)
        self.assertEqual(page.step("5\r"), "linea")
        self.assertEqual(page.step("6\r"), "fin")
        self.assertEqual(trimmed(page.screen())[-1], "la suma es: 11")

    def test_long_line_pasted_then_typed_after(self):
        # The text area holds only the line's end, so that a key after a
        # pasted megabyte costs what any key does; the line is whole.
        # (Its end not at a row's edge, which a terminal's Backspace
        # does not go back over.)
        page = self.open("evenodd")
        self.terminal(SYNTHETIC_PASTE, "1" * 99990)
        ones = ("return Array.from({length: terminal.buffer.active.length},"
                " (_, i) => terminal.buffer.active.getLine(i)"
                ".translateToString(true)).join('').split('1').length - 1")
        deadline = time.monotonic() + page_driver.TIMEOUT
        while self.terminal(ones) < 99990:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        self.assertLessEqual(
            len(self.script("return pagina.teclado().value")), 256)
        page.type("2\x7f\x7f3")
        # The keys are sent, not yet echoed.
        last = page_driver.wait_until(
            "the 3's echo", lambda: self.terminal(LINES)[-1].endswith("3") and
            self.terminal(LINES)[-1])
        self.assertEqual(last, "1" * 99989 + "3")
        # Too long a number: refused, and asked again.
        self.assertEqual(page.step("\r"), "linea")
        self.assertEqual(self.script("return pagina.teclado().value"), "")

    def test_back_after_a_link_returns_to_the_terminal(self):
        driver = self.browser.driver
        page = self.open("adder")
        self.script("window.seguido = 1")
        page.step("5\r")
        driver.find_element("css selector",
                            "nav a[href='?programa=evenodd']").click()
        page_driver.Page(self.browser)
        driver.back()
        if self.script("return window.seguido") != 1:
            self.skipTest("this browser did not keep the page for Back")
        self.assertEqual(self.script("return document.activeElement"),
                         self.script("return pagina.teclado()"))
        self.assertEqual(page.step("6\r"), "fin")
        self.assertEqual(trimmed(page.screen())[-1], "la suma es: 11")

    def test_keys_typed_while_the_program_loads_are_kept(self):
        # A first visit, with no service worker yet, on a slow network.
        browser = page_driver.Browser()
        try:
            driver = browser.driver
            driver.execute_cdp_cmd("Network.enable", {})
            driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
                "offline": False, "latency": 1000, "downloadThroughput": -1,
                "uploadThroughput": -1})
            driver.get(self.server.url + "?programa=evenodd")
            self.assertEqual(driver.execute_script(
                "return document.body.dataset.estado"), "cargando")
            page_driver.ActionChains(driver).send_keys("7").send_keys(
                page_driver.Keys.ENTER).perform()
            page = page_driver.Page(browser)
            self.assertEqual(page.state()[0], "fin")
            self.assertEqual(trimmed(page.screen()), [
                "7", "Introduzca un número:", "Es impar."])
        finally:
            browser.close()

    def test_browser_shortcuts_are_left_to_the_browser(self):
        page = self.open("gradestats")
        for state, keys in (("linea", ""), ("tecla", GRADES)):
            if keys:
                self.assertEqual(page.step(keys), state)
            for key in "flpsr":
                for modifier in ("ctrl", "meta"):
                    with self.subTest(state=state, key=key, modifier=modifier):
                        self.assertTrue(self.terminal(SHORTCUT, key, modifier))
        # None of them answered the key wait.
        self.assertEqual(page.state()[0], "tecla")

    def test_forced_colours(self):
        driver = self.browser.driver
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "forced-colors", "value": "active"}]})
        try:
            for width in (1280, 390):
                with self.subTest(width=width):
                    driver.set_window_size(width, 900)
                    with self.held():
                        page = self.open("adder", made=False)
                        # Before the terminal is made, its copy keeps
                        # the terminal's colours and its cursor.
                        self.assertEqual(self.script(COPY_COLOURS), [
                            "rgb(255, 255, 255)", "rgb(255, 255, 255)"])
                    page.step("12\r")
                    self.terminal("")
                    # No rows for screen readers show over the drawn
                    # ones, and the cursor is drawn.
                    self.assertIsNone(self.script(
                        "return document.querySelector("
                        "'.xterm-accessibility-tree')"))
                    cursor = self.script(
                        "const c = document.querySelector('.xterm-cursor');"
                        "return c && getComputedStyle(c).backgroundColor")
                    self.assertNotIn(cursor, (None, "rgba(0, 0, 0, 0)"))
                    driver.save_screenshot(os.path.join(
                        tempfile.gettempdir(), "forced-colours-%d.png" % width))
        finally:
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                   {"features": []})
            driver.set_window_size(1000, 900)


def lines_of(texts):
    """The lines of the texts, their spaces one."""
    return [" ".join(line.split()) for t in texts for line in t.split("\n")
            if line.strip()]


class SessionTest(InThePage):
    """A person's whole session, beyond one dialogue: the browser's own
    keys, Back and Forward, answers typed ahead, the way back to the
    terminal, starting again with one key, a focus ring to be seen."""

    def description(self):
        """The terminal's text area's description, as Chromium gives it
        to a screen reader."""
        send = self.browser.driver.execute_cdp_cmd
        root = send("DOM.getDocument", {"depth": 0})["root"]["nodeId"]
        node = send("DOM.querySelector", {"nodeId": root,
                                          "selector": "#terminal .teclado"})
        tree = send("Accessibility.getPartialAXTree",
                    {"nodeId": node["nodeId"], "fetchRelatives": False})
        for n in tree["nodes"]:
            if not n.get("ignored") and "description" in n:
                return " ".join(n["description"]["value"].split())
        return ""

    def tab(self, back=False):
        chain = page_driver.ActionChains(self.browser.driver)
        if back:
            chain.key_down(page_driver.Keys.SHIFT)
        chain.send_keys(page_driver.Keys.TAB)
        if back:
            chain.key_up(page_driver.Keys.SHIFT)
        chain.perform()

    def in_the_terminal(self):
        return self.script("return document.activeElement === pagina.teclado()")

    def test_the_browsers_keys_stay_the_browsers(self):
        browsers = [("ArrowLeft", "alt"), ("ArrowRight", "alt"),
                    ("Home", "alt"), ("d", "alt"), ("ArrowLeft", "meta"),
                    ("a", "meta"), ("F5", ""), ("F6", ""), ("F11", ""),
                    ("F5", "ctrl"), ("PageUp", "ctrl"), ("PageDown", "ctrl"),
                    ("+", "ctrl"), ("0", "ctrl"), ("Tab", ""),
                    ("Tab", "shift"), ("Tab", "ctrl")]
        page = self.open("gradestats")
        # The terminal's own, while it waits for a line.
        for key, modifiers in (("ArrowLeft", ""), ("Home", ""),
                               ("ArrowUp", "ctrl"), ("u", "ctrl"),
                               ("PageUp", "")):
            with self.subTest(state="linea", key=key, modifiers=modifiers):
                self.assertFalse(self.script(KEYDOWN, key, modifiers))
        for state, keys in (("linea", ""), ("tecla", GRADES)):
            if keys:
                self.assertEqual(page.step(keys, paste=True), state)
            for key, modifiers in browsers:
                with self.subTest(state=state, key=key, modifiers=modifiers):
                    self.assertTrue(self.script(KEYDOWN, key, modifiers))
            # None of them went to the program.
            time.sleep(0.2)
            self.assertEqual(page.state()[0], state)
            self.assertEqual(trimmed(page.screen())[-1], CLOSING if keys else
                             "INGRESE NOTA DE ESTUDIANTE  1  >>>")

    def mark_region(self):
        self.script("window.seguido = location.href;"
                    "document.querySelector('[role=log]').dataset.vieja = 1")

    def restored(self):
        """Whether the browser showed the page again from its
        back/forward cache; if so, that the page has a fresh region,
        empty, and the keyboard in the terminal."""
        if self.script("return window.seguido") != self.script(
                "return location.href"):
            return False
        self.assertEqual(self.script(REGION), [[]])
        self.assertFalse(self.script(
            "return 'vieja' in document.querySelector('[role=log]').dataset"))
        page_driver.wait_until("the keyboard in the terminal",
                               self.in_the_terminal)
        return True

    def test_back_and_forward_from_the_cache(self):
        driver = self.browser.driver
        page = self.open("adder")
        page.step("5\r")
        self.mark_region()
        driver.find_element("css selector",
                            "nav a[href='?programa=evenodd']").click()
        other = page_driver.Page(self.browser)
        self.terminal("")
        self.mark_region()
        driver.back()
        if not self.restored():
            self.skipTest("this browser did not keep the page for Back")
        self.assertEqual(self.description(), "Introduzca otro número:")
        self.assertEqual(page.step("6\r"), "fin")
        self.assertEqual(trimmed(page.buffer()), ADDER_TITLE + [
            "5", "Introduzca otro número:", "6", "la suma es: 11"])
        # With what was said as the page was left, which keys typed at
        # once cut short here, each line once.
        heard = lines_of(self.script(REGION)[0])
        self.assertEqual(heard[-2:], [
            "la suma es: 11", "adder terminó con el estado 0 (sin errores)."])
        self.assertEqual(len(set(heard)), len(heard), heard)
        driver.forward()
        if not self.restored():
            self.skipTest("this browser did not keep the page for Forward")
        self.assertEqual(self.description(), "Introduzca un número:")
        self.assertEqual(other.step("7\r"), "fin")
        heard = lines_of(self.script(REGION)[0])
        self.assertEqual(heard[-2:], [
            "Es impar.", "evenodd terminó con el estado 0 (sin errores)."])
        self.assertEqual(len(set(heard)), len(heard), heard)

    def test_answers_typed_ahead_are_said_once_the_keys_stop(self):
        # Typed while the first question is said, at once: the refusal,
        # and each question, come in one update with all that was not
        # heard.
        page = self.open("gradestats", made=False)
        first = lines_of(self.script(REGION)[0])
        page.type("11\r9\r8\r")
        updates = page_driver.wait_until("the third question", lambda: (
            lambda r: r and r[0] and r[0][-1].endswith("3  >>>") and r)(
                self.script(REGION)))
        # (Whether the second and third questions share a row depends
        # on when the echo of the answers typed ahead came between
        # them: the words, in order, are what is said.)
        self.assertEqual(len(updates[0]), 1, updates)
        self.assertEqual(" ".join(lines_of(updates[0])), " ".join(first + [
            "ERROR, LA NOTA DEBE SER ENTRE 0.00 y 10.00",
            "INGRESE NOTA DE ESTUDIANTE 2 >>> INGRESE NOTA DE ESTUDIANTE 3 >>>"]))
        # A key with no answer cuts what is said: it is said again once
        # the keys stop, in place of the update it repeats.
        self.script("document.querySelector('[role=log] p').dataset.dicho = 1")
        page.type("7")
        page_driver.wait_until("the update said again", lambda: self.script(
            "return document.querySelector('[role=log] p:not([data-dicho])')"))
        self.assertEqual(self.script(REGION), updates)

    def test_the_text_area_says_where_the_program_is(self):
        page = self.open("adder")
        for keys, where in (
                ("", "Introduzca un número:"),
                ("12\r", "Introduzca otro número:"),
                ("30\r", "la suma es: 42 adder terminó con el estado 0 "
                 "(sin errores). F2: empezar de nuevo.")):
            with self.subTest(where=where):
                if keys:
                    page.step(keys)
                self.tab()
                self.assertFalse(self.in_the_terminal())
                self.assertEqual(self.description(), where)
                self.tab(back=True)
                self.assertTrue(self.in_the_terminal())
                self.assertEqual(self.description(), where)
        page = self.open("gradestats")
        self.assertEqual(page.step(GRADES, paste=True), "tecla")
        self.tab()
        self.assertEqual(self.description(), CLOSING)

    def test_f2_starts_again_at_any_moment(self):
        driver = self.browser.driver

        def f2(page, away=False):
            if away:
                self.tab()
                self.assertFalse(self.in_the_terminal())
            waits = page.state()[1]
            page_driver.ActionChains(driver).send_keys(
                page_driver.Keys.F2).perform()
            return page.settle(waits)

        page = self.open("adder")
        page.step("1\r")
        self.assertEqual(f2(page), "linea")
        self.assertEqual(self.after_last_run(page.buffer(), "adder"),
                         ADDER_TITLE)
        self.assertEqual(page.step("2\r"), "linea")
        self.assertEqual(f2(page, away=True), "linea")
        self.assertTrue(self.in_the_terminal())
        page.step("3\r")
        self.assertEqual(page.step("4\r"), "fin")
        self.assertEqual(f2(page), "linea")
        self.assertEqual(page.step("5\r"), "linea")
        self.assertEqual(page.step("6\r"), "fin")
        self.assertEqual(self.after_last_run(page.buffer(), "adder"),
                         ADDER_TITLE + ["5", "Introduzca otro número:", "6",
                                        "la suma es: 11"])
        # At a key wait, it starts again rather than answer.
        page = self.open("gradestats")
        self.assertEqual(page.step(GRADES, paste=True), "tecla")
        self.assertEqual(f2(page), "linea")
        self.assertEqual(trimmed(page.screen())[-1],
                         "INGRESE NOTA DE ESTUDIANTE  1  >>>")

    def after_last_run(self, rows, program):
        return PageTest.after_last_run(self, rows, program)

    def test_every_focus_ring_can_be_seen(self):
        # 3:1 or more against the page beside it (WCAG 1.4.11), in the
        # usual colours and in forced colours, dark and light.
        driver = self.browser.driver
        schemes = {"usual": [],
                   "forced, dark": [{"name": "forced-colors", "value": "active"},
                                    {"name": "prefers-color-scheme",
                                     "value": "dark"}],
                   "forced, light": [{"name": "forced-colors",
                                      "value": "active"},
                                     {"name": "prefers-color-scheme",
                                      "value": "light"}]}
        try:
            for scheme, features in schemes.items():
                driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                       {"features": features})
                page = self.open("evenodd")
                page.step("7\r")
                rings = [self.script(RING)]
                # The terminal, then each control the keyboard reaches
                # after it, the help's summary last.
                while rings[-1][0] != "SUMMARY" and len(rings) < 8:
                    self.tab()
                    rings.append(self.script(RING))
                self.tab(back=True)
                self.assertIn("terminal", [r[0] for r in rings])
                self.assertIn("otra-vez", [r[0] for r in rings])
                for owner, style, colour, width, behind in rings:
                    with self.subTest(scheme=scheme, owner=owner):
                        self.assertNotEqual(style, "none")
                        self.assertGreaterEqual(width, 2)
                        self.assertGreaterEqual(
                            page_driver.contrast(colour, behind), 3,
                            (colour, behind))
                driver.save_screenshot(os.path.join(
                    tempfile.gettempdir(), "focus-%s.png" % scheme.replace(
                        ", ", "-")))
        finally:
            driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                   {"features": []})


class OnAPhone(InThePage):
    size = page_driver.PHONE

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        page_driver.emulate_phone(cls.browser.driver, cls.size)

    def box(self, element):
        return self.script(BOX, element)

    def tap(self, element):
        """A finger's tap on the middle of an element."""
        left, top, right, bottom = self.box(element)
        point = {"x": (left + right) / 2, "y": (top + bottom) / 2}
        for kind, points in (("touchStart", [point]), ("touchEnd", [])):
            self.browser.driver.execute_cdp_cmd(
                "Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

    def drag(self, element, distance):
        """A finger dragged down the element by distance pixels."""
        left, top, right, bottom = self.box(element)
        x, y = (left + right) / 2, top + 20
        steps = 10
        send = self.browser.driver.execute_cdp_cmd
        send("Input.dispatchTouchEvent", {"type": "touchStart",
                                          "touchPoints": [{"x": x, "y": y}]})
        for i in range(1, steps + 1):
            send("Input.dispatchTouchEvent", {
                "type": "touchMove",
                "touchPoints": [{"x": x, "y": y + distance * i / steps}]})
        send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def element(self, name):
        return self.browser.driver.find_element("id", name)


class PhonePageTest(OnAPhone):
    """The page on an emulated phone, with its screen whole."""

    def test_the_first_thing_typed_makes_the_terminal(self):
        def tap_then_type(page):
            self.tap(self.element("terminal"))
            self.assertTrue(self.script(
                "return document.activeElement === pagina.teclado()"))
            return page.step("7\r", way="insert_text")
        self.first_thing_typed({
            "a tap, then the phone's keyboard": tap_then_type,
            "text with no tap": lambda page: page.step(
                "7\r", way="insert_text"),
            "android's keys": lambda page: page.step(
                "7\r", way="android_keys"),
        })

    def test_keys_a_phone_lacks_are_buttons(self):
        page = self.open("evenodd")
        self.tap(self.element("fin-entrada"))
        self.assertEqual(page.settle(page.state()[1]), "fin")
        self.assertEqual(trimmed(page.screen())[-1], EARLY_END)
        # The program has ended: the phone's keyboard is let go.
        self.assertNotEqual(self.script("return document.activeElement"),
                            self.script("return pagina.teclado()"))
        page = self.open("adder")
        page_driver.insert(self.browser.driver, "12")
        self.tap(self.element("detener"))
        self.assertEqual(page.settle(page.state()[1]), "fin")
        self.assertEqual(trimmed(page.screen())[-1], "12^C")
        self.assertIn("estado 130", page.status())

    def test_a_tap_answers_the_key_wait(self):
        page = self.open("gradestats")
        self.assertEqual(page.step(GRADES, paste=True), "tecla")
        self.tap(self.element("terminal"))
        self.assertEqual(page.settle(page.state()[1]), "fin")
        self.assertIn("estado 0", page.status())

    def test_a_tap_that_says_mouse_answers_the_key_wait(self):
        # iOS before 18.3 calls a tap's click a mouse's.
        page = self.open("gradestats")
        self.assertEqual(page.step(GRADES, paste=True), "tecla")
        self.script(
            "const t = document.getElementById('terminal');"
            "t.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true,"
            " pointerType: 'touch'}));"
            "t.dispatchEvent(new PointerEvent('click', {bubbles: true,"
            " pointerType: 'mouse'}));")
        self.assertEqual(page.settle(page.state()[1]), "fin")

    def test_focus_does_not_zoom(self):
        self.open("adder")
        self.assertGreaterEqual(self.script(
            "return parseFloat(getComputedStyle(pagina.teclado()).fontSize)"),
            16)

    def test_every_letter_in_sight_and_nothing_scrolls_sideways(self):
        page = self.open("gradestats")
        page.step("7,5 8.25 6,75 0 10 0,5 9,99 3.5 4 5 6 7 8 11 9\r")
        self.assertEqual(page.step("\r"), "fin")
        self.assertLessEqual(self.script(
            "return document.documentElement.scrollWidth"),
            self.script("return innerWidth"))
        text = self.box(self.browser.driver.find_element(
            "css selector", "#terminal .xterm-screen"))
        frame = self.box(self.element("terminal"))
        self.assertGreaterEqual(text[0], frame[0])
        # The scroll bar, 14 pixels wide, beside the text.
        self.assertLessEqual(text[2] + 14, frame[2])
        self.assertGreaterEqual(self.script(
            "return parseFloat(getComputedStyle(document.querySelector("
            "'#terminal .xterm-rows')).fontSize)"), 12)

    def test_a_finger_drag_scrolls_back(self):
        page = self.open("gradestats")
        page.step("11\r" * 40, paste=True)
        bottom = self.terminal("return terminal.buffer.active.baseY")
        self.assertGreater(bottom, 20)
        self.drag(self.element("terminal"), 200)
        self.assertLess(self.terminal(
            "return terminal.buffer.active.viewportY"), bottom - 5)


class PhoneWithKeyboardTest(OnAPhone):
    """The page with a phone's on-screen keyboard open: the screen that
    is left is 390 by 450 CSS pixels."""

    size = page_driver.PHONE_WITH_KEYBOARD

    def test_the_line_being_typed_stays_in_sight(self):
        # Above the phone's keys too, the report's end with it: its
        # lines push the cursor down after the page has placed it.
        page = self.open("gradestats")
        for grade in range(14):
            state = page.step("%d\r" % (grade % 11), way="insert_text")
            cursor = self.box(self.script("return pagina.teclado()"))
            keys = self.box(self.element("teclas"))[1]
            self.assertGreaterEqual(cursor[1], 0, "grade %d" % grade)
            self.assertLessEqual(cursor[3], keys + 1, "grade %d" % grade)
        self.assertEqual(state, "tecla")
        self.assertEqual(trimmed(page.screen())[-1], CLOSING)
        shown = [row.text.strip() for row in self.browser.driver.find_elements(
            "css selector", "#terminal .xterm-rows > div")
            if self.box(row)[1] >= -1 and self.box(row)[3] <= keys + 1]
        self.assertEqual([row for row in shown if row][-1], CLOSING)

    def test_the_keys_a_phone_lacks_stay_in_sight(self):
        page = self.open("gradestats")
        for grade in range(3):
            page.step("%d\r" % grade, way="insert_text")
            page_driver.insert(self.browser.driver, "7")
            height = self.script("return visualViewport.height")
            cursor = self.box(self.script("return pagina.teclado()"))
            for name in ("fin-entrada", "detener"):
                top, bottom = self.box(self.element(name))[1::2]
                self.assertLessEqual(bottom, height + 1, name)
                # Nor do they hide the line being typed.
                self.assertLessEqual(cursor[3], top + 1, name)
            # Their bar covers the terminal's focus border, 3 pixels
            # drawn 2 outside its box, where the box passes under it.
            bar = self.box(self.element("teclas"))
            box = self.box(self.element("terminal"))
            self.assertLessEqual(bar[0], box[0] - 5)
            self.assertGreaterEqual(bar[2], box[2] + 5)
            page_driver.press(self.browser.driver, "Backspace", 8)

    def test_the_end_stays_in_sight(self):
        page = self.open("evenodd")
        self.assertEqual(page.step("7\r"), "fin")
        rows = self.browser.driver.find_elements(
            "css selector", "#terminal .xterm-rows > div")
        height = self.script("return visualViewport.height")
        for row in rows[:3]:
            top, bottom = self.box(row)[1::2]
            # A pixel's leeway, for the browser rounds positions.
            self.assertGreaterEqual(top, -1, row.text)
            self.assertLessEqual(bottom, height + 1, row.text)
        self.assertEqual(rows[2].text.strip(), "Es impar.")


class ShortScreenTest(OnAPhone):
    """A phone on its side with its keyboard open: 844 by 170."""

    size = (844, 170)

    def test_the_end_and_the_restart_in_sight(self):
        page = self.open("gradestats")
        page.step(GRADES, paste=True)
        self.assertEqual(page.step("\r"), "fin")
        height = self.script("return visualViewport.height")
        for name in ("otra-vez", "estado"):
            top, bottom = self.box(self.element(name))[1::2]
            self.assertGreaterEqual(top, 0, name)
            self.assertLessEqual(bottom, height + 1, name)
        top, bottom = self.box(self.script("return pagina.teclado()"))[1::2]
        self.assertGreaterEqual(top, 0)
        self.browser.driver.save_screenshot(
            os.path.join(tempfile.gettempdir(), "end-844x170.png"))

    def test_the_keyboard_goes_and_the_report_shows(self):
        # The phone closes its keyboard when the text area lets it go,
        # and the page gets the screen back: the whole report comes into
        # sight with the way to start again, with the help open below
        # them, which the screen's new room would show instead.
        page = self.open("gradestats")
        self.script("document.querySelector('details').open = true")
        page.step(GRADES, paste=True)
        self.assertEqual(page.step("\r"), "fin")
        page_driver.wait_until("the text area to let the keyboard go",
                               lambda: not self.script(
                                   "return document.activeElement === "
                                   "pagina.teclado()"))
        self.addCleanup(page_driver.emulate_phone, self.browser.driver,
                        self.size)
        page_driver.emulate_phone(self.browser.driver, (844, 340))
        rows = page_driver.wait_until("the report in sight", lambda: [
            row for row in self.browser.driver.find_elements(
                "css selector", "#terminal .xterm-rows > div")
            if 0 <= self.box(row)[1] and self.box(row)[3] <= 341])
        shown = [row.text.strip() for row in rows]
        self.assertIn("PROMEDIO DE NOTAS ES  >>> 5.00", shown)
        self.assertEqual([r for r in shown if r][-1], CLOSING)
        for name in ("otra-vez", "estado"):
            top, bottom = self.box(self.element(name))[1::2]
            self.assertGreaterEqual(top, 0, name)
            self.assertLessEqual(bottom, 341, name)
        self.browser.driver.save_screenshot(
            os.path.join(tempfile.gettempdir(), "end-844x340.png"))


def main():
    page_driver.InTheBrowser.site, _, rest = page_driver.arguments(sys.argv)
    page_driver.main(rest, page_driver.missing_browser())


if __name__ == "__main__":
    main()
