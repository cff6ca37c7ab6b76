"""The page as a blind person uses it: GNOME's Orca reading the page in
Firefox ESR or Chromium, on a desktop of its own (escritorio.py), the
keys typed with xdotool, what Orca says taken from its voice's log.

    lector.py SITE [--linux BUILD] [--navegadores firefox,chromium]
              [--condiciones reposo,carga] [--sesiones 1] [--acciones 4]
              [--semilla N] [--sesion S] [--letras 80] [--guardar DIR]

A person's sessions are drawn from a seed, printed first: a program's
page, then actions drawn at random, each with what the person does and
waits for, as people do: answer once the question is heard, type
several answers ahead at an ordinary pace, paste several, Tab away and
back, open another program's page and go Back and Forward between the
two, Reload, start the program again (F2), press the key at gradestats'
end; --acciones of them after the first page.  The site is opened by
its address once in each browser; each session goes to its programs by
their links.  --sesiones sessions run in each browser (a desktop
each), in each condition: "reposo", the machine as it is, and "carga",
every core kept busy with Orca at a lower priority, as on a slow
school computer.
--semilla N draws the same sessions again; --sesion S runs the one
session of seed S that a run printed.

BUILD is a Linux build of the programs (build/default, the default):
what each program writes through a pipe for the answers the session
gave it is what the person must hear.  After every session:

- each line a program wrote, and its end status after its last line,
  was heard whole (in an utterance that ended) after the person's last
  key that could cut it, that is after the last key of the action that
  made the program write it, in the program's order;
- after the person comes back to the terminal (Tab, Back, Forward, a
  button), the question that waits (or the last line of a program that
  has ended) is said before the next key;
- no English; none of the typed answers said back by the page;
- the page's region (read over AT-SPI after every action) never held a
  line more times than the program wrote it, and the page shown is the
  one the person went to (Back and Forward are the browser's).

A failed session fails the run; nothing runs again.  A line lost or
said twice by the screen reader itself is counted, not failed: when the
page's region held the line once, with its run's lines in order, and
Orca's own notes show it dropping the line (its flood rule; a message
it presented that its voice never finished with no key pressed) or
saying a message again.  Orca's taking the region for one in a tab not
shown, after Back or Forward, is the page's to avoid.

Everything runs as a user made for the run (when run as root), under a
home and D-Bus session of its own, removed at the end; without root the
suite runs the desktop as the user it runs as, and says skipped when
that user has an Orca running already, or a package is missing.
"""

import argparse
import importlib.util
import json
import os
import random
import re
import signal
import subprocess
import sys
import threading
import time
import unicodedata

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(os.path.dirname(AQUI))
sys.path.insert(0, os.path.join(RAIZ, "web"))
import servir  # noqa: E402
from escritorio import Escritorio  # noqa: E402

SKIP = 77

# What the suite needs, and the Debian package that has it.
NECESARIOS = [
    ("/usr/bin/orca", "orca"),
    ("/usr/bin/speech-dispatcher", "speech-dispatcher"),
    ("/usr/lib/speech-dispatcher-modules/sd_generic", "speech-dispatcher"),
    ("/usr/libexec/at-spi-bus-launcher", "at-spi2-core"),
    ("/usr/bin/dbus-daemon", "dbus-daemon"),
    ("/usr/bin/gdbus", "libglib2.0-bin"),
    ("/usr/bin/Xvfb", "xvfb"),
    ("/usr/bin/xdotool", "xdotool"),
    ("/usr/lib/python3/dist-packages/pyatspi", "python3-pyatspi"),
    ("/usr/lib/python3/dist-packages/gi", "python3-gi"),
    ("/usr/share/i18n/locales/es_ES", "locales"),
]
NAVEGADORES = {
    "firefox": [("/usr/bin/firefox-esr", "firefox-esr"),
                ("/usr/lib/firefox-esr/browser/extensions/"
                 "langpack-es-ES@firefox-esr.mozilla.org.xpi",
                 "firefox-esr-l10n-es-es")],
    "chromium": [("/usr/bin/chromium", "chromium")],
}

# Words that a Spanish person should never hear, as xterm, a browser or
# an untranslated Orca would say them.
INGLES = set("""the and to of with or is are for this that too much output
announce navigate rows manually read input enter search address press
new tab loading page window button link heading level entry focus mode
browse leaving entering clickable list item status blank done finished
load please wait screen reader back forward reload""".split())

# How Orca names the keys it echoes that are no letter or digit.
NOMBRES_DE_TECLAS = {".": "punto", ":": "dos puntos", "/": "barra",
                     "\r": "intro", "-": "guión", " ": "espacio"}
ECO_DE_CONTROL = {"l", "v", "c", "r", "control", "control izquierdo",
                  "intro", "tab", "mayúsculas izquierda", "alt",
                  "alt izquierdo", "izquierda", "derecha"}

# An utterance that begins inside an SSML entity is Orca saying again a
# piece of its own escaped text (">>>" in gradestats' lines): not the
# page's.
REPETIDO = re.compile(r"\s*(?:gt|lt|amp|quot|apos);")

# Seconds: how long the last utterance must have ended before the
# person goes on, once what they wait for is heard; how long they wait
# in silence for what does not come; the longest wait for an action.
QUIETO = 0.4
SILENCIO = 3.0
PASO_MAXIMO = 20.0
# Milliseconds between keys, as a person types.
PULSACION = 120

