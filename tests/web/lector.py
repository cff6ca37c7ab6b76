"""The page as a blind person hears it: GNOME's Orca reading the page in
Firefox ESR, over AT-SPI, on an X server of its own (Xvfb), the keys
typed with xdotool, and what Orca says taken from speech-dispatcher,
whose one voice writes each utterance to a log instead of speaking it,
taking as long as a voice would.

    lector.py SITE [--linux BUILD] [--veces 1,2] [--condiciones reposo,carga]
              [--programas gradestats,adder] [--navegador firefox|chromium]
              [--letras 80] [--guardar DIR]

SITE is the built site (build/web/web/sitio); BUILD a Linux build of
the programs (build/default, the default), whose real output, read at
a pseudo-terminal, is what the person must hear.  Each program's
dialogue runs --veces times (once, then twice) on the machine as it is
("reposo") and on one
where the screen reader falls behind the browser ("carga": every core
kept busy, Orca at a lower priority, as on a slow school computer).
In each run the person must hear every line the program writes, once
and in order, the end status after the program's last line, no
English, and none of the typed answers from the page (Orca's own echo
of the keys is not the page's).  The person types an answer once the
question has been spoken, or after some seconds of silence when it
never is.  A run that fails is printed whole, with what was heard, and
made again, twice at most; the suite fails when a run fails three
times.  The first program's dialogue runs once, unjudged, before the
others: Orca's first pages on a fresh desktop carried pieces of one
update into another most often.

Everything runs under a home, runtime folder and D-Bus session of its
own; Orca allows one of itself for each user on the machine, so with
another Orca running the suite says skipped, as it does when a package
is missing.  Everything it starts is ended at the end, by the mark it
leaves in their environment.
"""

import argparse
import importlib.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unicodedata

AQUI = os.path.dirname(os.path.abspath(__file__))
RAIZ = os.path.dirname(os.path.dirname(AQUI))
sys.path.insert(0, os.path.join(RAIZ, "web"))
import servir  # noqa: E402
import page_driver  # noqa: E402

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
    ("/usr/share/i18n/locales/es_ES", "locales"),
]
NAVEGADORES = {
    "firefox": [("/usr/bin/firefox-esr", "firefox-esr"),
                ("/usr/lib/firefox-esr/browser/extensions/"
                 "langpack-es-ES@firefox-esr.mozilla.org.xpi",
                 "firefox-esr-l10n-es-es")],
    "chromium": [("/usr/bin/chromium", "chromium")],
}

# The answers each program is given, a line each, and the key that
# answers gradestats' wait at its end; the third grade is refused.
DIALOGOS = {
    "gradestats": ["7.5", "8.5", "11", "9.5", "6.5", "10", "5.5", "4.5",
                   "7.0", "8.0", "9.0", "6.0", "5.0", "3.5", "9.25", ""],
    "adder": ["12", "30"],
}

# How Orca names the keys it echoes that are no letter or digit.
NOMBRES_DE_TECLAS = {".": "punto", ":": "dos puntos", "/": "barra",
                     "\r": "intro", "-": "guion", " ": "espacio"}
# And Ctrl+L's.
ECO_DE_CONTROL = {"l", "control", "control izquierdo"}

# Words that a Spanish person should never hear, as xterm, Firefox or
# an untranslated Orca would say them.
INGLES = set("""the and to of with or is are for this that too much output
announce navigate rows manually read input enter search address press
new tab loading page window button link heading level entry focus mode
browse leaving entering clickable list item status blank done finished
load please wait screen reader""".split())

# What Orca says once the page's keyboard is in the terminal.
EN_LA_TERMINAL = ["modo foco", "entrada de la terminal"]

# An utterance that begins inside an SSML entity is Orca saying again a
# piece of its own escaped text: after gradestats' report, whose lines
# hold ">>>", it has said "gt; 10.00 … Precione ENTER para terminar"
# once more.  The page's region holds no entity, so such an utterance
# is not the page's, and is left out of what the person heard.
REPETIDO = re.compile(r"\s*(?:gt|lt|amp|quot|apos);")

# Seconds: how long the last utterance must have ended before the
# person types, once the question is heard; how long a person waits in
# silence for a question that does not come, once Orca has caught up;
# the longest wait for a step.
QUIETO = 0.4
SILENCIO = 3.0
PASO_MAXIMO = 20.0

