"""A desktop of its own for a screen reader: Xvfb, a D-Bus session, the
accessibility bus, speech-dispatcher, Orca and one browser, all run as a
Unix user made for the run (when the suite runs as root) under a home,
runtime folder and D-Bus session of their own.  A user of its own keeps
its Orca apart from any other on the machine (Orca allows one a user),
and lets Chromium sandbox itself, which it cannot do as root.  What it
starts carries READER_SESSION in its environment and runs as that user;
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
# lasts as long as its letters take at VOICE_LETTERS a second; speech
# stopped by Orca (a key, a newer message) kills it, and leaves a
# START with no END.
VOICE = r'''
import json, os, sys, time
text = sys.argv[1] if len(sys.argv) > 1 else ""
# The generic module hands on, after a message, a line "." and the
# remains of earlier, longer ones in its buffer, cut inside SSML marks
# (seen after long gradestats runs): no program writes such a line, and
# a voice would not say what follows it.
text = text.split("\n.\n")[0]
def note(line):
    with open(os.environ["VOICE_LOG"], "a", encoding="utf-8") as f:
        f.write(line + "\n")
note("START %.3f %d %s" % (time.monotonic(), os.getpid(),
                            json.dumps(text, ensure_ascii=False)))
time.sleep(max(len(text), 1) / float(os.environ["VOICE_LETTERS"]))
note("END %.3f %d" % (time.monotonic(), os.getpid()))
'''

SPEECHD = """LogDir "{base}/speechd"
AudioOutputMethod "libao"
AddModule "voice" "sd_generic" "voice.conf"
DefaultModule voice
DefaultLanguage "es"
"""

# A message whole, as a voice says it: the module's pieces, of 300 bytes
# or ending at a full stop (that of "10.00" too), began inside a word,
# an SSML entity or a mark, whose remains it then said.  A character no
# program writes is its only delimiter; it still cuts at a blank line.
MODULE = """GenericExecuteSynth "{python} -S -E {voice} \\'$DATA\\'"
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
ORCA_EVIDENCE_CODE = r'''
import json, os, time
from orca import debug, liveregions

_log = os.environ["ORCA_EVIDENCE"]

def _note(what, text=""):
    with open(_log, "a", encoding="utf-8") as f:
        f.write("%.3f %s %s\n" % (time.monotonic(), what,
                                   json.dumps(str(text), ensure_ascii=False)))

_println = debug.println
def println(level, text="", timestamp=False):
    if ("flood" in text or "not in active tab" in text or
            "Flushing live region" in text or "duplicate" in text or
            "Insertion is believed" in text):
        _note("DEBUG", text)
    return _println(level, text, timestamp)
debug.println = println

_message = liveregions.LiveRegionManager._getMessage
def _getMessage(self, event):
    message = _message(self, event)
    if message:
        _note("QUEUED", " ".join(message["content"]))
    return message
liveregions.LiveRegionManager._getMessage = _getMessage

_cache = liveregions.LiveRegionManager._cacheMessage
def _cacheMessage(self, utts):
    _note("PRESENTED", " ".join(utts))
    return _cache(self, utts)
liveregions.LiveRegionManager._cacheMessage = _cacheMessage

_flush = liveregions.LiveRegionManager.flushMessages
def flushMessages(self):
    for _, _, message, _ in self.msg_queue.queue:
        _note("FLUSHED", " ".join(message["content"]))
    return _flush(self)
liveregions.LiveRegionManager.flushMessages = flushMessages
'''

