"""gradestats's final wait, at a real pseudo-terminal.

The program gets the terminal as its controlling terminal, as it would
in a shell.  A key is sent only once the program has switched echo off,
which the test sees from the master side: a key sent before that would
rightly be dropped as type-ahead.
"""

import os
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import driver
from pseudoterminal import TERMINAL, PseudoTerminal

CLOSING = b"Precione ENTER para terminar"
GRADES = b"5 5 5 5 5 5 5 5 5 5 5 5 5 5\n"
TIMEOUT = 20
# How long a program that should go on waiting is watched for an exit.
SETTLE = 0.3
JOB_SHELL = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                         "job_shell.py")


class Terminal(PseudoTerminal):
    """A pseudo-terminal with the program running on it, as its
    controlling terminal."""

    def __init__(self, grades_on_a_pipe=False, ignore=(),
                 output_on_a_pipe=False, job=False):
        self.job = None
        command = driver.Config.command()
        keep = ()
        if job:
            # Run by job_shell.py as a shell's foreground job.
            self.job, status = os.pipe()
            control, self.fg = os.pipe()
            keep = (status, control)
            command = [sys.executable, JOB_SHELL, str(status),
                       str(control)] + command

        def ignoring():
            for sig in ignore:
                signal.signal(sig, signal.SIG_IGN)

        super().__init__(
            command,
            stdin=subprocess.PIPE if grades_on_a_pipe else TERMINAL,
            stdout=subprocess.PIPE if output_on_a_pipe else TERMINAL,
            preexec=ignoring, pass_fds=keep)
        self.before = self.settings()
        for fd in keep:
            os.close(fd)
        self.pid = self.popen.pid
        if job:
            self.pid = int(self.job_says().split()[1])

    def job_says(self):
        """The next line from job_shell.py, or "" if none comes."""
        line = b""
        deadline = time.monotonic() + TIMEOUT
        while not line.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([self.job], [], [], 0.05)
            if ready:
                byte = os.read(self.job, 1)
                if not byte:
                    break
                line += byte
        return line.decode().strip()

    def waiting_for_a_key(self):
        lflag = self.settings()[3]
        return not lflag & (termios.ECHO | termios.ICANON)

    def close(self):
        if self.job is not None:
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.close(self.job)
            os.close(self.fg)
            self.job = None
        super().close()


class Shell(PseudoTerminal):
    """An interactive bash on a pseudo-terminal of its own, with job
    control, as a person has it."""

    PROMPT = b"listo$ "

    def __init__(self, bash):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                       "TERM": "dumb", "PS1": self.PROMPT.decode(),
                       "HOME": os.environ.get("HOME", "/")}
        super().__init__([bash, "--norc", "--noprofile", "--noediting",
                          "-i"], env=environment)

    def run(self, line, until):
        """Types a command line; returns what came after it once until,
        a text, has."""
        start = len(self.out)
        self.type(line)
        arrived = self.read_until(lambda: until in self.out[start:])
        return self.out[start:] if arrived else None

    def stops(self, line):
        """Types line and waits until the shell has said that the job
        stopped and has written its prompt, in whichever order they
        come: a line typed before that prompt would be echoed before
        it, and the prompt taken for the end of that line's output."""
        start = len(self.out)
        self.type(line)
        return self.read_until(lambda: b"Stopped" in self.out[start:] and
                               self.PROMPT in self.out[start:])


def echo_and_canonical(lflag):
    return lflag & (termios.ECHO | termios.ICANON) == (termios.ECHO |
                                                      termios.ICANON)