# What the page's region says of a run before the program's lines.
EN_MARCHA = "%s está en marcha."

# The browser's focused object's text (the address bar's), or the
# document shown, its live region's paragraphs and the focused object.
ACCESIBLE = r'''
import json, sys, pyatspi
def hallados(raiz, roles=(), estados=(), atributos=(), n=1):
    # The accessibility bridge's own search, in the application's
    # process: walking a page with a terminal in it object by object
    # over D-Bus took most of a minute.
    col = raiz.queryCollection()
    conjunto = pyatspi.StateSet()
    for estado in estados:
        conjunto.add(estado)
    regla = col.createMatchRule(
        conjunto.raw(), col.MATCH_ALL if estados else col.MATCH_NONE,
        list(atributos), col.MATCH_ANY if atributos else col.MATCH_NONE,
        list(roles), col.MATCH_ANY if roles else col.MATCH_NONE,
        "", col.MATCH_NONE, False)
    return col.getMatches(regla, col.SORT_ORDER_CANONICAL, n, True)
res = {"titulo": None, "region": None, "foco": None}
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name.lower() not in ("firefox", "chromium"):
        continue
    for foco in hallados(app, estados=[pyatspi.STATE_FOCUSED]):
        try:
            texto = foco.queryText().getText(0, -1)
        except Exception:
            texto = ""
        res["foco"] = [foco.name, foco.getRoleName(), foco.description, texto]
    if sys.argv[1:] == ["foco"]:
        break
    for doc in hallados(app, roles=[pyatspi.ROLE_DOCUMENT_WEB],
                        estados=[pyatspi.STATE_SHOWING]):
        res["titulo"] = doc.name
        # Firefox makes role="log" a section that says its role.
        for log in (hallados(doc, atributos=["xml-roles:log"]) or
                    hallados(doc, roles=[pyatspi.ROLE_LOG])):
            res["region"] = [h.queryText().getText(0, -1)
                             for h in log if h is not None]
    break
print(json.dumps(res, ensure_ascii=False))
'''

# Holds the clipboard with what it reads, as an application the person
# copied from would, until it is ended.
PORTAPAPELES = r'''
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(sys.stdin.read(), -1)
print("listo", flush=True)
Gtk.main()
'''


def falta(navegadores):
    """Why the suite cannot run here, or None."""
    for navegador in navegadores:
        if navegador not in NAVEGADORES:
            return "no browser called %r" % navegador
        for ruta, paquete in NECESARIOS + NAVEGADORES[navegador]:
            if not os.path.exists(ruta):
                return "no %s: install Debian's %s (./run setup reader)" % (
                    ruta, paquete)
    if not os.path.exists("/usr/bin/python3"):
        return "no /usr/bin/python3"
    if importlib.util.find_spec("pyte") is None:
        return ("this Python (%s) cannot import pyte: install Debian's "
                "python3-pyte and run it with /usr/bin/python3"
                % sys.executable)
    if os.getuid() != 0:
        otros = subprocess.run(
            ["pgrep", "-u", str(os.getuid()), "-x", "orca"],
            capture_output=True, text=True).stdout.split()
        if otros:
            return ("another Orca of this user is running (pid %s): Orca "
                    "allows one a user; as root the suite makes a user of "
                    "its own" % ", ".join(otros))
    return None


# -- What the programs write ---------------------------------------------

def normalizar(texto):
    """The words of a text as a voice says them: lower case, without
    punctuation."""
    limpio = "".join(c if unicodedata.category(c)[0] in "LN" else " "
                     for c in texto.lower())
    return limpio.split()


def lineas(texto):
    return [linea.strip() for linea in texto.replace("\r", "").split("\n")
            if linea.strip()]


class Programas:
    """Each program's output for the answers given to it, from the Linux
    build through a pipe: what it writes on standard output before it
    reads the answer after the last one given.  Its report of an input
    that ended early goes to standard error, and the key wait at
    gradestats' end takes the end of the input for the key."""

    def __init__(self, linux):
        self.linux = linux
        self.salidas = {}
        self.hechas = {}
        self.ultima = {}
        for programa in DIALOGOS_AL_AZAR:
            with open(os.path.join(RAIZ, programa, "pruebas.json")) as f:
                pruebas = json.load(f)
            self.ultima[programa] = (
                pruebas["dialogo"][-1][0].strip().split("\n")[-1].strip()
                if pruebas.get("tecla") else None)

    def correr(self, programa, respuestas):
        """(its output, whether it waited for a line the input lacked,
        its status)."""
        clave = (programa, tuple(respuestas))
        if clave not in self.salidas:
            hecho = subprocess.run(
                [os.path.join(self.linux, programa, programa)],
                input="".join(r + "\n" for r in respuestas).encode("cp1252"),
                capture_output=True, timeout=20)
            self.salidas[clave] = (hecho.stdout.decode("cp1252"),
                                   hecho.stderr != b"", hecho.returncode)
        return self.salidas[clave]

    def salida(self, programa, respuestas):
        """(the lines written before any answer and after each, what the
        program waits for then: "linea", "tecla" or None once ended,
        its status once ended).  Answers after its end are not read."""
        clave = (programa, tuple(respuestas))
        if clave in self.hechas:
            return self.hechas[clave]
        pasos, antes = [], ""
        for n in range(len(respuestas) + 1):
            texto, falto, estado = self.correr(programa, respuestas[:n])
            nuevas = lineas(texto[len(antes):])
            antes = texto
            pasos.append(nuevas)
            if falto:
                espera, estado = "linea", None
            elif (self.ultima[programa] and nuevas and
                  nuevas[-1] == self.ultima[programa]):
                espera, estado = "tecla", None
            else:
                espera = None
            self.hechas[(programa, tuple(respuestas[:n]))] = (
                list(pasos), espera, estado)
            if espera is None:
                break
        resultado = self.hechas[(programa, tuple(respuestas[:len(pasos) - 1]))]
        self.hechas[clave] = resultado
        return resultado