FIREFOX_PREFERENCES = {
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


def spanish_locale():
    """Whether the machine has a Spanish UTF-8 locale built."""
    return "es_ES.utf8" in subprocess.run(
        ["locale", "-a"], capture_output=True, text=True).stdout.split()


class Voice:
    """The log of what speech-dispatcher's voice said."""

    def __init__(self, path, letters):
        self.path = path
        self.letters = letters
        open(path, "w").close()

    def utterances(self, since=0.0):
        """Each utterance started at or after since: [start, end or
        None, text]."""
        every, unfinished = [], {}
        with open(self.path, encoding="utf-8") as f:
            for line in f:
                # The voice may be writing the last line.
                if not line.endswith("\n"):
                    break
                parts = line.rstrip("\n").split(" ", 3)
                if parts[0] == "START" and len(parts) == 4:
                    utterance = [float(parts[1]), None, json.loads(parts[3])]
                    unfinished[parts[2]] = utterance
                    every.append(utterance)
                elif parts[0] == "END" and parts[2] in unfinished:
                    unfinished.pop(parts[2])[1] = float(parts[1])
        return [d for d in every if d[0] >= since]

    def silent_for(self, since):
        """Seconds since the voice last ended, if nothing started since
        since is still being said; else None.  Speech cut short leaves
        no END: an utterance is over when a later one has started, or
        when it would have ended by now."""
        utterances = self.utterances()
        latest = since
        now = time.monotonic()
        for d in utterances:
            end = d[1]
            if end is None:
                end = d[0] + max(len(d[2]), 1) / self.letters + 1.0
                if d is utterances[-1] and end > now:
                    return None
            latest = max(latest, min(end, now))
        return now - latest


def orca_evidence(path, since=0.0):
    """Orca's notes after since: (time, kind, text)."""
    notes = []
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 2)
                if len(parts) == 3 and float(parts[0]) >= since:
                    notes.append((float(parts[0]), parts[1],
                                  json.loads(parts[2])))
    except (OSError, ValueError):
        pass
    return notes


def processes(base, uid):
    """The processes whose environment carries this desktop's mark, or
    that run as its user."""
    mark = ("READER_SESSION=%s\0" % base).encode()
    ours = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            # One ended but not yet waited for is no longer running.
            with open("/proc/%s/stat" % name) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
            if uid is not None and os.stat("/proc/" + name).st_uid == uid:
                ours.append(int(name))
                continue
            with open("/proc/%s/environ" % name, "rb") as f:
                if mark in f.read() + b"\0":
                    ours.append(int(name))
        except OSError:
            pass
    return ours