# The voice: an utterance is noted when it starts and when it ends, and
# lasts as long as its letters take at VOZ_LETRAS a second; speech
# stopped by Orca (a key, a newer message) kills it, and leaves a
# START with no END.
VOZ = r'''
import json, os, sys, time
texto = sys.argv[1] if len(sys.argv) > 1 else ""
def anotar(linea):
    with open(os.environ["VOZ_REGISTRO"], "a", encoding="utf-8") as f:
        f.write(linea + "\n")
anotar("START %.3f %d %s" % (time.monotonic(), os.getpid(),
                            json.dumps(texto, ensure_ascii=False)))
time.sleep(max(len(texto), 1) / float(os.environ["VOZ_LETRAS"]))
anotar("END %.3f %d" % (time.monotonic(), os.getpid()))
'''

SPEECHD = """LogDir "{base}/speechd"
AudioOutputMethod "libao"
AddModule "voz" "sd_generic" "voz.conf"
DefaultModule voz
DefaultLanguage "es"
"""

MODULO = """GenericExecuteSynth "{python} -S -E {voz} \\'$DATA\\'"
GenericLanguage "es" "es" "utf-8"
AddVoice "es" "MALE1" "es"
DefaultVoice "es"
"""

PREFERENCIAS_FIREFOX = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.aboutwelcome.enabled": False,
    "browser.startup.page": 0,
    "startup.homepage_welcome_url": "",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "browser.sessionstore.resume_from_crash": False,
    "browser.translations.automaticallyPopup": False,
    "intl.locale.requested": "es-ES",
    # The address as typed, not completed to one visited before.
    "browser.urlbar.autoFill": False,
}

# Finds the object that has the keyboard in the browser, and prints
# its text: what was typed in the address bar.
ENFOCADO = r'''
import pyatspi
def buscar(a, hondo=0):
    estado = a.getState()
    if estado.contains(pyatspi.STATE_FOCUSED):
        return a
    if hondo > 40 or not (hondo < 3 or estado.contains(pyatspi.STATE_SHOWING)):
        return None
    for hijo in a:
        if hijo is not None:
            hallado = buscar(hijo, hondo + 1)
            if hallado is not None:
                return hallado
    return None
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.name.lower() in ("firefox", "chromium"):
        a = buscar(app)
        if a is not None:
            print(a.queryText().getText(0, -1))
            break
'''


def falta(navegador):
    """Why the suite cannot run here, or None."""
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
    otros = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           capture_output=True, text=True).stdout.split()
    if otros:
        return ("another Orca of this user is running (pid %s): Orca "
                "allows one a user" % ", ".join(otros))
    return None


# -- What the person must hear -------------------------------------------

def normalizar(texto):
    """The words of a text as a voice says them: lower case, without
    punctuation."""
    limpio = "".join(c if unicodedata.category(c)[0] in "LN" else " "
                     for c in texto.lower())
    return limpio.split()


def salida_linux(linux, programa):
    """The program's output after each step of its dialogue, as the
    Linux build writes it at a terminal that does not echo: first what
    it writes before any answer, then after each answer."""
    pty = page_driver.Pty(os.path.join(linux, programa, programa))
    try:
        ajustes = termios.tcgetattr(pty.master)
        ajustes[3] &= ~termios.ECHO
        termios.tcsetattr(pty.master, termios.TCSANOW, ajustes)
        pasos = [pty.out]
        for respuesta in DIALOGOS[programa]:
            antes = len(pty.out)
            pty.step(respuesta + "\r")
            pasos.append(pty.out[antes:])
        if pty.read_to_end() != 0:
            raise AssertionError("%s did not end with status 0" % programa)
        pasos[-1] += pty.out[sum(len(p) for p in pasos):]
    finally:
        pty.close()
    return [[linea.strip() for linea in p.decode("utf-8").replace(
        "\r", "").split("\n") if linea.strip()] for p in pasos]


def estado_final(programa):
    return "%s terminó con el estado 0 (sin errores)." % programa


def locale_espanol():
    """Whether the machine has a Spanish UTF-8 locale built."""
    return "es_ES.utf8" in subprocess.run(
        ["locale", "-a"], capture_output=True, text=True).stdout.split()


# -- A desktop of its own ------------------------------------------------

