"""A Wine prefix of its own, and which Wine runs a Windows program:
shared by the checks of the zip and of the installer.
"""

import os
import shutil
import subprocess
import tempfile

import wine_server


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
