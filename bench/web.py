"""Measures the web page against its budgets and prints them.

    /usr/bin/python3 bench/web.py [BUILD_DIR] [--beside OTHER_BUILD]
    /usr/bin/python3 bench/web.py [BUILD_DIR] --sizes

BUILD_DIR is a build of the web preset (default: build/web); with
--beside, the figures that any page of the site can be measured by are
taken of OTHER_BUILD's too, in turns with BUILD_DIR's, and printed
beside them: a build of an older commit, to compare with.  The site is
served by a plain static server on 127.0.0.1, and loaded in Debian's
headless chromium (tests/web/page_driver.py), which needs Debian's
Python.  Every paste is a person's: the text put on the clipboard, then
Ctrl+V.  Measured:

- each program's WebAssembly, as the site holds it;
- the page gzipped: every file one page load fetches, with the largest
  program, each gzipped at level 9 as a server would send it;
- the first prompt: from the start of the navigation until the terminal
  shows it, with the browser's cache warm, the median of several loads;
- the first key: a second after the first prompt shows (a person reads
  it first), and five seconds after, a key typed, until the page shows
  its echo; the longest task from the first prompt until then; the
  median of several loads (side by side);
- what an answer to adder's question changes in the accessibility tree
  once the terminal is made: mutation records, and nodes added or
  removed, in the box and in the live regions (side by side);
- a megabyte of refused words pasted into adder: from the paste until
  the page waits for the person again, the tasks over 50 ms meanwhile
  and the longest (side by side);
- 1,000 refused grades pasted into gradestats at once: from the paste
  until the terminal shows the last answer and the program waits again,
  the median of several pastes;
- a megabyte of "5" lines pasted into gradestats: until the report is
  on screen, and the longest task meanwhile;
- a megabyte of "abc" lines pasted into adder: the longest task while
  its refusals are drawn, how fast they are drawn, and how long a
  click on "Empezar de nuevo" in the middle takes to the new prompt;
- a line of a megabyte pasted into evenodd: until it is all echoed, and
  the longest task of a key typed after it.

With --sizes, only the sizes, which are the budgets that count (CI's
check): the times want a quiet machine.

The sizes are budgets: the exit status is 1 when one is missed.  The
times depend on how busy the machine is: they are printed against
their goals, not judged.  The exit status is 2 when something could
not be measured.
"""

import gzip
import os
import statistics
import sys
import time

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(TOP, "tests", "web"))
sys.path.insert(0, os.path.join(TOP, "tests"))
import page_driver  # noqa: E402
import programas  # noqa: E402

PROGRAMS = programas.NAMES
WASM_BUDGET = 64 * 1024
PAGE_BUDGET = 150 * 1024
FIRST_PROMPT_BUDGET = 1.0
PASTE_BUDGET = 2.0
MEGABYTE = 1 << 20
REPORT_BUDGET = 3.0
TASK_BUDGET = 0.2
LOADS = 7
PASTES = 5
REFUSALS = 1000
KEYS = 5
FIRST_KEY_AFTER = (1, 5)