def estado_final(programa, estado):
    return "%s terminó con el estado %d%s" % (
        programa, estado, " (sin errores)." if estado == 0 else " (error).")


# What a person answers each program, drawn: mostly what it asks for,
# sometimes what it refuses.
def grado(rng):
    if rng.random() < 0.2:
        return rng.choice(["11", "-1", "10.5", "abc"])
    return "%g" % (rng.randint(0, 40) / 4)


def entero(rng):
    if rng.random() < 0.2:
        return rng.choice(["abc", "1.5", "x"])
    return str(rng.randint(-99, 99))


DIALOGOS_AL_AZAR = {"adder": entero, "evenodd": entero,
                    "gradestats": grado}


# -- What the person does ------------------------------------------------

class Corrida:
    """A run of a program on a page: the answers it was given and, for
    what it wrote after each (the first for its start), the moment of
    the last key of the action that made it write that."""

    def __init__(self, programa, momento):
        self.programa = programa
        self.respuestas = []
        self.momentos = [momento]
        self.dejada = None


class Pagina:
    """A program's page as loaded once: its runs, the oldest first."""

    numero = 0

    def __init__(self, programa, momento):
        Pagina.numero += 1
        self.id = Pagina.numero
        self.programa = programa
        self.corridas = [Corrida(programa, momento)]

    def corrida(self):
        return self.corridas[-1]