class Voz:
    """The log of what speech-dispatcher's voice said."""

    def __init__(self, ruta, letras):
        self.ruta = ruta
        self.letras = letras
        open(ruta, "w").close()

    def dichos(self, desde=0.0):
        """Each utterance started at or after desde: [start, end or
        None, text]."""
        todos, abiertos = [], {}
        with open(self.ruta, encoding="utf-8") as f:
            for linea in f:
                partes = linea.rstrip("\n").split(" ", 3)
                if partes[0] == "START" and len(partes) == 4:
                    dicho = [float(partes[1]), None, json.loads(partes[3])]
                    abiertos[partes[2]] = dicho
                    todos.append(dicho)
                elif partes[0] == "END" and partes[2] in abiertos:
                    abiertos.pop(partes[2])[1] = float(partes[1])
        return [d for d in todos if d[0] >= desde]

    def callada(self, desde):
        """Seconds since the voice last ended, if nothing started since
        desde is still being said; else None.  Speech cut short leaves
        no END: an utterance is over when a later one has started, or
        when it would have ended by now."""
        dichos = self.dichos()
        ultimo = desde
        ahora = time.monotonic()
        for d in dichos:
            fin = d[1]
            if fin is None:
                fin = d[0] + max(len(d[2]), 1) / self.letras + 1.0
                if d is dichos[-1] and fin > ahora:
                    return None
            ultimo = max(ultimo, min(fin, ahora))
        return ahora - ultimo