# Notes the page time of every change of data-estado and data-esperas,
# and the tasks longer than 50 ms, from the very start of each document.
WATCH = """
window.marcas = [];
window.tareas = [];
new PerformanceObserver((lista) => {
    for (const e of lista.getEntries())
        tareas.push([e.startTime, e.duration]);
}).observe({type: "longtask"});
new MutationObserver((cambios) => {
    for (const c of cambios)
        marcas.push([c.attributeName, c.target.getAttribute(c.attributeName),
                     performance.now()]);
}).observe(document, {subtree: true, attributes: true,
    attributeFilter: ["data-estado", "data-esperas"]});
// What changes in the accessibility tree: mutation records and nodes
// added or removed in the terminal's box and in any live region,
// outside what is aria-hidden; each node is an event to a screen
// reader at least.
window.arbol = {registros: 0, nodos: 0};
new MutationObserver((cambios) => {
    for (const c of cambios) {
        const n = c.target.nodeType === Node.ELEMENT_NODE ? c.target
            : c.target.parentElement;
        if (n === null || n.closest("[aria-hidden=true]") !== null ||
            n.closest("#terminal, [aria-live], [role=log], [role=status]") === null)
            continue;
        arbol.registros++;
        arbol.nodos += c.addedNodes.length + c.removedNodes.length;
    }
}).observe(document, {subtree: true, childList: true, characterData: true});
window.pegadoEn = null;
addEventListener("paste", (e) => { pegadoEn = e.timeStamp; }, true);
// The first 7 typed: the time from its key to its echo in what the box
// shows, the copy of the output or xterm's rows.
window.eco = null;
addEventListener("keydown", (e) => {
    if (e.key !== "7" || eco !== null)
        return;
    const caja = document.getElementById("terminal");
    const sietes = () => ((caja.querySelector(".copia") ??
        caja.querySelector(".xterm-rows"))?.textContent ?? "").split("7").length;
    const antes = sietes();
    eco = -1;
    const mirar = new MutationObserver(() => {
        if (sietes() > antes) {
            eco = performance.now() - e.timeStamp;
            mirar.disconnect();
        }
    });
    mirar.observe(caja, {subtree: true, childList: true, characterData: true});
}, true);
"""



# The page time when the terminal shows a row starting with text.
SHOWN = """
const b = terminal.buffer.active;
for (let i = 0; i < b.length; i++)
    if (b.getLine(i).translateToString(true).startsWith(arguments[0]))
        return performance.now();
return null;
"""


class Unmeasured(Exception):
    pass


def marks(driver):
    return driver.execute_script("return window.marcas")


def wait_for(driver, predicate):
    deadline = time.monotonic() + page_driver.TIMEOUT
    while time.monotonic() < deadline:
        found = predicate(marks(driver))
        if found is not None:
            return found
        time.sleep(0.01)
    raise Unmeasured("the page did not get there in time")


def paste(driver, text):
    """A person's paste; the page time of its paste event."""
    driver.execute_script("window.pegadoEn = null")
    page_driver.paste(driver, text)
    return wait_for(driver, lambda m: driver.execute_script(
        "return window.pegadoEn"))


def first_prompt(driver, url):
    driver.get(url)
    return wait_for(driver, lambda m: next(
        (t / 1000 for name, value, t in m
         if name == "data-estado" and value == "linea"), None))


def paste_refusals(driver, url):
    driver.get(url)
    wait_for(driver, lambda m: next(
        (t for name, value, t in m if name == "data-esperas"), None))
    start = paste(driver, "11\n" * REFUSALS)
    # A paste goes to the program in pieces, each one wait: the end is
    # the wait after the last answer is shown.
    count = ("const b = terminal.buffer.active; let n = 0;"
             "for (let i = 0; i < b.length; i++)"
             "  if (b.getLine(i).translateToString(true).startsWith('ERROR')) n++;"
             "return [n, document.body.dataset.estado];")
    deadline = time.monotonic() + page_driver.TIMEOUT
    while page_driver.in_terminal(driver, count) != [REFUSALS, "linea"]:
        if time.monotonic() > deadline:
            raise Unmeasured("%d answers shown, not %d"
                             % (page_driver.in_terminal(driver, count)[0], REFUSALS))
        time.sleep(0.02)
    end = max(t for name, value, t in marks(driver) if name == "data-esperas")
    return (end - start) / 1000


def longest_task(driver, since):
    return max([d for t, d in driver.execute_script("return window.tareas")
                if t + d >= since] + [0]) / 1000