class Persona:
    """One session: a person at the browser with Orca, what they did,
    and what the page's region held after each of their actions."""

    def __init__(self, escritorio, url, programas, semilla):
        self.e = escritorio
        self.url = url
        self.programas = programas
        self.rng = random.Random(semilla)
        self.historia = []      # the session's pages, as the browser's history
        self.donde = -1
        self.tecleado = []      # (moment, answer or None, keys)
        self.retornos = []      # (moment, page, what must be said)
        self.regiones = []      # (moment, page, the region's paragraphs)
        self.acciones = []      # (moment, what was done)
        self.mostradas = []     # (moment, the page the browser shows then)
        self.fallos = []        # what went wrong while acting
        self.inicio = time.monotonic()

    # -- the model --

    def pagina(self):
        return self.historia[self.donde]

    def estado(self, corrida=None):
        c = corrida or self.pagina().corrida()
        return self.programas.salida(c.programa, c.respuestas)

    def espera(self):
        c = self.pagina().corrida()
        if c.dejada is not None:
            return None
        return self.estado(c)[1]

    def pendiente(self):
        """What the page's program says last: the question that waits,
        or its last line."""
        c = self.pagina().corrida()
        pasos = self.estado(c)[0]
        todas = [l for p in pasos for l in p]
        return todas[-1] if todas else None

    def aguardado(self):
        """The words that tell the person the page has answered: the
        end status once the program has ended, else its last line."""
        c = self.pagina().corrida()
        pasos, espera, estado = self.estado(c)
        if c.dejada is None and espera is None:
            return normalizar(estado_final(c.programa, estado))
        return normalizar(self.pendiente() or "")

    # -- keys --

    def anotar(self, que):
        self.acciones.append((time.monotonic(), que))
        print("    %6.2f %s" % (time.monotonic() - self.inicio, que),
              flush=True)

    def teclas(self, *nombres):
        momento = time.monotonic()
        self.e.correr(["xdotool", "key", "--delay", str(PULSACION)] +
                      list(nombres))
        self.tecleado.append((momento, None, " ".join(nombres)))
        return time.monotonic()

    def escribir(self, texto):
        """An answer and Enter (xdotool's type takes every word after it
        as text, and types a line break as no Enter)."""
        momento = time.monotonic()
        if texto:
            self.e.correr(["xdotool", "type", "--delay", str(PULSACION), "--",
                           texto])
        self.e.correr(["xdotool", "key", "Return"])
        self.tecleado.append((momento, texto, texto + "\r"))
        return time.monotonic()

    def leer(self, solo_foco=False):
        try:
            return json.loads(self.e.correr(
                ["/usr/bin/python3", "-c", ACCESIBLE] +
                (["foco"] if solo_foco else []), plazo=60))
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired,
                ValueError):
            return {"titulo": None, "region": None, "foco": None}

    def esperar(self, desde, palabras=None):
        """Waits as a person does: until palabras (what they wait for)
        have been said since desde and the voice has been quiet a
        moment; when they never come, until the voice, once it has said
        something, has been quiet a while.  Whether they were said."""
        limite = time.monotonic() + PASO_MAXIMO
        while time.monotonic() < limite:
            oidas = []
            for d in self.e.voz.dichos(desde):
                if not eco(self, d):
                    oidas += normalizar(d[2])
            dicha = bool(palabras) and contiene(oidas, palabras)
            callada = self.e.voz.callada(desde)
            if callada is not None and ((dicha and callada >= QUIETO) or
                                        (oidas and callada >= SILENCIO)):
                return dicha
            time.sleep(0.1)
        return False

    def mirar(self, titulo=None):
        """The region as it is now, kept with the page shown; and
        whether that page is the program's the person expects."""
        leido = self.leer()
        pagina = self.pagina()
        self.regiones.append((time.monotonic(), pagina, leido["region"]))
        if leido["titulo"] is not None and not leido["titulo"].startswith(
                pagina.programa):
            self.fallos.append("%s: the browser shows %r, not %s's page" % (
                titulo or "after the action", leido["titulo"],
                pagina.programa))
        return leido

    # -- actions --

    def ir(self, programa):
        """The program's link on the page, reached with Shift+Tab, and
        Enter: its page, a new entry in the history."""
        self.anotar("follows the link to %s" % programa)
        for _ in range(10):
            antes = self.leer(solo_foco=True)["foco"]
            self.teclas("shift+Tab")
            # A busy browser moves the focus some time after the key.
            limite = time.monotonic() + 5
            while True:
                foco = self.leer(solo_foco=True)["foco"]
                if foco != antes or time.monotonic() > limite:
                    break
                time.sleep(0.2)
            if foco and foco[0] == programa and foco[1] == "link":
                break
        else:
            raise AssertionError("no link to %s by Shift+Tab" % programa)
        momento = self.teclas("Return")
        del self.historia[self.donde + 1:]
        self.historia.append(Pagina(programa, momento))
        self.donde += 1
        self.mostradas.append((momento, self.pagina()))
        self.esperar(momento, self.aguardado())
        self.mirar()

    def abrir(self, direccion):
        """Ctrl+L, the address, checked (a key may be lost on a busy
        machine), and Enter: the browser's first page.  The load is held
        while the address is typed: a browser's list of suggestions
        floods Orca with events for many seconds."""
        self.e.pausar(True)
        try:
            for _ in range(3):
                self.teclas("ctrl+l")
                time.sleep(0.3)
                self.e.correr(["xdotool", "type", "--delay", "60",
                               direccion])
                self.tecleado.append((time.monotonic(), None, direccion))
                escrito = self.barra_escrita(direccion)
                if escrito == direccion:
                    break
                print("      the address bar held %r; typed again" % escrito,
                      flush=True)
        finally:
            self.e.pausar(False)
        momento = self.teclas("Return")
        self.esperar(momento)
        self.e.esperar_silencio(momento, SILENCIO, PASO_MAXIMO)

    def barra_escrita(self, direccion):
        """What the address bar holds once the browser has taken the
        keys sent: the address, or what it has held unchanged for a
        second that is not the start of the address (a key lost)."""
        limite = time.monotonic() + 30
        antes, desde = None, time.monotonic()
        while time.monotonic() < limite:
            foco = self.leer(solo_foco=True)["foco"]
            escrito = foco[3] if foco else None
            if escrito == direccion:
                return escrito
            if escrito != antes:
                antes, desde = escrito, time.monotonic()
            elif (time.monotonic() - desde >= 1.0 and
                  not direccion.startswith(escrito or "")):
                break
            time.sleep(0.2)
        return antes

    def restantes(self, n):
        """Up to n answers the program will still read as lines, drawn."""
        c = self.pagina().corrida()
        respuestas = []
        while len(respuestas) < n:
            if self.programas.salida(c.programa, c.respuestas +
                                     respuestas)[1] != "linea":
                break
            respuestas.append(DIALOGOS_AL_AZAR[c.programa](self.rng))
        return respuestas

    def responder(self):
        respuesta = self.restantes(1)[0]
        self.anotar("answers %r once the question is heard" % respuesta)
        c = self.pagina().corrida()
        momento = self.escribir(respuesta)
        c.respuestas.append(respuesta)
        c.momentos.append(momento)
        self.esperar(momento, self.aguardado())
        self.mirar()

    def adelantar(self):
        n = self.rng.randint(2, 4)
        respuestas = []
        while len(respuestas) < 2:
            respuestas = self.restantes(n)
        self.anotar("types ahead %s" % " ".join(r + "⏎" for r in respuestas))
        c = self.pagina().corrida()
        hechas = []
        for respuesta in respuestas:
            hechas.append(self.escribir(respuesta))
        c.respuestas += respuestas
        # Every line it made written is to be heard after the last key.
        c.momentos += [hechas[-1]] * len(respuestas)
        self.esperar(hechas[-1], self.aguardado())
        self.mirar()

    def pegar(self):
        respuestas = self.restantes(self.rng.randint(2, 14))
        self.anotar("pastes %s" % " ".join(r + "⏎" for r in respuestas))
        texto = "".join(r + "\n" for r in respuestas)
        entorno = dict(self.e.entorno, NO_AT_BRIDGE="1")
        entorno.pop("GTK_MODULES", None)
        portapapeles = subprocess.Popen(
            ["/usr/bin/python3", "-c", PORTAPAPELES], env=entorno,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, start_new_session=True,
            **self.e.como_usuario())
        try:
            portapapeles.stdin.write(texto.encode())
            portapapeles.stdin.close()
            portapapeles.stdout.readline()
            momento = self.teclas("ctrl+v")
            c = self.pagina().corrida()
            c.respuestas += respuestas
            c.momentos += [momento] * len(respuestas)
            self.tecleado.append((momento, texto, ""))
            self.esperar(momento, self.aguardado())
        finally:
            portapapeles.kill()
            portapapeles.wait()
        self.mirar()

    def volver(self, momento, como):
        """The person is back at the terminal: the question that waits,
        or the last line, must be said before they go on."""
        pendiente = self.pendiente()
        if pendiente:
            self.retornos.append((momento, self.pagina(), pendiente, como))
        self.esperar(momento, normalizar(pendiente or ""))

    def tabular(self):
        # Some first read the screen a while: the page may still reckon
        # the last update unheard, and say it again at any key.
        pausa = self.rng.choice([0, 3, 6])
        self.anotar("Tab away after %d s, then Shift+Tab back" % pausa)
        time.sleep(pausa)
        momento = self.teclas("Tab")
        self.esperar(momento)
        momento = self.teclas("shift+Tab")
        self.volver(momento, "Shift+Tab")
        self.mirar()

    def historia_(self, paso):
        nombre = "Back" if paso < 0 else "Forward"
        self.anotar(nombre)
        momento = self.teclas("alt+Left" if paso < 0 else "alt+Right")
        self.donde += paso
        self.mostradas.append((momento, self.pagina()))
        self.esperar(momento)
        leido = self.mirar(nombre)
        # A page the browser did not keep loads again: a new run, whose
        # region holds its first lines alone.
        pagina = self.pagina()
        primeras = [EN_MARCHA % pagina.programa] + self.programas.salida(
            pagina.programa, [])[0][0]
        if (pagina.corrida().respuestas and
                normalizar(" ".join(leido["region"] or [])) ==
                normalizar(" ".join(primeras))):
            print("      the page was loaded again", flush=True)
            nueva = Pagina(pagina.programa, momento)
            self.historia[self.donde] = nueva
            self.mostradas.append((momento, nueva))
            self.esperar(momento, self.aguardado())
        else:
            self.volver(momento, nombre)

    def recargar(self):
        self.anotar("Reload (Ctrl+R)")
        momento = self.teclas("ctrl+r")
        self.historia[self.donde] = Pagina(self.pagina().programa, momento)
        self.mostradas.append((momento, self.pagina()))
        self.esperar(momento, self.aguardado())
        self.mirar()

    def reempezar(self):
        """F2, the key the help gives for starting again at any moment."""
        self.anotar("starts again (F2)")
        c = self.pagina().corrida()
        if self.espera() is not None:
            c.dejada = time.monotonic()
        momento = self.teclas("F2")
        self.pagina().corridas.append(Corrida(c.programa, momento))
        self.esperar(momento, self.aguardado())
        self.mirar()

    def tecla_final(self):
        self.anotar("presses Enter at gradestats' end")
        c = self.pagina().corrida()
        momento = self.escribir("")
        c.respuestas.append("")
        c.momentos.append(momento)
        self.esperar(momento, self.aguardado())
        self.mirar()

    def otro(self):
        programa = self.rng.choice([p for p in DIALOGOS_AL_AZAR
                                    if p != self.pagina().programa])
        self.ir(programa)

    def posibles(self):
        """The actions that make sense now, with their weights."""
        espera = self.espera()
        acciones = [(self.tabular, 1), (self.recargar, 1),
                    (self.reempezar, 1), (self.otro, 1)]
        if espera == "linea":
            acciones += [(self.responder, 4), (self.pegar, 2)]
            if len(self.restantes(2)) == 2:
                acciones.append((self.adelantar, 3))
        elif espera == "tecla":
            acciones.append((self.tecla_final, 4))
        if self.donde > 0:
            acciones.append((lambda: self.historia_(-1), 3))
        if self.donde < len(self.historia) - 1:
            acciones.append((lambda: self.historia_(1), 3))
        return acciones

    def vivir(self, n):
        self.ir(self.rng.choice(sorted(DIALOGOS_AL_AZAR)))
        for _ in range(n):
            acciones = self.posibles()
            accion = self.rng.choices([a for a, _ in acciones],
                                      [p for _, p in acciones])[0]
            accion()
        self.e.esperar_silencio(time.monotonic(), 1.5, PASO_MAXIMO)
        self.vivido()

    def vivido(self):
        self.dichos = self.e.voz.dichos(self.inicio)
        self.notas = self.e.notas_de_orca(self.inicio)
        self.segundos = time.monotonic() - self.inicio