class Escritorio:
    """Xvfb, a D-Bus session, the accessibility bus, speech-dispatcher,
    Orca and a browser, each run under a home of this desktop's own;
    what it starts carries LECTOR_SESION in its environment, and is
    ended by it."""

    def __init__(self, navegador, letras, guardar=None):
        self.base = tempfile.mkdtemp(prefix="lector-")
        self.guardar = guardar
        self.navegador = navegador
        self.cargas = []
        self.orca = self.localedef = None
        try:
            self.entorno = self.preparar_entorno(letras)
            self.empezar_x()
            self.empezar_dbus()
            self.empezar_orca()
            self.empezar_navegador()
        except BaseException:
            self.cerrar()
            raise

    def ruta(self, *partes):
        return os.path.join(self.base, *partes)

    def preparar_entorno(self, letras):
        casa = self.ruta("casa")
        for carpeta in ("casa/.config/speech-dispatcher/modules",
                        "casa/.local/share", "casa/.cache", "run",
                        "speechd", "perfil", "locales"):
            os.makedirs(self.ruta(carpeta))
        os.chmod(self.ruta("run"), 0o700)
        entorno = {k: v for k, v in os.environ.items()
                   if not k.startswith(("DBUS_", "AT_SPI", "XDG_", "LC_"))
                   and k not in ("DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE",
                                 "LANG", "LANGUAGE", "SESSION_MANAGER")}
        # A Spanish person's locale, built for this desktop when the
        # machine has none.  Under C.UTF-8 with LANGUAGE=es, Orca and
        # Firefox speak Spanish too, but Orca announced the terminal's
        # text area again at the first key and never said adder's
        # first lines (3 runs of 3; with the locale, 0 of 3).
        entorno.update(
            LANG="es_ES.UTF-8", LANGUAGE="es_ES:es", LC_ALL="es_ES.UTF-8")
        if not locale_espanol():
            entorno["LOCPATH"] = self.ruta("locales")
            self.localedef = subprocess.Popen(
                ["localedef", "-i", "es_ES", "-f", "UTF-8",
                 self.ruta("locales", "es_ES.UTF-8")],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        entorno.update(
            HOME=casa, XDG_RUNTIME_DIR=self.ruta("run"),
            XDG_CONFIG_HOME=os.path.join(casa, ".config"),
            XDG_DATA_HOME=os.path.join(casa, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(casa, ".cache"),
            GTK_MODULES="gail:atk-bridge", GNOME_ACCESSIBILITY="1",
            LECTOR_SESION=self.base,
            VOZ_REGISTRO=self.ruta("voz.log"), VOZ_LETRAS=str(letras))
        voz = self.ruta("voz.py")
        with open(voz, "w") as f:
            f.write(VOZ)
        configuracion = os.path.join(casa, ".config", "speech-dispatcher")
        with open(os.path.join(configuracion, "speechd.conf"), "w") as f:
            f.write(SPEECHD.format(base=self.base))
        with open(os.path.join(configuracion, "modules", "voz.conf"),
                  "w") as f:
            f.write(MODULO.format(python="/usr/bin/python3", voz=voz))
        # speech-dispatcher wants a sound output even for a voice that
        # writes text.
        with open(os.path.join(casa, ".libao"), "w") as f:
            f.write("default_driver=null\n")
        with open(self.ruta("perfil", "user.js"), "w") as f:
            for nombre, valor in PREFERENCIAS_FIREFOX.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(nombre),
                                                   json.dumps(valor)))
        self.voz = Voz(self.ruta("voz.log"), letras)
        return entorno

    def lanzar(self, orden, **opciones):
        salida = open(self.ruta(os.path.basename(orden[0]) + ".log"), "ab")
        opciones.setdefault("stdout", salida)
        return subprocess.Popen(orden, env=self.entorno, stdin=subprocess.DEVNULL,
                                stderr=salida, start_new_session=True,
                                **opciones)

    def correr(self, orden, **opciones):
        return subprocess.run(orden, env=self.entorno, check=True,
                              timeout=60, capture_output=True, text=True,
                              **opciones).stdout

    def empezar_x(self):
        leer, escribir = os.pipe()
        self.lanzar(["Xvfb", "-displayfd", str(escribir), "-nolisten", "tcp",
                     "-screen", "0", "1280x1024x24"], pass_fds=(escribir,))
        os.close(escribir)
        with os.fdopen(leer) as f:
            pantalla = f.readline().strip()
        if not pantalla:
            raise AssertionError("Xvfb did not start")
        self.entorno["DISPLAY"] = ":" + pantalla

    def empezar_dbus(self):
        direccion = self.correr([
            "dbus-daemon", "--session", "--fork", "--print-address=1",
            "--address=unix:path=" + self.ruta("run", "bus")]).split()[0]
        self.entorno["DBUS_SESSION_BUS_ADDRESS"] = direccion
        self.lanzar(["/usr/libexec/at-spi-bus-launcher",
                     "--launch-immediately"])
        # What a desktop sets when the person turns a screen reader on;
        # gsettings on a private bus does not reach the launcher.
        limite = time.monotonic() + 30
        for propiedad in ("IsEnabled", "ScreenReaderEnabled"):
            while True:
                try:
                    self.correr([
                        "gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                        "--object-path", "/org/a11y/bus", "--method",
                        "org.freedesktop.DBus.Properties.Set",
                        "org.a11y.Status", propiedad, "<true>"])
                    break
                except subprocess.CalledProcessError:
                    if time.monotonic() > limite:
                        raise
                    time.sleep(0.2)

    def esperar_dicho(self, que, desde, plazo):
        """Waits until an utterance since desde says que (a function of
        its text)."""
        limite = time.monotonic() + plazo
        while time.monotonic() < limite:
            if any(que(d[2]) for d in self.voz.dichos(desde)):
                return True
            time.sleep(0.1)
        return False

    def empezar_orca(self):
        if self.localedef is not None:
            _, error = self.localedef.communicate(timeout=120)
            if self.localedef.returncode != 0:
                raise AssertionError("localedef: " + error.decode())
        desde = time.monotonic()
        self.orca = self.lanzar(["orca"])
        if not self.esperar_dicho(lambda t: "activado" in t.lower(), desde,
                                  60):
            raise AssertionError("Orca did not start: %s" % self.leer(
                "orca.log"))

    def empezar_navegador(self):
        if self.navegador == "firefox":
            self.lanzar(["firefox-esr", "--no-remote", "--profile",
                         self.ruta("perfil"), "--width", "1200",
                         "--height", "950", "about:blank"])
            clase = "firefox"
        else:
            self.lanzar(["chromium", "--no-sandbox",
                         "--force-renderer-accessibility", "--lang=es",
                         "--no-first-run", "--no-default-browser-check",
                         "--disable-background-networking",
                         "--user-data-dir=" + self.ruta("perfil"),
                         "--window-size=1200,950", "about:blank"])
            clase = "chromium"
        limite = time.monotonic() + 90
        ventanas = []
        while not ventanas:
            if time.monotonic() > limite:
                raise AssertionError("no %s window" % self.navegador)
            ventanas = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--class", clase],
                env=self.entorno, capture_output=True, text=True
            ).stdout.split()
            time.sleep(0.5)
        # No window manager: the keyboard goes where it is put.
        self.correr(["xdotool", "windowfocus", "--sync", ventanas[-1]])
        self.esperar_silencio(time.monotonic(), 2.0, 30)

    def leer(self, nombre):
        try:
            with open(self.ruta(nombre), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    # -- The person at the keyboard --

    def teclas(self, *nombres):
        self.correr(["xdotool", "key", "--delay", "60"] + list(nombres))

    def escribir(self, texto):
        if texto:
            self.correr(["xdotool", "type", "--delay", "60", texto])

    def responder(self, texto):
        """The answer typed, and Enter (xdotool's type takes every word
        after it as text, and types a line break as no Enter)."""
        self.escribir(texto)
        self.teclas("Return")

    def barra(self):
        """What the browser's focused object holds."""
        try:
            return self.correr(["/usr/bin/python3", "-c", ENFOCADO]).strip()
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired):
            return None

    def ir_a(self, direccion):
        """Ctrl+L, the address, checked (a key may be lost on a busy
        machine), and Enter; returns when Enter was pressed.  The load
        is held while the address is typed, which on a loaded machine
        took the browser most of a minute: it is the page's loading
        and dialogue that it is there for."""
        self.pausar(True)
        try:
            for _ in range(3):
                self.teclas("ctrl+l")
                time.sleep(0.3)
                self.escribir(direccion)
                escrito = self.barra_escrita(direccion)
                if escrito == direccion:
                    break
                print("  the address bar held %r; typed again" % escrito,
                      flush=True)
        finally:
            self.pausar(False)
        momento = time.monotonic()
        self.teclas("Return")
        return momento

    def barra_escrita(self, direccion):
        """What the address bar holds once the browser has taken the
        keys sent, which it does later than xdotool sends them, and
        on a busy machine with pauses of many seconds: the address, or
        what it has held unchanged for a second that is not the start
        of the address (a key lost)."""
        limite = time.monotonic() + 30
        antes, desde = None, time.monotonic()
        while time.monotonic() < limite:
            escrito = self.barra()
            if escrito == direccion:
                return escrito
            if escrito != antes:
                antes, desde = escrito, time.monotonic()
            elif (time.monotonic() - desde >= 1.0 and
                  not direccion.startswith(escrito or "")):
                break
            time.sleep(0.2)
        return antes

    def esperar_silencio(self, desde, quieto, plazo):
        """Waits until the voice has been quiet for quieto seconds
        (since desde, at least); False if it never is within plazo."""
        limite = time.monotonic() + plazo
        while time.monotonic() < limite:
            callada = self.voz.callada(desde)
            if callada is not None and callada >= quieto:
                return True
            time.sleep(0.1)
        return False

    def esperar_pregunta(self, palabras, desde, hitos):
        """Waits until the words have been said since desde and the
        voice has been quiet a moment, as a person waits for the
        question before answering; when they never come, until Orca
        has caught up with the keys (has said one of hitos, as the
        echo of Enter) and been quiet for a while.  Whether the words
        were said."""
        limite = time.monotonic() + PASO_MAXIMO
        while time.monotonic() < limite:
            oidas = []
            for d in self.voz.dichos(desde):
                oidas += normalizar(d[2])
            dicha = contiene(oidas, palabras)
            al_dia = any(contiene(oidas, normalizar(h)) for h in hitos)
            callada = self.voz.callada(desde)
            if callada is not None and (
                    (dicha and callada >= QUIETO) or
                    (al_dia and callada >= SILENCIO)):
                return dicha
            time.sleep(0.1)
        return False

    # -- Load --

    def cargar(self):
        """Every core kept busy, and Orca given less of them than the
        browser.  The load yields to the browser, as to whatever else
        the machine is doing (CI's other steps), but not to Orca."""
        for _ in range(os.cpu_count() or 2):
            self.cargas.append(subprocess.Popen(
                ["nice", "-n", "5", "/bin/sh", "-c", "while :; do :; done"],
                start_new_session=True))
        for tarea in os.listdir("/proc/%d/task" % self.orca.pid):
            os.setpriority(os.PRIO_PROCESS, int(tarea), 10)

    def pausar(self, pausa):
        for carga in self.cargas:
            carga.send_signal(signal.SIGSTOP if pausa else signal.SIGCONT)

    def descargar(self):
        for carga in self.cargas:
            carga.kill()
            carga.wait()
        self.cargas = []

    def cerrar(self):
        self.descargar()
        if self.localedef is not None and self.localedef.poll() is None:
            self.localedef.kill()
            self.localedef.wait()
        propios = procesos_de(self.base)
        for senal in (signal.SIGTERM, signal.SIGKILL):
            for pid in propios:
                try:
                    os.kill(pid, senal)
                except ProcessLookupError:
                    pass
            limite = time.monotonic() + 5
            while propios and time.monotonic() < limite:
                propios = procesos_de(self.base)
                time.sleep(0.1)
            if not propios:
                break
        if self.guardar:
            os.makedirs(self.guardar, exist_ok=True)
            for nombre in ("voz.log", "orca.log"):
                if os.path.exists(self.ruta(nombre)):
                    shutil.copy(self.ruta(nombre),
                                os.path.join(self.guardar, nombre))
        # A process that was ending may still have written a file.
        for _ in range(3):
            shutil.rmtree(self.base, ignore_errors=True)
            if not os.path.exists(self.base):
                break
            time.sleep(1)
        if propios:
            raise AssertionError("processes left running: %s" % propios)