class KeyWait(unittest.TestCase):
    def setUp(self):
        self.terminal = None

    def tearDown(self):
        if self.terminal:
            self.terminal.close()

    def reach_the_wait(self, **options):
        """Runs the dialogue up to the wait and checks it is waiting."""
        t = self.terminal = Terminal(**options)
        if options.get("grades_on_a_pipe"):
            t.popen.stdin.write(GRADES)
            t.popen.stdin.flush()
        else:
            self.assertTrue(t.read_until(lambda: b"  1  >>> " in t.out))
            t.type(GRADES)
        self.assertTrue(t.read_until(lambda: CLOSING in t.out), t.out)
        self.assertTrue(t.read_until(t.waiting_for_a_key),
                        "echo and canonical mode were never switched off")
        self.assertIsNone(t.wait(SETTLE), "ended before a key was pressed")
        return t

    def test_one_key_ends_the_wait_unechoed(self):
        for key in [b"k", b"\n", b" ", b"\x1b[A"]:
            with self.subTest(key=key):
                t = self.reach_the_wait()
                t.type(key)
                self.assertEqual(t.wait(TIMEOUT), 0)
                t.read_until(lambda: True)
                self.assertTrue(t.out.endswith(CLOSING), t.out[-60:])
                self.assertEqual(t.settings(), t.before)
                # Nothing of a key that sends several bytes is left over
                # for the shell.
                self.assertEqual(t.unread(), 0)
                t.close()
                self.terminal = None

    def test_keys_typed_ahead_do_not_end_the_wait(self):
        # Typed at the terminal while the grades come on standard input:
        # the wait reads the terminal all the same.
        t = self.terminal = Terminal(grades_on_a_pipe=True)
        t.type(b"zz\nz")
        # Once echoed, the keys have reached the terminal's input queue;
        # before that they are still in flight inside the kernel.
        self.assertTrue(t.read_until(lambda: b"zz\r\nz" in t.out))
        t.popen.stdin.write(GRADES)
        t.popen.stdin.flush()
        self.assertTrue(t.read_until(t.waiting_for_a_key))
        self.assertIsNone(t.wait(SETTLE), "type-ahead ended the wait")
        t.type(b"k")
        self.assertEqual(t.wait(TIMEOUT), 0)
        self.assertEqual(t.settings(), t.before)

    def test_a_signal_in_the_wait_restores_the_terminal(self):
        cases = [
            (lambda t: t.popen.send_signal(signal.SIGTERM), signal.SIGTERM),
            (lambda t: t.popen.send_signal(signal.SIGHUP), signal.SIGHUP),
            (lambda t: t.type(b"\x03"), signal.SIGINT),
            (lambda t: t.type(b"\x1c"), signal.SIGQUIT),
        ]
        for send, sig in cases:
            with self.subTest(signal=sig):
                t = self.reach_the_wait()
                send(t)
                self.assertEqual(t.wait(TIMEOUT), -sig)
                self.assertEqual(t.settings(), t.before)
                t.close()
                self.terminal = None

    def test_no_wait_once_the_output_has_failed(self):
        """gradestats < notas | head -c 90, with SIGPIPE ignored: the
        report and its closing line are lost, and a wait under no
        prompt would hold the terminal for a key nobody was asked for."""
        t = self.terminal = Terminal(grades_on_a_pipe=True,
                                     output_on_a_pipe=True,
                                     ignore=[signal.SIGPIPE])
        shown = b"-"
        while shown and b"  1  >>> " not in shown:
            shown = os.read(t.popen.stdout.fileno(), 100)
        t.popen.stdout.close()
        t.popen.stdin.write(GRADES)
        t.popen.stdin.flush()
        self.assertEqual(t.wait(TIMEOUT), 1, "it waited for a key")
        self.assertTrue(t.read_until(
            lambda: b"ERROR, NO SE PUDO ESCRIBIR LA SALIDA: Broken pipe\r\n"
            in t.out), t.out)

    def test_a_stop_gives_the_terminal_back_until_the_wait_goes_on(self):
        t = self.reach_the_wait(job=True)
        t.type(b"\x1a")
        self.assertEqual(t.job_says(), "stopped")
        self.assertEqual(t.settings(), t.before,
                         "stopped with the terminal in the wait's mode")
        os.write(t.fg, b"fg\n")
        self.assertTrue(t.read_until(t.waiting_for_a_key),
                        "the wait's mode was not set again")
        self.assertIsNone(t.wait(SETTLE), "continued, the wait ended")
        t.type(b"k")
        self.assertEqual(t.job_says(), "exit 0")
        self.assertEqual(t.settings(), t.before)

    def test_stopped_sent_to_the_background_and_back_at_a_shell(self):
        """At bash: Ctrl+Z in the wait, bg, stty -a, fg, one key.  In
        the background the program must leave the terminal as the shell
        set it, for the person types the next command on it; back in
        the foreground it waits for one key again, unechoed."""
        bash = shutil.which("bash")
        if bash is None:
            self.skipTest("no bash to run the program under")
        sh = Shell(bash)
        self.addCleanup(sh.close)
        with open(os.path.join(self.scratch(), "notas"), "wb") as f:
            f.write(GRADES)
        P = Shell.PROMPT
        self.assertTrue(sh.read_until(lambda: P in sh.out), sh.out)
        self.assertIsNotNone(sh.run(b"set -b\n", P))
        at_the_prompt = sh.settings()
        command = " ".join(shlex.quote(w) for w in driver.Config.command())
        self.assertIsNotNone(sh.run(
            b"%s < %s\n" % (command.encode(), shlex.quote(f.name).encode()),
            CLOSING), sh.out[-300:])
        self.assertTrue(sh.read_until(
            lambda: not echo_and_canonical(sh.settings()[3])),
            "the wait's mode was never set")

        self.assertTrue(sh.stops(b"\x1a"), sh.out[-300:])
        self.assertTrue(echo_and_canonical(sh.settings()[3]),
                        "stopped with the terminal in the wait's mode")
        # Continued in the background, the program stops again at its
        # read of the terminal, which the shell reports.
        self.assertTrue(sh.stops(b"bg\n"), sh.out[-300:])
        shown = sh.run(b"stty -a\n", b"\n" + P)
        self.assertIsNotNone(shown, sh.out[-300:])
        words = shown.replace(b";", b" ").split()
        for flag in (b"echo", b"icanon"):
            self.assertTrue(flag in words, "%s off at the shell: %r"
                            % (flag.decode(), shown[-200:]))
        self.assertEqual(sh.settings(), at_the_prompt)

        # fg writes the job's command line, which ends in the notes' name,
        # before the job goes on: once it has come, nothing after it is
        # the shell's, and a key echoed would be the program's fault.
        self.assertIsNotNone(sh.run(b"fg\n", b"notas\r\n"), sh.out[-300:])
        self.assertTrue(sh.read_until(
            lambda: not echo_and_canonical(sh.settings()[3])),
            "back in the foreground, the wait's mode was not set again")
        start = len(sh.out)
        sh.type(b"k")
        self.assertTrue(sh.read_until(lambda: P in sh.out[start:]),
                        "one key did not end the wait: %r" % sh.out[start:])
        self.assertNotIn(b"k", sh.out[start:], "the key was echoed")
        self.assertEqual(sh.settings(), at_the_prompt)
        self.assertIsNotNone(sh.run(b"echo fin:$?\n", b"fin:0"),
                             sh.out[-300:])

    def scratch(self):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        return d.name

    def test_an_ignored_interrupt_stays_ignored(self):
        t = self.reach_the_wait(ignore=[signal.SIGINT])
        t.type(b"\x03")
        self.assertIsNone(t.wait(SETTLE), "an ignored Ctrl+C ended the wait")
        t.type(b"k")
        self.assertEqual(t.wait(TIMEOUT), 0)
        self.assertEqual(t.settings(), t.before)


if __name__ == "__main__":
    driver.main()