# -- What was heard ------------------------------------------------------

def contiene(palabras, buscadas):
    """Whether buscadas come one after the other in palabras."""
    return bool(apariciones(palabras, buscadas))


def apariciones(palabras, buscadas):
    n = len(buscadas)
    if n == 0:
        return []
    return [i for i in range(len(palabras) - n + 1)
            if palabras[i:i + n] == buscadas]


def eco(persona, dicho):
    """Whether an utterance is Orca's echo of a key typed: the key's
    name, then a blank, as Orca's speech-dispatcher driver says it."""
    if not dicho[2].endswith(" "):
        return False
    palabras = " ".join(normalizar(dicho[2]))
    for momento, _, teclas in persona.tecleado:
        if momento - 0.5 <= dicho[0]:
            nombres = {NOMBRES_DE_TECLAS.get(t, t.lower()) for t in teclas}
            if palabras in nombres | ECO_DE_CONTROL:
                return True
    return False


class Oido:
    """What the person heard, as one stream of words, each word with
    the utterance it came in."""

    def __init__(self, persona):
        self.dichos = [d for d in persona.dichos
                       if not eco(persona, d) and not REPETIDO.match(d[2])]
        self.palabras, self.de_quien = [], []
        for n, d in enumerate(self.dichos):
            nuevas = normalizar(d[2])
            self.palabras += nuevas
            self.de_quien += [n] * len(nuevas)

    def veces(self, texto):
        """Each time texto was said: (position, start, whole)."""
        buscadas = normalizar(texto)
        veces = []
        for p in apariciones(self.palabras, buscadas):
            suyos = sorted(set(self.de_quien[p:p + len(buscadas)]))
            entero_ = all(self.dichos[k][1] is not None for k in suyos)
            veces.append((p, self.dichos[suyos[0]][0], entero_))
        return veces