def procesos_de(base):
    """The processes whose environment carries this desktop's mark."""
    marca = ("LECTOR_SESION=%s\0" % base).encode()
    propios = []
    for nombre in os.listdir("/proc"):
        if not nombre.isdigit() or int(nombre) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % nombre, "rb") as f:
                if marca in f.read() + b"\0":
                    propios.append(int(nombre))
        except OSError:
            pass
    return propios


def contiene(palabras, buscadas):
    """Whether buscadas come one after the other in palabras."""
    n = len(buscadas)
    return n > 0 and any(palabras[i:i + n] == buscadas
                         for i in range(len(palabras) - n + 1))


def apariciones(palabras, buscadas):
    n = len(buscadas)
    return [i for i in range(len(palabras) - n + 1)
            if palabras[i:i + n] == buscadas]


def creciente(posiciones):
    """The indices of a longest increasing run, not necessarily
    contiguous, of posiciones (None skipped): the items heard in order."""
    mejores = {}
    for i, p in enumerate(posiciones):
        if p is None:
            continue
        previo = max((mejores[j] for j in mejores if posiciones[j] < p),
                     key=len, default=[])
        mejores[i] = previo + [i]
    return set(max(mejores.values(), key=len, default=[]))


# -- One run of a dialogue, and what was wrong with what was heard -------