class Desktop:
    """The desktop, its user, and the browser in it."""

    def __init__(self, browser, letters, keep=None):
        self.browser = browser
        self.keep = keep
        self.loads = []
        self.launched = []
        self.orca = self.localedef = None
        self.user = self.uid = None
        self.base = tempfile.mkdtemp(prefix="reader-")
        try:
            self.make_user()
            self.environment = self.prepare_environment(letters)
            self.start_x()
            self.start_dbus()
            self.start_orca()
            self.start_browser()
        except BaseException:
            self.close()
            raise

    def path(self, *parts):
        return os.path.join(self.base, *parts)

    # -- Its user --

    def make_user(self):
        """As root, a user whose name is this run's alone; else the
        user the suite runs as, which must not be root's."""
        if os.getuid() != 0:
            return
        name = "reader-%d-%s" % (os.getpid(), secrets.token_hex(3))
        subprocess.run(["useradd", "--no-create-home", "--home-dir",
                        self.path("home"), "--shell", "/usr/sbin/nologin",
                        "--user-group", name], check=True,
                       capture_output=True)
        self.user = name
        entry = pwd.getpwnam(name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def as_user(self):
        if self.user is None:
            return {}
        return {"user": self.uid, "group": self.gid, "extra_groups": []}

    def prepare_environment(self, letters):
        home = self.path("home")
        for folder in ("home/.config/speech-dispatcher/modules",
                       "home/.local/share/orca", "home/.cache", "run",
                       "speechd", "profile", "locales"):
            os.makedirs(self.path(folder))
        environment = {
            k: v for k, v in os.environ.items()
            if not k.startswith(("DBUS_", "AT_SPI", "XDG_", "LC_"))
            and k not in ("DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE",
                          "LANG", "LANGUAGE", "SESSION_MANAGER",
                          "USER", "LOGNAME", "MAIL")}
        if self.user is not None:
            environment.update(USER=self.user, LOGNAME=self.user)
        # A Spanish person's locale, built for this desktop when the
        # machine has none.  Under C.UTF-8 with LANGUAGE=es, Orca and
        # Firefox speak Spanish too, but Orca announced the terminal's
        # text area again at the first key and never said adder's
        # first lines (3 runs of 3; with the locale, 0 of 3).
        environment.update(
            LANG="es_ES.UTF-8", LANGUAGE="es_ES:es", LC_ALL="es_ES.UTF-8")
        if not spanish_locale():
            environment["LOCPATH"] = self.path("locales")
            self.localedef = subprocess.Popen(
                ["localedef", "-i", "es_ES", "-f", "UTF-8",
                 self.path("locales", "es_ES.UTF-8")],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        environment.update(
            HOME=home, XDG_RUNTIME_DIR=self.path("run"),
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
            XDG_DATA_HOME=os.path.join(home, ".local", "share"),
            XDG_CACHE_HOME=os.path.join(home, ".cache"),
            GTK_MODULES="gail:atk-bridge", GNOME_ACCESSIBILITY="1",
            READER_SESSION=self.base,
            VOICE_LOG=self.path("voice.log"), VOICE_LETTERS=str(letters),
            ORCA_EVIDENCE=self.path("orca-evidence.log"))
        voice = self.path("voice.py")
        with open(voice, "w") as f:
            f.write(VOICE)
        config = os.path.join(home, ".config", "speech-dispatcher")
        with open(os.path.join(config, "speechd.conf"), "w") as f:
            f.write(SPEECHD.format(base=self.base))
        with open(os.path.join(config, "modules", "voice.conf"),
                  "w") as f:
            f.write(MODULE.format(python="/usr/bin/python3", voice=voice))
        with open(os.path.join(home, ".local", "share", "orca",
                               "orca-customizations.py"), "w") as f:
            f.write(ORCA_EVIDENCE_CODE)
        # speech-dispatcher wants a sound output even for a voice that
        # writes text.
        with open(os.path.join(home, ".libao"), "w") as f:
            f.write("default_driver=null\n")
        with open(self.path("profile", "user.js"), "w") as f:
            for name, value in FIREFOX_PREFERENCES.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name),
                                                   json.dumps(value)))
        self.voice = Voice(self.path("voice.log"), letters)
        open(self.path("orca-evidence.log"), "w").close()
        if self.user is not None:
            for root, folders, files in os.walk(self.base):
                for name in folders + files:
                    os.chown(os.path.join(root, name), self.uid, self.gid)
            os.chown(self.base, self.uid, self.gid)
        os.chmod(self.path("run"), 0o700)
        return environment

    # -- What runs in it --

    def launch(self, order, **options):
        output = open(self.path(os.path.basename(order[0]) + ".output"), "ab")
        options.setdefault("stdout", output)
        process = subprocess.Popen(
            order, env=self.environment, stdin=subprocess.DEVNULL,
            stderr=output, start_new_session=True, **self.as_user(), **options)
        self.launched.append(process)
        return process

    def run(self, order, deadline=60, **options):
        return subprocess.run(order, env=self.environment, check=True,
                              timeout=deadline, capture_output=True, text=True,
                              **self.as_user(), **options).stdout

    def start_x(self):
        read, write = os.pipe()
        self.launch(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp",
                     "-screen", "0", "1280x1024x24"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as f:
            screen = f.readline().strip()
        if not screen:
            raise AssertionError("Xvfb did not start")
        self.environment["DISPLAY"] = ":" + screen

    def start_dbus(self):
        address = self.run([
            "dbus-daemon", "--session", "--fork", "--print-address=1",
            "--address=unix:path=" + self.path("run", "bus")]).split()[0]
        self.environment["DBUS_SESSION_BUS_ADDRESS"] = address
        self.launch(["/usr/libexec/at-spi-bus-launcher",
                     "--launch-immediately"])
        # What a desktop sets when the person turns a screen reader on;
        # gsettings on a private bus does not reach the launcher.
        limit = time.monotonic() + 30
        for flag in ("IsEnabled", "ScreenReaderEnabled"):
            while True:
                try:
                    self.run([
                        "gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                        "--object-path", "/org/a11y/bus", "--method",
                        "org.freedesktop.DBus.Properties.Set",
                        "org.a11y.Status", flag, "<true>"])
                    break
                except subprocess.CalledProcessError:
                    if time.monotonic() > limit:
                        raise
                    time.sleep(0.2)

    def wait_said(self, what, since, deadline):
        """Waits until an utterance after since says what (a function of
        its text)."""
        limit = time.monotonic() + deadline
        while time.monotonic() < limit:
            if any(what(d[2]) for d in self.voice.utterances(since)):
                return True
            time.sleep(0.1)
        return False

    def start_orca(self):
        if self.localedef is not None:
            _, error = self.localedef.communicate(timeout=120)
            if self.localedef.returncode != 0:
                raise AssertionError("localedef: " + error.decode())
            if self.user is not None:
                for root, folders, files in os.walk(self.path("locales")):
                    for name in folders + files:
                        os.chown(os.path.join(root, name), self.uid,
                                 self.gid)
        since = time.monotonic()
        self.orca = self.launch(["orca"])
        if not self.wait_said(lambda t: "activado" in t.lower(), since,
                              60):
            raise AssertionError("Orca did not start: %s" % self.read(
                "orca.output"))

    def start_browser(self):
        if self.browser == "firefox":
            self.launch(["firefox-esr", "--no-remote", "--profile",
                         self.path("profile"), "--width", "1200",
                         "--height", "950", "about:blank"])
            kind = "firefox"
        else:
            # Sandboxed: as a user of its own it needs no --no-sandbox.
            self.launch(["chromium", "--force-renderer-accessibility",
                         "--lang=es", "--no-first-run",
                         "--no-default-browser-check",
                         "--disable-background-networking",
                         "--password-store=basic",
                         "--user-data-dir=" + self.path("profile"),
                         "--window-size=1200,950", "about:blank"])
            kind = "chromium"
        limit = time.monotonic() + 90
        windows = []
        while not windows:
            if time.monotonic() > limit:
                raise AssertionError("no %s window: %s" % (
                    self.browser, self.read(os.path.basename(
                        "firefox-esr" if kind == "firefox" else "chromium")
                        + ".output")))
            windows = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--class", kind],
                env=self.environment, capture_output=True, text=True,
                **self.as_user()).stdout.split()
            time.sleep(0.5)
        # No window manager: the keyboard goes where it is put.
        self.run(["xdotool", "windowfocus", "--sync", windows[-1]])
        self.wait_silence(time.monotonic(), 2.0, 30)

    def read(self, name):
        try:
            with open(self.path(name), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def orca_notes(self, since=0.0):
        return orca_evidence(self.path("orca-evidence.log"), since)

    def wait_silence(self, since, quiet, deadline):
        """Waits until the voice has been quiet for quiet seconds
        (after since, at least); False if it never is within deadline."""
        limit = time.monotonic() + deadline
        while time.monotonic() < limit:
            silent_for = self.voice.silent_for(since)
            if silent_for is not None and silent_for >= quiet:
                return True
            time.sleep(0.1)
        return False

    # -- Load --

    def load_cores(self):
        """Every core kept busy, and Orca given less of them than the
        browser.  The load yields to the browser, as to whatever else
        the machine is doing (CI's other steps), but not to Orca."""
        for _ in range(os.cpu_count() or 2):
            self.loads.append(subprocess.Popen(
                ["nice", "-n", "5", "/bin/sh", "-c", "while :; do :; done"],
                start_new_session=True))
        for task in os.listdir("/proc/%d/task" % self.orca.pid):
            os.setpriority(os.PRIO_PROCESS, int(task), 10)

    def pause_cores(self, pause):
        for load in self.loads:
            load.send_signal(signal.SIGSTOP if pause else signal.SIGCONT)

    def unload_cores(self):
        for load in self.loads:
            load.kill()
            load.wait()
        self.loads = []
        if self.orca is not None:
            for task in os.listdir("/proc/%d/task" % self.orca.pid):
                try:
                    os.setpriority(os.PRIO_PROCESS, int(task), 0)
                except OSError:
                    pass

    def close(self):
        self.unload_cores()
        if self.localedef is not None and self.localedef.poll() is None:
            self.localedef.kill()
            self.localedef.wait()
        ours = processes(self.base, self.uid)
        for signal_ in (signal.SIGTERM, signal.SIGKILL):
            for pid in ours:
                try:
                    os.kill(pid, signal_)
                except ProcessLookupError:
                    pass
            limit = time.monotonic() + 5
            while ours and time.monotonic() < limit:
                ours = processes(self.base, self.uid)
                time.sleep(0.1)
            if not ours:
                break
        for process in self.launched:
            process.poll()
        if self.keep:
            os.makedirs(self.keep, exist_ok=True)
            for name in ("voice.log", "orca-evidence.log", "orca.output"):
                if os.path.exists(self.path(name)):
                    shutil.copy(self.path(name),
                                os.path.join(self.keep, name))
        # A process that was ending may still have written a file.
        for _ in range(3):
            shutil.rmtree(self.base, ignore_errors=True)
            if not os.path.exists(self.base):
                break
            time.sleep(1)
        if self.user is not None and not ours:
            subprocess.run(["userdel", self.user], capture_output=True)
        if ours:
            raise AssertionError("processes left running: %s" % ours)