def lineas_de(corrida, programas):
    """What a run must be heard saying, in order: (text, the moment
    after which it must be heard)."""
    pasos, espera, estado = programas.salida(corrida.programa,
                                             corrida.respuestas)
    dichas = []
    for paso, momento in zip(pasos, corrida.momentos):
        dichas += [(linea, momento) for linea in paso]
    if corrida.dejada is None and espera is None:
        dichas.append((estado_final(corrida.programa, estado),
                       corrida.momentos[-1]))
    return dichas


def region_de(pagina, programas):
    """Each text the page's region is to hold, in order."""
    textos = []
    for c in pagina.corridas:
        textos.append(EN_MARCHA % c.programa)
        textos += [t for t, _ in lineas_de(c, programas)]
    return textos


def en_orden(palabras, textos):
    """Whether each text is in palabras once, one after the other."""
    p = 0
    for texto in textos:
        buscadas = normalizar(texto)
        veces = apariciones(palabras[p:], buscadas)
        if not veces:
            return False
        p += veces[0] + len(buscadas)
    return True


def regiones_mal(persona, programas):
    """A line the region held more times than its page's program wrote
    it."""
    mal = []
    for momento, pagina, region in persona.regiones:
        if not region:
            continue
        palabras = normalizar(" ".join(region))
        esperado = region_de(pagina, programas)
        vistos = set()
        for texto in esperado:
            if texto in vistos:
                continue
            vistos.add(texto)
            veces = len(apariciones(palabras, normalizar(texto)))
            if veces > esperado.count(texto):
                mal.append("the region of %s's page held %r %d times at "
                           "%.2f s" % (pagina.programa, texto, veces,
                                       momento - persona.inicio))
    return mal


def region_entera(persona, pagina, texto, textos):
    """Whether the page's region, read after some action, held texto,
    once, with the lines of its run that it still held in order.  A page
    shown again from the browser's cache starts a region anew."""
    buscadas = normalizar(texto)
    for _, suya, region in persona.regiones:
        if suya is not pagina or not region:
            continue
        palabras = normalizar(" ".join(region))
        if len(apariciones(palabras, buscadas)) != textos.count(texto):
            continue
        tenidas = [t for t in textos if apariciones(palabras, normalizar(t))]
        if en_orden(palabras, tenidas):
            return True
    return False


def perdida_de_orca(persona, pagina, texto, desde):
    """Orca's own note of losing texto, written after desde: its flood
    rule dropping events; a message holding it that it presented with
    no key pressed while it would have been said; or None.  Orca's
    taking a region for one in a tab not shown is not its own: the page
    keeps Firefox, where a page restored from the browser's cache is
    taken so, from keeping it, and in Chromium makes its region anew."""
    buscadas = normalizar(texto)
    teclas = [m for m, _, _ in persona.tecleado]
    for momento, que, nota in persona.notas:
        if not desde <= momento <= desde + PASO_MAXIMO:
            continue
        if que == "DEBUG" and "flood" in nota:
            return "Orca's flood rule at %.2f s: %s" % (
                momento - persona.inicio, nota)
        if que == "PRESENTED" and contiene(normalizar(nota), buscadas):
            fin = momento + len(nota) / persona.e.voz.letras + 2.0
            if not any(momento <= m <= fin for m in teclas):
                return ("Orca presented it at %.2f s, no key after it, and "
                        "its voice did not finish it" % (
                            momento - persona.inicio))
    return None


def mostrada(persona, momento):
    """The page the browser showed at that moment."""
    pagina = None
    for desde, suya in persona.mostradas:
        if desde <= momento:
            pagina = suya
    return pagina