class Vez:
    """A program's dialogue typed at its page, and what was heard."""

    def __init__(self, escritorio, url, programa, pasos):
        self.programa = programa
        self.pasos = pasos
        # (when, answer, keys) for each step; no answer for the load.
        self.tecleado = []
        self.inicio = time.monotonic()
        momento = self.cargada = escritorio.ir_a(url)
        # The address's keys are echoed from the first, and late.
        self.tecleado.append((self.inicio, None, url + "\r"))
        escritorio.esperar_pregunta(self.senal(0), momento, EN_LA_TERMINAL)
        for i, respuesta in enumerate(DIALOGOS[programa], 1):
            momento = time.monotonic()
            escritorio.responder(respuesta)
            self.tecleado.append((momento, respuesta, respuesta + "\r"))
            escritorio.esperar_pregunta(self.senal(i), momento, ["intro"])
        escritorio.esperar_silencio(momento, 1.5, PASO_MAXIMO)
        self.segundos = time.monotonic() - self.inicio
        self.dichos = escritorio.voz.dichos(self.inicio)

    def senal(self, paso):
        """The words that tell the person the step's answer has come:
        its last line, or the end status after the last answer."""
        if paso == len(self.pasos) - 1:
            return normalizar(estado_final(self.programa))
        return normalizar(self.pasos[paso][-1])

    def eco(self, dicho):
        """Whether an utterance is Orca's echo of a key typed: the key's
        name, followed by a blank and the locking keys' state (none),
        as Orca's speech-dispatcher driver says it; said while the
        step's keys were typed or after."""
        if not dicho[2].endswith(" "):
            return False
        palabras = " ".join(normalizar(dicho[2]))
        for i, (momento, _, teclas) in enumerate(self.tecleado):
            hasta = (self.tecleado[i + 1][0] if i + 1 < len(self.tecleado)
                     else float("inf"))
            if momento - 0.5 <= dicho[0] < hasta:
                nombres = {NOMBRES_DE_TECLAS.get(t, t.lower()) for t in teclas}
                nombres |= ECO_DE_CONTROL
                return palabras in nombres
        return False

    def problemas(self):
        """What the person did not hear as they should have, a line
        each; none when all was well."""
        mal = []
        oido = [d for d in self.dichos
                if not self.eco(d) and not REPETIDO.match(d[2])]
        palabras, de_quien = [], []
        for n, d in enumerate(oido):
            nuevas = normalizar(d[2])
            palabras += nuevas
            de_quien += [n] * len(nuevas)
        # What must be heard, in order: the status that the program has
        # started, if said at all, before its first line; every line;
        # the end status last.
        esperado = [("%s está en marcha." % self.programa, False)]
        for paso in self.pasos:
            esperado += [(linea, True) for linea in paso]
        esperado.append((estado_final(self.programa), True))
        posiciones, usadas, tramos = [], {}, []
        for texto, obligatorio in esperado:
            buscadas = normalizar(texto)
            clave = tuple(buscadas)
            todas = apariciones(palabras, buscadas)
            usadas[clave] = usadas.get(clave, 0) + 1
            veces_esperada = sum(1 for t, _ in esperado
                                 if tuple(normalizar(t)) == clave)
            if usadas[clave] == 1 and len(todas) > veces_esperada:
                mal.append("said %d times: %r" % (len(todas), texto))
            if usadas[clave] <= len(todas):
                p = todas[usadas[clave] - 1]
                posiciones.append(p)
                tramos.append((p, p + len(buscadas)))
                cortado = [oido[k][2] for k in set(de_quien[p:p + len(buscadas)])
                           if oido[k][1] is None]
                if cortado:
                    mal.append("cut short: %r" % texto)
            else:
                posiciones.append(None)
                if obligatorio:
                    mal.append("never said: %r" % texto)
        en_orden = creciente(posiciones)
        for i, (texto, _) in enumerate(esperado):
            if posiciones[i] is not None and i not in en_orden:
                mal.append("out of order: %r" % texto)
        # The typed answers, or any piece of them, said outside the
        # lines heard between their first key and the next answer's.
        cubiertas = set()
        for a, b in tramos:
            cubiertas.update(range(a, b))
        for i, (momento, respuesta, _) in enumerate(self.tecleado):
            if not respuesta:
                continue
            hasta = (self.tecleado[i + 1][0] if i + 1 < len(self.tecleado)
                     else float("inf"))
            piezas = {t[a:b] for t in normalizar(respuesta)
                      for a in range(len(t)) for b in range(a + 1, len(t) + 1)}
            for p, palabra in enumerate(palabras):
                dicho = oido[de_quien[p]]
                if (palabra in piezas and p not in cubiertas and
                        momento <= dicho[0] < hasta):
                    mal.append("typed answer %r said by the page: %r in %r"
                               % (respuesta, palabra, dicho[2]))
        # The programs' own words are theirs ("Precione ENTER").
        suyas = set()
        for texto, _ in esperado:
            suyas.update(normalizar(texto))
        for d in self.dichos:
            ingles = sorted(set(normalizar(d[2])) & INGLES - suyas)
            if ingles:
                mal.append("English %s in %r" % (", ".join(ingles), d[2]))
        return mal

    def transcripcion(self):
        lineas = []
        for d in self.dichos:
            marca = ("echo" if self.eco(d) else
                     "cut " if d[1] is None else "    ")
            lineas.append("    %6.2f %s %s" % (d[0] - self.inicio, marca,
                                              json.dumps(d[2],
                                                         ensure_ascii=False)))
        lineas.append("    %6.2f key  Ctrl+L, the address" % 0)
        lineas.append("    %6.2f key  ⏎ (the page loads)"
                      % (self.cargada - self.inicio))
        for momento, respuesta, _ in self.tecleado[1:]:
            lineas.append("    %6.2f key  %s" % (
                momento - self.inicio,
                json.dumps(respuesta + "⏎", ensure_ascii=False)))
        return sorted(lineas, key=lambda l: float(l.split()[0]))


