"""Starts and stops the Wine server the tests share.

    python3 wine_server.py start|stop LOADER

with WINEPREFIX set.  Started, the server is kept up after each program
ends, so that only this step pays for Wine's start, and the prefix is
made ready.  Where the loader cannot run on this machine, both steps
report themselves skipped, as the tests do.
"""

import os
import subprocess
import sys

import driver


def start(wine, server):
    prefix = os.environ["WINEPREFIX"]
    boot = [server + ["-p"], wine + ["wineboot", "--init"]]
    steps = boot
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        # The boot that makes a prefix leaves its RPC service down, and
        # then each console program's first key waits ten seconds for
        # it.  A second boot starts it.
        steps = boot + [server + ["-k"], server + ["-w"]] + boot
    os.makedirs(prefix, exist_ok=True)
    return all(run(command) for command in steps)


def stop(wine, server):
    return run(server + ["-k"])


def run(command):
    # The server and what wineboot starts must not hold CTest's pipes open.
    status = subprocess.run(command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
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
