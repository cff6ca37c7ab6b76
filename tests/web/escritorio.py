"""A desktop of its own for a screen reader: Xvfb, a D-Bus session, the
accessibility bus, speech-dispatcher, Orca and one browser, all run as a
Unix user made for the run (when the suite runs as root) under a home,
runtime folder and D-Bus session of their own.  A user of its own keeps
its Orca apart from any other on the machine (Orca allows one a user),
and lets Chromium sandbox itself, which it cannot do as root.  What it
starts carries LECTOR_SESION in its environment and runs as that user;
it is ended by those marks, and the user is removed.

The voice is speech-dispatcher's generic module running a small script
that writes each utterance to a log instead of speaking it, taking as
long as a voice would.  Orca notes in a log of its own what it was
handed for a live region, what its flood rule dropped and where it
flushed its queue, which is the evidence that a loss was its own.
"""

import json
import os
import pwd
import secrets
import shutil
import signal
import subprocess
import tempfile
import time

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

# A message whole, as a voice says it: the module's pieces, of 300 bytes
# or ending at a full stop (that of "10.00" too), began inside a word,
# an SSML entity or a mark, whose remains it then said.  A character no
# program writes is its only delimiter; it still cuts at a blank line.
MODULO = """GenericExecuteSynth "{python} -S -E {voz} \\'$DATA\\'"
GenericMaxChunkLength 100000
GenericDelimiters "^"
GenericLanguage "es" "es" "utf-8"
AddVoice "es" "MALE1" "es"
DefaultVoice "es"
"""

# Orca's evidence, noted with the voice's clock: each live-region
# message it queued and each it spoke, each event its flood rule
# dropped, each it took for a duplicate of the last, each flush of its
# queue, and why it said text put in the text area (a typed answer said
# back).  Orca's whole debug log slows it
# down; its debug lines are not formatted at all unless asked for, so
# the few that matter are taken from the functions that make them.
PRUEBAS_DE_ORCA = r'''
import json, os, time
from orca import debug, liveregions

_registro = os.environ["ORCA_PRUEBAS"]

def _anotar(que, texto=""):
    with open(_registro, "a", encoding="utf-8") as f:
        f.write("%.3f %s %s\n" % (time.monotonic(), que,
                                   json.dumps(str(texto), ensure_ascii=False)))

_println = debug.println
def println(level, text="", timestamp=False):
    if ("flood" in text or "not in active tab" in text or
            "Flushing live region" in text or "duplicate" in text or
            "Insertion is believed" in text):
        _anotar("DEBUG", text)
    return _println(level, text, timestamp)
debug.println = println

_mensaje = liveregions.LiveRegionManager._getMessage
def _getMessage(self, event):
    mensaje = _mensaje(self, event)
    if mensaje:
        _anotar("QUEUED", " ".join(mensaje["content"]))
    return mensaje
liveregions.LiveRegionManager._getMessage = _getMessage

_guardar = liveregions.LiveRegionManager._cacheMessage
def _cacheMessage(self, utts):
    _anotar("PRESENTED", " ".join(utts))
    return _guardar(self, utts)
liveregions.LiveRegionManager._cacheMessage = _cacheMessage

_vaciar = liveregions.LiveRegionManager.flushMessages
def flushMessages(self):
    for _, _, mensaje, _ in self.msg_queue.queue:
        _anotar("FLUSHED", " ".join(mensaje["content"]))
    return _vaciar(self)
liveregions.LiveRegionManager.flushMessages = flushMessages
'''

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


def locale_espanol():
    """Whether the machine has a Spanish UTF-8 locale built."""
    return "es_ES.utf8" in subprocess.run(
        ["locale", "-a"], capture_output=True, text=True).stdout.split()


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
                # The voice may be writing the last line.
                if not linea.endswith("\n"):
                    break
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


def pruebas_de_orca(ruta, desde=0.0):
    """Orca's notes since desde: (time, kind, text)."""
    notas = []
    try:
        with open(ruta, encoding="utf-8") as f:
            for linea in f:
                partes = linea.rstrip("\n").split(" ", 2)
                if len(partes) == 3 and float(partes[0]) >= desde:
                    notas.append((float(partes[0]), partes[1],
                                  json.loads(partes[2])))
    except (OSError, ValueError):
        pass
    return notas