def argumentos():
    p = argparse.ArgumentParser(
        description="The page read by Orca in a real browser; each program "
        "heard as the Linux build writes it.")
    p.add_argument("sitio", help="the built site, as build/web/web/sitio")
    p.add_argument("--linux", default=os.path.join(RAIZ, "build", "default"),
                   help="a Linux build of the programs (build/default)")
    p.add_argument("--veces", default="1,2",
                   help="runs of each dialogue in each condition, in the "
                   "order of --condiciones, or one number for all")
    p.add_argument("--condiciones", default="reposo,carga",
                   help="reposo (a quiet machine), carga (cores busy, Orca "
                   "at a lower priority), or both, comma-separated")
    p.add_argument("--navegador", choices=sorted(NAVEGADORES),
                   default="firefox")
    p.add_argument("--programas", default=",".join(DIALOGOS))
    p.add_argument("--letras", type=float, default=80,
                   help="letters a second the voice says")
    p.add_argument("--guardar", help="a folder to keep the logs in")
    return p.parse_args()


def main():
    args = argumentos()
    problema = falta(args.navegador)
    if problema is None and not os.path.isfile(
            os.path.join(args.sitio, "index.html")):
        problema = "no site in %s: build the web preset first" % args.sitio
    programas = args.programas.split(",")
    if problema is None and not all(
            os.access(os.path.join(args.linux, p, p), os.X_OK)
            for p in programas):
        problema = ("no Linux build in %s to compare with: build the "
                    "default preset first" % args.linux)
    if problema:
        print("SKIPPED:", problema)
        sys.exit(SKIP)
    pasos = {p: salida_linux(args.linux, p) for p in programas}
    # What the desktop started is in sessions of its own, out of reach
    # of a signal to this one's group: it is ended by the finally below.
    for senal in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(senal, lambda numero, _: sys.exit(128 + numero))
    servidor = servir.servidor(os.path.abspath(args.sitio), 0, callado=True)
    threading.Thread(target=servidor.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % servidor.server_address[1]
    empiezo = time.monotonic()
    fallidas = total = 0
    escritorio = None
    try:
        escritorio = Escritorio(args.navegador, args.letras, args.guardar)
        print("desktop ready in %.0f s" % (time.monotonic() - empiezo),
              flush=True)
        # Orca's first pages on a fresh desktop have most often carried
        # a piece of one update into another (below): the first
        # program's dialogue runs once before any that is judged.
        Vez(escritorio, url + programas[0] + ".html", programas[0],
            pasos[programas[0]])
        print("a first run, not judged, in %.0f s" % (
            time.monotonic() - empiezo), flush=True)
        condiciones = args.condiciones.split(",")
        veces = [int(n) for n in args.veces.split(",")]
        for condicion, n in zip(condiciones, veces * len(condiciones)
                                if len(veces) == 1 else veces):
            if condicion == "carga":
                escritorio.cargar()
            for vez in range(1, n + 1):
                for programa in programas:
                    total += 1
                    # Orca has carried a piece of an update it had said
                    # into a later one, on the same page or the next:
                    # the page of 61dd1bd too, on this machine.  A run
                    # that fails is shown whole and made again, twice at
                    # most: the suite fails when a run fails three times.
                    for intento in ("", " (again)", " (a third time)"):
                        corrida = Vez(escritorio, url + programa + ".html",
                                      programa, pasos[programa])
                        mal = corrida.problemas()
                        print("%s, %s, run %d%s (%.0f s): %s" % (
                            programa, condicion, vez, intento,
                            corrida.segundos, "FAILED" if mal else "ok"),
                            flush=True)
                        for linea in mal:
                            print("  " + linea)
                        if not mal:
                            break
                        print("  heard (seconds from the run's start):")
                        print("\n".join(corrida.transcripcion()), flush=True)
                    fallidas += bool(mal)
            escritorio.descargar()
    finally:
        if escritorio is not None:
            escritorio.cerrar()
        servidor.shutdown()
        servidor.server_close()
    print("%d of %d runs heard as they should be, in %.0f s" % (
        total - fallidas, total, time.monotonic() - empiezo))
    sys.exit(1 if fallidas else 0)


if __name__ == "__main__":
    main()