def juzgar(persona, programas):
    """(what failed, what the screen reader lost or repeated itself)."""
    mal = list(persona.fallos)
    propias = []
    oido = Oido(persona)
    vistas = set()
    for pagina in persona.historia + [p for _, p, _ in persona.regiones]:
        if pagina.id in vistas:
            continue
        vistas.add(pagina.id)
        for n, corrida in enumerate(pagina.corridas):
            dichas = lineas_de(corrida, programas)
            textos = [t for t, _ in dichas]
            hasta = (pagina.corridas[n + 1].momentos[0]
                     if n + 1 < len(pagina.corridas) else float("inf"))
            p = -1
            for texto, desde in dichas:
                # Said while its page was shown and its run was the
                # page's: the same words from another page are not it.
                veces = [v for v in oido.veces(texto) if v[1] < hasta and
                         mostrada(persona, v[1]) is pagina]
                validas = [v for v in veces if v[2] and v[1] >= desde]
                siguientes = [v for v in validas if v[0] > p]
                if siguientes:
                    p = siguientes[0][0]
                    continue
                entera = region_entera(persona, pagina, texto, textos)
                porque = perdida_de_orca(persona, pagina, texto, desde)
                if validas:
                    falta_ = "heard out of order"
                elif any(v[1] >= desde for v in veces):
                    falta_ = "heard only cut short after its last key"
                elif veces:
                    falta_ = "heard only before its last key"
                else:
                    falta_ = "never heard"
                que = "%s: %r %s (%.2f s)" % (corrida.programa, texto, falta_,
                                               desde - persona.inicio)
                if entera and porque:
                    propias.append("lost by the screen reader: %s; %s" % (
                        que, porque))
                else:
                    mal.append(que + ("" if entera else
                                      "; the region did not hold its run "
                                      "whole and in order"))
    # Said again when the person came back, before their next key.
    teclas = sorted(m for m, _, _ in persona.tecleado)
    for momento, pagina, texto, como in persona.retornos:
        siguiente = next((m for m in teclas if m > momento), float("inf"))
        if not any(entero_ and momento <= inicio < siguiente
                   for _, inicio, entero_ in oido.veces(texto)):
            mal.append("%s: after %s (%.2f s), the question that waits, "
                       "%r, was not said" % (pagina.programa, como,
                                             momento - persona.inicio, texto))
    mal += regiones_mal(persona, programas)
    # The programs' own words are theirs ("Precione ENTER"), also on a
    # page that a Reload has since replaced.
    suyas = set()
    for pagina in persona.historia + [p for _, p, _ in persona.regiones]:
        for texto in region_de(pagina, programas):
            suyas.update(normalizar(texto))
    for d in oido.dichos:
        ingles = sorted(set(normalizar(d[2])) & INGLES - suyas)
        if ingles:
            mal.append("English %s in %r" % (", ".join(ingles), d[2]))
    suyo, de_orca = dicho_lo_tecleado(persona, oido, programas)
    mal += suyo
    propias += de_orca + repetidas(persona, oido)
    return mal, propias


def repetidas(persona, oido):
    """Orca saying again what it was handed once: a message it presented
    said whole more than once before the next message or key, or a
    piece of its own escaped text said again (an utterance that begins
    inside an SSML entity, after gradestats' lines with ">>>")."""
    presentados = [(m, nota) for m, que, nota in persona.notas
                   if que == "PRESENTED"]
    teclas = sorted(m for m, _, _ in persona.tecleado)
    mal = []
    for i, (momento, nota) in enumerate(presentados):
        hasta = min([presentados[i + 1][0] if i + 1 < len(presentados)
                     else float("inf")] + [m for m in teclas if m > momento])
        veces = [v for v in oido.veces(nota) if momento <= v[1] < hasta]
        if len(veces) > 1:
            mal.append("repeated by the screen reader: %r said %d times "
                       "after Orca presented it once (%.2f s)" % (
                           nota.strip()[:80], len(veces),
                           momento - persona.inicio))
    for d in persona.dichos:
        if REPETIDO.match(d[2]):
            mal.append("repeated by the screen reader: %r, a piece of its "
                       "own escaped text (%.2f s)" % (
                           d[2][:80], d[0] - persona.inicio))
    return mal


def dicho_lo_tecleado(persona, oido, programas):
    """A typed answer, or any piece of it, said between its first key
    and the next action, outside the lines the programs wrote: the
    page's fault, and Orca's own where its log shows that it took the
    text area's insertion of the last key, handed over after Enter, for
    text the page wrote (its "auto text event")."""
    automaticos = [m for m, que, nota in persona.notas
                   if que == "DEBUG" and "auto text event" in nota]
    cubiertas = set()
    textos = set()
    for pagina in persona.historia + [p for _, p, _ in persona.regiones]:
        textos.update(region_de(pagina, programas))
    for texto in textos:
        n = len(normalizar(texto))
        for p in apariciones(oido.palabras, normalizar(texto)):
            cubiertas.update(range(p, p + n))
    mal, propias = [], []
    for i, (momento, respuesta, _) in enumerate(persona.tecleado):
        if not respuesta:
            continue
        hasta = (persona.tecleado[i + 1][0] if i + 1 < len(persona.tecleado)
                 else float("inf"))
        piezas = {t[a:b] for t in normalizar(respuesta)
                  for a in range(len(t)) for b in range(a + 1, len(t) + 1)}
        for p, palabra in enumerate(oido.palabras):
            dicho = oido.dichos[oido.de_quien[p]]
            if (palabra in piezas and p not in cubiertas and
                    momento <= dicho[0] < hasta):
                que = "typed answer %r said back: %r in %r" % (
                    respuesta, palabra, dicho[2])
                if any(momento <= m <= dicho[0] for m in automaticos):
                    propias.append("repeated by the screen reader, which "
                                   "took the key's insertion for the "
                                   "page's text: " + que)
                else:
                    mal.append(que + ", by the page")
    return mal, propias


def transcripcion(persona):
    lineas_ = []
    for d in persona.dichos:
        marca = ("echo" if eco(persona, d) else
                 "cut " if d[1] is None else "    ")
        lineas_.append((d[0], "%s %s" % (marca, json.dumps(
            d[2], ensure_ascii=False))))
    for momento, que in persona.acciones:
        lineas_.append((momento, "---- " + que))
    for momento, respuesta, teclas in persona.tecleado:
        lineas_.append((momento, "key  " + json.dumps(
            respuesta + "⏎" if respuesta is not None else teclas,
            ensure_ascii=False)))
    for momento, que, nota in persona.notas:
        if que != "QUEUED" and "Flushing" not in nota:
            lineas_.append((momento, "orca %s %s" % (
                que, json.dumps(nota[:120], ensure_ascii=False))))
    for momento, pagina, region in persona.regiones:
        lineas_.append((momento, "region of %s's page: %s" % (
            pagina.programa, json.dumps(region, ensure_ascii=False))))
    return ["    %6.2f %s" % (m - persona.inicio, t)
            for m, t in sorted(lineas_, key=lambda x: x[0])]


