"""Starts and stops the Wine server the tests share.

    python3 wine_server.py start|stop LOADER

with WINEPREFIX set.  Started, the server is kept up after each program
ends, so that only this step pays for Wine's start, and the prefix is
made ready.  Where the loader cannot run on this machine, both steps
report themselves skipped, as the tests do.

Making a prefix takes Wine half a minute, copying a made one a few
seconds: with PROGRAMAS_WINE_MODELOS naming a folder, a new prefix is a
copy of the one kept there for its loader, made by whoever needs it
first (from_model, which the packages' check uses too).
"""

import fcntl
import os
import subprocess
import sys

import driver


def boot(wine, server, env=None):
    """Boots the prefix of env, or of this process's environment, with
    a server kept up; one that is not made yet is made."""
    prefix = (env or os.environ)["WINEPREFIX"]
    once = [server + ["-p"], wine + ["wineboot", "--init"]]
    steps = once
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        # The boot that makes a prefix leaves its RPC service down, and
        # then each console program's first key waits ten seconds for
        # it.  A second boot starts it.
        steps = once + [server + ["-k"], server + ["-w"]] + once
    os.makedirs(prefix, exist_ok=True)
    return all(run(command, env) for command in steps)


def from_model(wine, server, prefix):
    """Makes prefix, if it is not made, a copy of the model prefix of
    the command wine in $PROGRAMAS_WINE_MODELOS, making the model first
    if no one has; the lock keeps two users of one model from both
    making it.  Without the variable, does nothing.  False if the model
    could not be made.

    A model is the loader's and the emulator's it runs under: 64-bit
    Wine makes the 32-bit half of its prefix only where it can run
    32-bit code, here through tests/i386.sh."""
    models = os.environ.get("PROGRAMAS_WINE_MODELOS")
    if not models or os.path.exists(os.path.join(prefix, "system.reg")):
        return True
    model = os.path.join(models, "-".join(os.path.basename(w) for w in wine))
    os.makedirs(models, exist_ok=True)
    with open(model + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(model + ".hecho"):
            env = dict(os.environ, WINEPREFIX=model)
            # Made as Wine makes a prefix by itself: a server started
            # before the first boot leaves out the 32-bit half of a
            # 64-bit prefix (syswow64), which the installer, a 32-bit
            # program, needs.  A copy's own boot starts the RPC service
            # that this one leaves down (boot, above).  The server is
            # waited for, so that the registry is on disk before any
            # copy is taken.
            steps = [wine + ["wineboot", "--init"], server + ["-w"]]
            if not all(run(command, env) for command in steps):
                return False
            open(model + ".hecho", "w").close()
    os.makedirs(prefix, exist_ok=True)
    # cp -a copies the links of dosdevices as links: z: is /.
    return run(["cp", "-a", model + "/.", prefix])


def start(wine, server):
    return (from_model(wine, server, os.environ["WINEPREFIX"]) and
            boot(wine, server))


def stop(wine, server):
    return run(server + ["-k"])


def run(command, env=None):
    # The server and what wineboot starts must not hold CTest's pipes open.
    status = subprocess.run(command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=env).returncode
    if status != 0:
        print("%s failed with status %d" % (" ".join(command), status))
    return status == 0


def main():
    action, loader = sys.argv[1:]
    wine, problem = driver.emulator_command([loader])
    if problem:
        print("SKIPPED:", problem)
        return driver.SKIP
    # The server runs beside its programs: in qemu's namespace, if they
    # do, where they see the same user that it does.
    server = wine[:-1] + [os.path.join(os.path.dirname(loader), "wineserver")]
    done = {"start": start, "stop": stop}[action](wine, server)
    return 0 if done else 1


if __name__ == "__main__":
    sys.exit(main())
