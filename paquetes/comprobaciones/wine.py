"""A Wine prefix of its own, and which Wine runs a Windows program:
shared by the checks of the zip and of the installer.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import wine_server

# Wine's own processes, which stay as long as its server does: what a
# command started is done when none but these is left.  Their names are
# the programs' own, which Wine gives its Linux processes, under qemu
# too.  The service of Windows Installer is msiexec.exe /V.
SERVICES = {"services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe",
            "rpcss.exe", "explorer.exe"}


class Wine:
    """A Wine prefix of its own, started once for the dialogues."""

    def __init__(self, loader, command):
        self.command = command
        # The server runs where its programs do (tests/wine_server.py).
        self.server = command[:-1] + [
            os.path.join(os.path.dirname(loader), "wineserver")]
        self.prefix = tempfile.mkdtemp()
        # The driver starts programs with this process's environment.
        self.saved = dict(os.environ)
        # Wine's menu builder would copy the installer's Start menu into
        # this machine's own desktop menus, which outlive the prefix.
        os.environ.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                          WINEDLLOVERRIDES="winemenubuilder.exe=d")

    def start(self):
        if not wine_server.from_model(self.command, self.server, self.prefix):
            raise RuntimeError("no model Wine prefix could be made")
        subprocess.run(self.command + ["wineboot", "--init"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)

    def serve(self):
        """Keeps the server up from now on, and the prefix booted: a
        command then costs a fifth of what it costs starting Wine
        afresh, but the server writes its registry to the prefix's
        files only when it ends (end_session)."""
        wine_server.boot(self.command, self.server)

    def end_session(self):
        """Ends the server, and with it every program of the prefix, as
        a restart of Windows would; its registry is then in the files.
        The next command starts a server that ends with it, unless
        serve is called again."""
        subprocess.run(self.server + ["-k"], stderr=subprocess.DEVNULL)
        subprocess.run(self.server + ["-w"], timeout=300)

    def processes(self):
        """(pid, name, command line) of each Linux process of this
        prefix but the server."""
        found = []
        for pid in os.listdir("/proc"):
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    if (b"\0WINEPREFIX=%s\0" % self.prefix.encode()
                            not in b"\0" + f.read()):
                        continue
                with open("/proc/%s/comm" % pid) as f:
                    name = f.read().strip()
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    line = f.read().replace(b"\0", b" ").decode(
                        errors="replace").strip()
            except OSError:
                continue
            if not name.startswith("wineserver"):
                found.append((int(pid), name, line))
        return found

    def programs(self):
        """The pids of the programs that run, Wine's services aside."""
        return [pid for pid, name, line in self.processes()
                if not (name in SERVICES or (name == "msiexec.exe" and
                                             line.endswith("msiexec.exe /V")))]

    def pause(self):
        """Stops every program that runs where it is, as a slow machine
        would leave it for a while: their pids, for resume."""
        stopped = self.programs()
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        return stopped

    def resume(self, stopped):
        for pid in stopped:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass

    def settle(self, timeout=300):
        """Until every program a command started, and whatever those
        started, has ended: Wine's own services may stay."""
        end = time.monotonic() + timeout
        while True:
            left = self.programs()
            if not left:
                return
            if time.monotonic() > end:
                raise AssertionError("still running: %s" % left)
            time.sleep(0.1)

    def stop(self):
        subprocess.run(self.server + ["-k"], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.prefix, ignore_errors=True)
        os.environ.clear()
        os.environ.update(self.saved)


def pe_header(exe):
    """The processor and the time in exe's PE header."""
    with open(exe, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3c:0x40], "little")
    return (int.from_bytes(data[pe + 4:pe + 6], "little"),
            int.from_bytes(data[pe + 8:pe + 12], "little"))


def wine_for(exe):
    """The Wine loader for the processor in exe's PE header."""
    machine = pe_header(exe)[0]
    return {0x14c: "/usr/lib/wine/wine", 0x8664: "/usr/lib/wine/wine64"}[machine]