def megabyte_of_grades(driver, url):
    """Seconds from the paste to the report on screen, and the longest
    task meanwhile."""
    driver.get(url + "?programa=gradestats")
    wait_for(driver, lambda m: next(
        (t for name, value, t in m if name == "data-esperas"), None))
    start = paste(driver, "5\n" * (MEGABYTE // 2))
    deadline = time.monotonic() + 60
    while True:
        end = page_driver.in_terminal(driver, SHOWN, "Precione ENTER")
        if end is not None:
            return (end - start) / 1000, longest_task(driver, start)
        if time.monotonic() > deadline:
            raise Unmeasured("gradestats: no report a minute after the paste")
        time.sleep(0.02)


def megabyte_line(driver, url):
    """Seconds until a pasted line of a megabyte is all echoed, and the
    longest task of a key and a Backspace typed after it."""
    driver.get(url + "?programa=evenodd")
    wait_for(driver, lambda m: next(
        (t for name, value, t in m if name == "data-esperas"), None))
    page_driver.in_terminal(
        driver, "const escribir = terminal.write.bind(terminal); window.escritos = 0;"
        "terminal.write = (x, f) => { escritos += x.length;"
        " return escribir(x, f); };")
    start = paste(driver, "1" * MEGABYTE)
    deadline = time.monotonic() + 120
    while driver.execute_script("return escritos") < MEGABYTE:
        if time.monotonic() > deadline:
            raise Unmeasured("evenodd: the long line not echoed in 2 minutes")
        time.sleep(0.05)
    end = driver.execute_script("return performance.now()")
    page_driver.insert(driver, "2")
    page_driver.press(driver, "Backspace", 8)
    time.sleep(0.2)
    return (end - start) / 1000, longest_task(driver, end)


def megabyte_of_refusals(driver, url):
    """The longest task for two seconds of refusals being drawn, the
    bytes drawn a second then, and the seconds from a click on "Empezar
    de nuevo" to the new run's prompt."""
    driver.get(url + "?programa=adder")
    wait_for(driver, lambda m: next(
        (t for name, value, t in m if name == "data-esperas"), None))
    page_driver.in_terminal(
        driver, "window.filas = 0; terminal.onLineFeed(() => filas++);")
    start = paste(driver, "abc\n" * (MEGABYTE // 4))
    time.sleep(2)
    now, rows = driver.execute_script("return [performance.now(), filas]")
    task = longest_task(driver, start)
    rate = rows / ((now - start) / 1000)
    waits = driver.execute_script("return document.body.dataset.esperas")
    click = driver.execute_script(
        "const t = performance.now();"
        "document.getElementById('otra-vez').click(); return t;")
    end = wait_for(driver, lambda m: next(
        (t for name, value, t in m if name == "data-esperas" and
         int(value) > int(waits) and t > click), None))
    return task, rate, (end - click) / 1000


def first_key(driver, url, after):
    """Seconds from a key typed after seconds from the first prompt to
    its echo, and the longest task from the prompt until then."""
    prompt = first_prompt(driver, url) * 1000
    time.sleep(after)
    page_driver.press(driver, "7", 55, "7")
    echo = wait_for(driver, lambda m: driver.execute_script(
        "return window.eco > 0 ? window.eco : null"))
    return echo / 1000, longest_task(driver, prompt)


def refused_words(driver, url):
    """A megabyte of refused words pasted into adder: the seconds until
    the page waits for the person again, the tasks over 50 ms meanwhile
    and the longest."""
    first_prompt(driver, url + "?programa=adder")
    time.sleep(1)
    waits = int(driver.execute_script("return document.body.dataset.esperas"))
    start = paste(driver, "abc\n" * (MEGABYTE // 4))
    deadline = time.monotonic() + 300
    while True:
        end = next((t for name, value, t in marks(driver)
                    if name == "data-esperas" and int(value) > waits), None)
        if end is not None:
            break
        if time.monotonic() > deadline:
            raise Unmeasured("adder: still not waiting 5 minutes after "
                             "a megabyte pasted")
        time.sleep(0.1)
    tasks = [d for t, d in driver.execute_script("return window.tareas")
             if t + d >= start and t <= end]
    return (end - start) / 1000, len(tasks), max(tasks + [0]) / 1000


def tree_changes(driver, url):
    """What an answer to adder's first question changes in the
    accessibility tree, once the page has made its terminal: mutation
    records and nodes added or removed."""
    first_prompt(driver, url + "?programa=adder")
    deadline = time.monotonic() + page_driver.TIMEOUT
    while not driver.execute_script(
            "return document.querySelector('#terminal .xterm') !== null &&"
            " document.querySelector('#terminal .copia') === null"):
        if time.monotonic() > deadline:
            raise Unmeasured("adder: no terminal made")
        time.sleep(0.1)
    time.sleep(0.5)
    waits = int(driver.execute_script("return document.body.dataset.esperas"))
    driver.execute_script("arbol.registros = arbol.nodos = 0")
    page_driver.press(driver, "1", 49, "1")
    page_driver.press(driver, "Enter", 13, "\r")
    wait_for(driver, lambda m: next(
        (t for name, value, t in m
         if name == "data-esperas" and int(value) > waits), None))
    time.sleep(0.3)
    return driver.execute_script("return [arbol.registros, arbol.nodos]")


def beside(driver, urls):
    """The figures any page of the site gives, of each site in turns:
    rows of a name and a figure for each site."""
    rows = []
    prompts = [[] for _ in urls]
    for _ in range(LOADS):
        for i, url in enumerate(urls):
            prompts[i].append(first_prompt(driver, url + "?programa=adder"))
    rows.append(("first prompt, adder (median of %d)" % LOADS,
                 ["%.3f s" % statistics.median(p) for p in prompts]))
    # A key typed fast, and one typed once the page has made its
    # terminal.
    for after in FIRST_KEY_AFTER:
        keys = [[] for _ in urls]
        tasks = [[] for _ in urls]
        for _ in range(KEYS):
            for i, url in enumerate(urls):
                echo, task = first_key(driver, url + "?programa=adder", after)
                keys[i].append(echo)
                tasks[i].append(task)
        rows.append(("first key %g s after the prompt: echo (median of %d)"
                     % (after, KEYS),
                     ["%.0f ms (%.0f to %.0f)" % (1000 * statistics.median(k),
                                                  1000 * min(k), 1000 * max(k))
                      for k in keys]))
        rows.append(("  the longest task until then (worst)",
                     ["%.0f ms" % (1000 * max(t)) for t in tasks]))
    changes = [tree_changes(driver, url) for url in urls]
    rows.append(("an answer: accessibility tree changes",
                 ["%d records, %d nodes" % tuple(c) for c in changes]))
    pastes = [refused_words(driver, url) for url in urls]
    rows.append(("1 MB of refused words: until it waits again",
                 ["%.1f s" % p[0] for p in pastes]))
    rows.append(("1 MB of refused words: tasks over 50 ms",
                 ["%d" % p[1] for p in pastes]))
    rows.append(("1 MB of refused words: longest task",
                 ["%.0f ms" % (1000 * p[2]) for p in pastes]))
    return rows


def gzipped(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), 9, mtime=0))


def site_of(build):
    site = os.path.join(build, "web", "sitio")
    if not os.path.isfile(os.path.join(site, "index.html")):
        print("no site in %s: cmake --workflow --preset web" % build,
              file=sys.stderr)
        return None
    return site


def measure_times(driver, url, servers):
    """The goals of time, measured on the page at url, and the figures
    taken side by side of each server's site."""
    goals = []
    times = [first_prompt(driver, url) for _ in range(LOADS)]
    median = statistics.median(times)
    goals.append(("first prompt, warm cache (median of %d)" % LOADS,
                  "%.3f s (%.3f to %.3f)" % (median, min(times), max(times)),
                  "<= %.1f s" % FIRST_PROMPT_BUDGET,
                  median <= FIRST_PROMPT_BUDGET))

    times = [paste_refusals(driver, url) for _ in range(PASTES)]
    median = statistics.median(times)
    goals.append(("%d refused grades pasted (median of %d)"
                  % (REFUSALS, PASTES),
                  "%.3f s (%.3f to %.3f)" % (median, min(times), max(times)),
                  "<= %.1f s" % PASTE_BUDGET, median <= PASTE_BUDGET))

    seconds, task = megabyte_of_grades(driver, servers[0].url)
    goals.append(("1 MB of grades: the report on screen",
                  "%.3f s" % seconds, "<= %.1f s" % REPORT_BUDGET,
                  seconds <= REPORT_BUDGET))
    goals.append(("1 MB of grades: the longest task", "%.3f s" % task,
                  "<= %.1f s" % TASK_BUDGET, task <= TASK_BUDGET))
    task, rate, restart = megabyte_of_refusals(driver, servers[0].url)
    goals.append(("1 MB of refusals: the longest task", "%.3f s" % task,
                  "<= %.1f s" % TASK_BUDGET, task <= TASK_BUDGET))
    goals.append(("1 MB of refusals: drawn a second",
                  "%d rows" % rate, "", True))
    goals.append(("1 MB of refusals: a new run's prompt",
                  "%.3f s" % restart, "<= %.1f s" % TASK_BUDGET,
                  restart <= TASK_BUDGET))
    seconds, task = megabyte_line(driver, servers[0].url)
    goals.append(("a 1 MB line: all echoed", "%.1f s" % seconds, "",
                  True))
    goals.append(("a 1 MB line: a key after it, longest task",
                  "%.3f s" % task, "<= %.1f s" % TASK_BUDGET,
                  task <= TASK_BUDGET))
    side = beside(driver, [s.url for s in servers])
    return goals, side


def main():
    arguments = sys.argv[1:]
    other = None
    only_sizes = "--sizes" in arguments
    if only_sizes:
        arguments.remove("--sizes")
    if "--beside" in arguments:
        i = arguments.index("--beside")
        other = arguments[i + 1] if i + 1 < len(arguments) else ""
        del arguments[i:i + 2]
    build = arguments[0] if arguments else os.path.join(TOP, "build", "web")
    site = site_of(build)
    if site is None or (other is not None and site_of(other) is None):
        return 2
    problem = page_driver.missing_browser()
    if problem:
        print(problem, file=sys.stderr)
        return 2

    goals = []
    for program in PROGRAMS:
        size = os.path.getsize(os.path.join(site, program + ".wasm"))
        goals.append(("%s.wasm" % program, "%d bytes (%d gzipped)"
                      % (size, gzipped(os.path.join(site, program + ".wasm"))),
                      "<= %d" % WASM_BUDGET, size <= WASM_BUDGET))

    server = page_driver.Server(site)
    servers = [server]
    if other is not None:
        servers.append(page_driver.Server(site_of(other)))
    browser = page_driver.Browser()
    driver = browser.driver
    side = []
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                               {"source": WATCH})
        url = server.url + "?programa=gradestats"
        first_prompt(driver, url)
        fetched = driver.execute_script(
            "return performance.getEntriesByType('resource')"
            ".map(e => new URL(e.name).pathname)")
        files = ["index.html"] + sorted({p.lstrip("/") for p in fetched})
        page = sum(gzipped(os.path.join(site, f)) for f in files)
        goals.append(("the page with gradestats, gzipped",
                      "%d bytes in %d files" % (page, len(files)),
                      "<= %d" % PAGE_BUDGET, page <= PAGE_BUDGET))

        if not only_sizes:
            more, side = measure_times(driver, url, servers)
            goals += more
    except Unmeasured as e:
        print("bench/web.py: could not measure: %s" % e, file=sys.stderr)
        return 2
    finally:
        browser.close()
        for s in servers:
            s.close()

    print("%-44s %-34s %-10s %s" % ("measure", "figure", "budget", "met"))
    for name, figure, budget, met in goals:
        print("%-44s %-34s %-10s %s" % (name, figure, budget,
                                         "yes" if met else "NO"))
    if side:
        print()
        print("%-44s %-26s %s" % ("measure", build, other or ""))
    for name, figures in side:
        print("%-44s %-26s %s" % (name, *(figures + [""])[:2]))
    # The sizes, first, are the budgets that count.
    sizes = goals[:len(PROGRAMS) + 1]
    return 0 if all(g[-1] for g in sizes) else 1


if __name__ == "__main__":
    sys.exit(main())