def procesos(base, uid):
    """The processes whose environment carries this desktop's mark, or
    that run as its user."""
    marca = ("LECTOR_SESION=%s\0" % base).encode()
    propios = []
    for nombre in os.listdir("/proc"):
        if not nombre.isdigit() or int(nombre) == os.getpid():
            continue
        try:
            # One ended but not yet waited for is no longer running.
            with open("/proc/%s/stat" % nombre) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            if uid is not None and os.stat("/proc/" + nombre).st_uid == uid:
                propios.append(int(nombre))
                continue
            with open("/proc/%s/environ" % nombre, "rb") as f:
                if marca in f.read() + b"\0":
                    propios.append(int(nombre))
        except OSError:
            pass
    return propios


class Escritorio:
    """The desktop, its user, and the browser in it."""

    def __init__(self, navegador, letras, guardar=None):
        self.navegador = navegador
        self.guardar = guardar
        self.cargas = []
        self.lanzados = []
        self.orca = self.localedef = None
        self.usuario = self.uid = None
        self.base = tempfile.mkdtemp(prefix="lector-")
        try:
            self.crear_usuario()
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

    # -- Its user --

    def crear_usuario(self):
        """As root, a user whose name is this run's alone; else the
        user the suite runs as, which must not be root's."""
        if os.getuid() != 0:
            return
        nombre = "lector-%d-%s" % (os.getpid(), secrets.token_hex(3))
        subprocess.run(["useradd", "--no-create-home", "--home-dir",
                        self.ruta("casa"), "--shell", "/usr/sbin/nologin",
                        "--user-group", nombre], check=True,
                       capture_output=True)
        self.usuario = nombre
        entrada = pwd.getpwnam(nombre)
        self.uid, self.gid = entrada.pw_uid, entrada.pw_gid

    def como_usuario(self):
        if self.usuario is None:
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def preparar_entorno(self, letras):
        casa = self.ruta("casa")
        for carpeta in ("casa/.config/speech-dispatcher/modules",
                        "casa/.local/share/orca", "casa/.cache", "run",
                        "speechd", "perfil", "locales"):
            os.makedirs(self.ruta(carpeta))
        entorno = {k: v for k, v in os.environ.items()
                   if not k.startswith(("DBUS_", "AT_SPI", "XDG_", "LC_"))
                   and k not in ("DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE",
                                 "LANG", "LANGUAGE", "SESSION_MANAGER",
                                 "USER", "LOGNAME", "MAIL")}
        if self.usuario is not None:
            entorno.update(USER=self.usuario, LOGNAME=self.usuario)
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
            VOZ_REGISTRO=self.ruta("voz.log"), VOZ_LETRAS=str(letras),
            ORCA_PRUEBAS=self.ruta("orca-pruebas.log"))
        voz = self.ruta("voz.py")
        with open(voz, "w") as f:
            f.write(VOZ)
        configuracion = os.path.join(casa, ".config", "speech-dispatcher")
        with open(os.path.join(configuracion, "speechd.conf"), "w") as f:
            f.write(SPEECHD.format(base=self.base))
        with open(os.path.join(configuracion, "modules", "voz.conf"),
                  "w") as f:
            f.write(MODULO.format(python="/usr/bin/python3", voz=voz))
        with open(os.path.join(casa, ".local", "share", "orca",
                               "orca-customizations.py"), "w") as f:
            f.write(PRUEBAS_DE_ORCA)
        # speech-dispatcher wants a sound output even for a voice that
        # writes text.
        with open(os.path.join(casa, ".libao"), "w") as f:
            f.write("default_driver=null\n")
        with open(self.ruta("perfil", "user.js"), "w") as f:
            for nombre, valor in PREFERENCIAS_FIREFOX.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(nombre),
                                                   json.dumps(valor)))
        self.voz = Voz(self.ruta("voz.log"), letras)
        open(self.ruta("orca-pruebas.log"), "w").close()
        if self.usuario is not None:
            for raiz, carpetas, archivos in os.walk(self.base):
                for nombre in carpetas + archivos:
                    os.chown(os.path.join(raiz, nombre), self.uid, self.gid)
            os.chown(self.base, self.uid, self.gid)
        os.chmod(self.ruta("run"), 0o700)
        return entorno

    # -- What runs in it --

    def lanzar(self, orden, **opciones):
        salida = open(self.ruta(os.path.basename(orden[0]) + ".salida"), "ab")
        opciones.setdefault("stdout", salida)
        proceso = subprocess.Popen(
            orden, env=self.entorno, stdin=subprocess.DEVNULL, stderr=salida,
            start_new_session=True, **self.como_usuario(), **opciones)
        self.lanzados.append(proceso)
        return proceso

    def correr(self, orden, plazo=60, **opciones):
        return subprocess.run(orden, env=self.entorno, check=True,
                              timeout=plazo, capture_output=True, text=True,
                              **self.como_usuario(), **opciones).stdout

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
            if self.usuario is not None:
                for raiz, carpetas, archivos in os.walk(self.ruta("locales")):
                    for nombre in carpetas + archivos:
                        os.chown(os.path.join(raiz, nombre), self.uid,
                                 self.gid)
        desde = time.monotonic()
        self.orca = self.lanzar(["orca"])
        if not self.esperar_dicho(lambda t: "activado" in t.lower(), desde,
                                  60):
            raise AssertionError("Orca did not start: %s" % self.leer(
                "orca.salida"))

    def empezar_navegador(self):
        if self.navegador == "firefox":
            self.lanzar(["firefox-esr", "--no-remote", "--profile",
                         self.ruta("perfil"), "--width", "1200",
                         "--height", "950", "about:blank"])
            clase = "firefox"
        else:
            # Sandboxed: as a user of its own it needs no --no-sandbox.
            self.lanzar(["chromium", "--force-renderer-accessibility",
                         "--lang=es", "--no-first-run",
                         "--no-default-browser-check",
                         "--disable-background-networking",
                         "--password-store=basic",
                         "--user-data-dir=" + self.ruta("perfil"),
                         "--window-size=1200,950", "about:blank"])
            clase = "chromium"
        limite = time.monotonic() + 90
        ventanas = []
        while not ventanas:
            if time.monotonic() > limite:
                raise AssertionError("no %s window: %s" % (
                    self.navegador, self.leer(os.path.basename(
                        "firefox-esr" if clase == "firefox" else "chromium")
                        + ".salida")))
            ventanas = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--class", clase],
                env=self.entorno, capture_output=True, text=True,
                **self.como_usuario()).stdout.split()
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

    def notas_de_orca(self, desde=0.0):
        return pruebas_de_orca(self.ruta("orca-pruebas.log"), desde)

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
        if self.orca is not None:
            for tarea in os.listdir("/proc/%d/task" % self.orca.pid):
                try:
                    os.setpriority(os.PRIO_PROCESS, int(tarea), 0)
                except OSError:
                    pass

    def cerrar(self):
        self.descargar()
        if self.localedef is not None and self.localedef.poll() is None:
            self.localedef.kill()
            self.localedef.wait()
        propios = procesos(self.base, self.uid)
        for senal in (signal.SIGTERM, signal.SIGKILL):
            for pid in propios:
                try:
                    os.kill(pid, senal)
                except ProcessLookupError:
                    pass
            limite = time.monotonic() + 5
            while propios and time.monotonic() < limite:
                propios = procesos(self.base, self.uid)
                time.sleep(0.1)
            if not propios:
                break
        for proceso in self.lanzados:
            proceso.poll()
        if self.guardar:
            os.makedirs(self.guardar, exist_ok=True)
            for nombre in ("voz.log", "orca-pruebas.log", "orca.salida"):
                if os.path.exists(self.ruta(nombre)):
                    shutil.copy(self.ruta(nombre),
                                os.path.join(self.guardar, nombre))
        # A process that was ending may still have written a file.
        for _ in range(3):
            shutil.rmtree(self.base, ignore_errors=True)
            if not os.path.exists(self.base):
                break
            time.sleep(1)
        if self.usuario is not None and not propios:
            subprocess.run(["userdel", self.usuario], capture_output=True)
        if propios:
            raise AssertionError("processes left running: %s" % propios)