# -- The run -------------------------------------------------------------

def argumentos():
    p = argparse.ArgumentParser(
        description="A person's sessions at the page, drawn from a seed, "
        "read by Orca in real browsers; each program heard as the Linux "
        "build writes it.")
    p.add_argument("sitio", help="the built site, as build/web/web/sitio")
    p.add_argument("--linux", default=os.path.join(RAIZ, "build", "default"),
                   help="a Linux build of the programs (build/default)")
    p.add_argument("--navegadores", default="firefox,chromium",
                   help="firefox, chromium or both, comma-separated")
    p.add_argument("--condiciones", default="reposo,carga",
                   help="reposo (a quiet machine), carga (cores busy, Orca "
                   "at a lower priority), or both, comma-separated")
    p.add_argument("--sesiones", type=int, default=1,
                   help="sessions in each browser and condition")
    p.add_argument("--acciones", type=int, default=4,
                   help="actions in a session after its first page")
    p.add_argument("--semilla", type=int,
                   help="the run's seed, as a run printed it")
    p.add_argument("--sesion", type=int,
                   help="one session's seed, as a run printed it")
    p.add_argument("--letras", type=float, default=80,
                   help="letters a second the voice says")
    p.add_argument("--guardar", help="a folder to keep the logs in")
    return p.parse_args()


def main():
    args = argumentos()
    navegadores = args.navegadores.split(",")
    problema = falta(navegadores)
    if problema is None and not os.path.isfile(
            os.path.join(args.sitio, "index.html")):
        problema = "no site in %s: build the web preset first" % args.sitio
    if problema is None and not all(
            os.access(os.path.join(args.linux, p, p), os.X_OK)
            for p in DIALOGOS_AL_AZAR):
        problema = ("no Linux build in %s to compare with: build the "
                    "default preset first" % args.linux)
    if problema:
        print("SKIPPED:", problema)
        sys.exit(SKIP)
    semilla = (args.semilla if args.semilla is not None
               else random.SystemRandom().randrange(10 ** 9))
    print("seed %d (--semilla %d draws these sessions again)" % (
        semilla, semilla), flush=True)
    maestro = random.Random(semilla)
    programas = Programas(args.linux)
    # What the desktop started is in sessions of its own, out of reach
    # of a signal to this one's group: it is ended by the finally below.
    for senal in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(senal, lambda numero, _: sys.exit(128 + numero))
    servidor = servir.servidor(os.path.abspath(args.sitio), 0, callado=True)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % servidor.server_address[1]
    empiezo = time.monotonic()
    cuentas = {}
    try:
        for navegador in navegadores:
            escritorio = Escritorio(navegador, args.letras, args.guardar and
                                    os.path.join(args.guardar, navegador))
            try:
                # The site, opened by its address once: each session
                # then goes to its programs by their links.
                Persona(escritorio, url, programas, 0).abrir(url)
                print("%s: desktop ready and the site open in %.0f s%s" % (
                    navegador, time.monotonic() - empiezo,
                    ", as user " + escritorio.usuario
                    if escritorio.usuario else ""), flush=True)
                for condicion in args.condiciones.split(","):
                    if condicion == "carga":
                        escritorio.cargar()
                    for _ in range(args.sesiones):
                        sesion = (args.sesion if args.sesion is not None
                                  else maestro.randrange(10 ** 9))
                        print("%s, %s, session %d (--sesion %d):" % (
                            navegador, condicion, sesion, sesion), flush=True)
                        persona = Persona(escritorio, url, programas, sesion)
                        try:
                            persona.vivir(args.acciones)
                            mal, propias = juzgar(persona, programas)
                        except AssertionError as e:
                            persona.vivido()
                            mal, propias = ["the session stopped: %s" % e], []
                        cuenta = cuentas.setdefault((navegador, condicion),
                                                    [0, 0, 0, 0])
                        cuenta[0] += 1
                        cuenta[1] += bool(mal)
                        cuenta[2] += sum(l.startswith("lost") for l in propias)
                        cuenta[3] += sum(l.startswith("repeated")
                                         for l in propias)
                        print("  %s in %.0f s" % (
                            "FAILED" if mal else "ok", persona.segundos))
                        for linea in mal + propias:
                            print("  " + linea)
                        if mal or propias:
                            print("  heard (seconds from its start):")
                            print("\n".join(transcripcion(persona)))
                        sys.stdout.flush()
                    escritorio.descargar()
            finally:
                escritorio.cerrar()
    finally:
        servidor.shutdown()
        servidor.server_close()
    fallidas = 0
    for (navegador, condicion), (n, mal, perdidas, repetidas) in \
            cuentas.items():
        fallidas += mal
        print("%s, %s: %d of %d sessions as they should be; the screen "
              "reader's own: %d lines lost, %d messages repeated" % (
                  navegador, condicion, n - mal, n, perdidas, repetidas))
    print("seed %d, %.0f s" % (semilla, time.monotonic() - empiezo))
    sys.exit(1 if fallidas else 0)


if __name__ == "__main__":
    main()
