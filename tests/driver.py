"""Drives a built console program the way a person at a console does.

A dialogue is a list of steps (output, answer): the program must write
exactly `output` and then wait; only then is `answer` sent.  Standard
output and standard error share one pipe in a dialogue, as they share a
console or `2>&1`, so `output` is both in the order they were written.
Sending an answer only once its prompt has arrived proves, over pipes,
that the program flushed the prompt before it blocked.  `CLOSE` as an
answer ends the program's input; None sends nothing.  The failures that
every program meets alike are one table in each program's tests
(Failures).

Each test file runs as

    python3 test_x.py --program PATH [--emulator=WORD ...] [--windows]

so that the same tests run a native executable, or a Windows or ARM one
under an emulator.  Each word of the emulator's command comes with an
--emulator= of its own, so that a word that begins with a dash, as
qemu's -L, is not taken for an option of the script.  With --windows,
output is checked to end its lines with CR LF and is then compared as if
each CR LF were LF.  Where the emulator cannot run on this machine, the
script reports itself skipped (exit status SKIP) and says why.
"""

import argparse
import array
import errno
import fcntl
import os
import re
import select
import signal
import subprocess
import sys
import termios
import threading
import time
import unittest

CLOSE = object()

# What a program may get as its standard input besides a pipe: the
# reading end of a pipe in non-blocking mode, or no open file at all.
# NONBLOCKING as its standard output is the writing end of such a pipe;
# LATER one that another process sharing it makes non-blocking once the
# program has begun to write, as Node.js does to the pipes it shares.
NONBLOCKING = object()
LATER = object()
CLOSED = object()

# Linux's fcntl that tells the size of a pipe (Python 3.10 names it).
F_GETPIPE_SZ = getattr(fcntl, "F_GETPIPE_SZ", 1032)
PAGE = os.sysconf("SC_PAGE_SIZE")

# The exit status CTest is told to count as a skipped test.
SKIP = 77

# Runs a command in a namespace where qemu runs its 32-bit x86 code.
I386 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "i386.sh")
QEMU = "/usr/bin/qemu-i386-static"

# The Debian package that brings each emulator.
PACKAGES = {"wine": "wine32", "wine64": "wine64",
            "qemu-aarch64-static": "qemu-user-static",
            "qemu-arm-static": "qemu-user-static"}

# The refusals of the two programs that read whole numbers, each
# written by the program itself.
NOT_A_NUMBER = b"ERROR, DEBE INTRODUCIR UN NUMERO ENTERO\n"
OUT_OF_RANGE = b"ERROR, EL NUMERO DEBE ESTAR ENTRE -2147483648 Y 2147483647\n"
# The texts of the shared console module, the same in every program.
EARLY_END = b"ERROR, LA ENTRADA TERMINO ANTES DE TIEMPO\n"
UNWRITABLE = b"ERROR, NO SE PUDO ESCRIBIR LA SALIDA"
UNREADABLE = b"ERROR, NO SE PUDO LEER LA ENTRADA: "

# How long a program may take to write what it owes before it counts as
# hung.  An emulator's first start is paid by a setup test, not here.
STEP_TIMEOUT = float(os.environ.get("DIALOGUE_STEP_TIMEOUT", "20"))


class Config:
    program = None
    emulator = []
    windows = False

    @classmethod
    def command(cls):
        return cls.emulator + [cls.program]


def normalize(raw):
    """Output as a Linux program would write it."""
    return raw.replace(b"\r\n", b"\n") if Config.windows else raw


class Process:
    """A running program with its three standard streams on pipes."""

    def __init__(self, stdout=subprocess.PIPE, stdin=subprocess.PIPE,
                 sigpipe=True, merged=False):
        """sigpipe=False starts the program with SIGPIPE ignored, as
        some shells and service managers do: Python ignores it itself,
        and subprocess then leaves it so.  merged puts standard error
        on standard output's pipe."""
        writer = None
        closes_stdin = None
        reader = None
        self.shared_output = None
        if stdout is NONBLOCKING or stdout is LATER:
            r, w = os.pipe()
            os.set_blocking(w, stdout is LATER)
            if stdout is LATER:
                self.shared_output = os.dup(w)
            stdout = w
            reader = os.fdopen(r, "rb")
        if stdin is NONBLOCKING:
            stdin, w = os.pipe()
            os.set_blocking(stdin, False)
            writer = os.fdopen(w, "wb")
        elif stdin is CLOSED:
            stdin = subprocess.DEVNULL
            closes_stdin = lambda: os.close(0)

        def start():
            if closes_stdin:
                closes_stdin()
            if not sigpipe:
                signal.signal(signal.SIGPIPE, signal.SIG_IGN)

        # A session of its own: no controlling terminal, so a program
        # that looks for one finds none, as in a pipeline or under CI.
        self.popen = subprocess.Popen(
            Config.command(), stdin=stdin, stdout=stdout,
            stderr=subprocess.STDOUT if merged else subprocess.PIPE,
            start_new_session=True,
            preexec_fn=closes_stdin, restore_signals=sigpipe)
        if writer:
            os.close(stdin)
        if reader:
            os.close(stdout)
            self.popen.stdout = reader
        self.stdin = self.popen.stdin or writer
        self.raw = b""
        self.err = b""
        self.streams = {}
        if not merged:
            self.streams[self.popen.stderr.fileno()] = "err"
        if stdout is subprocess.PIPE or reader:
            self.streams[self.popen.stdout.fileno()] = "raw"
        for fd in self.streams:
            os.set_blocking(fd, False)

    @property
    def out(self):
        return normalize(self.raw)

    def pump(self, until, timeout=STEP_TIMEOUT):
        """Reads output until until() holds or both streams end."""
        deadline = time.monotonic() + timeout
        while not until() and self.streams:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select(list(self.streams), [], [], left)
            for fd in ready:
                chunk = os.read(fd, 65536)
                if chunk:
                    name = self.streams[fd]
                    setattr(self, name, getattr(self, name) + chunk)
                else:
                    del self.streams[fd]
        return until()

    def send(self, data):
        if data is CLOSE:
            try:
                self.stdin.close()
            except BrokenPipeError:
                pass
        elif data is not None:
            try:
                self.stdin.write(data)
                self.stdin.flush()
            except BrokenPipeError:
                pass

    def make_output_nonblocking(self):
        """What a process sharing the output does: makes it
        non-blocking, and goes."""
        os.set_blocking(self.shared_output, False)
        os.close(self.shared_output)
        self.shared_output = None

    def wait_output_full(self):
        """Waits until the pipe of standard output is full, so that its
        writer can only wait, or fail, until it is read."""
        fd = self.popen.stdout.fileno()
        wait_stalled(self.popen, fd, fcntl.fcntl(fd, F_GETPIPE_SZ) - 2 * PAGE)

    def cpu_seconds(self):
        """CPU time the program has used so far (Linux /proc)."""
        with open("/proc/%d/stat" % self.popen.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        # utime and stime, the 14th and 15th fields of the whole line.
        ticks = int(fields[11]) + int(fields[12])
        return ticks / os.sysconf("SC_CLK_TCK")

    def finish(self, timeout=STEP_TIMEOUT, writer=None):
        """Reads to the end and waits for the exit status.  A thread
        that writes the input is waited for before the input is closed:
        two threads closing one file race."""
        self.pump(lambda: False, timeout)
        ended = not self.streams
        try:
            status = self.popen.wait(timeout=timeout if ended else 0.1)
        except subprocess.TimeoutExpired:
            self.kill()
            return None
        finally:
            if writer:
                writer.join()
            if self.stdin and not self.stdin.closed:
                try:
                    self.stdin.close()
                except BrokenPipeError:
                    pass
        return status

    def close_output(self):
        """The reader of standard output goes away."""
        del self.streams[self.popen.stdout.fileno()]
        self.popen.stdout.close()

    def kill(self):
        if self.shared_output is not None:
            os.close(self.shared_output)
            self.shared_output = None
        if self.popen.poll() is None:
            os.killpg(self.popen.pid, signal.SIGKILL)
            self.popen.wait()
        for stream in (self.popen.stdout, self.popen.stderr):
            if stream:
                stream.close()


def wait_stalled(popen, fd, full=None):
    """Waits until the output that the program writes to, and that fd
    reads, is full: it holds more than full bytes, or it has stopped
    growing for a while.  The reader then reads on as one that paused
    would, and the program's writer has had to wait for it."""
    held, last, still = array.array("i", [0]), -1, 0
    deadline = time.monotonic() + STEP_TIMEOUT
    while time.monotonic() < deadline and popen.poll() is None:
        fcntl.ioctl(fd, termios.FIONREAD, held)
        if full is not None and held[0] > full:
            return
        still = still + 1 if held[0] == last else 0
        if held[0] > 0 and still >= 20:
            return
        last = held[0]
        time.sleep(0.01)


class DialogueTest(unittest.TestCase):
    """Assertions on whole dialogues, shared by the programs' tests."""

    maxDiff = None

    def converse(self, steps, status=0, stdin=subprocess.PIPE, idle=0):
        """Runs one dialogue and checks every byte, of standard output
        and standard error in the order written, and the exit status.

        With idle, the program is left without input for that many
        seconds before its first answer, and must not spend them on the
        CPU."""
        proc = Process(stdin=stdin, merged=True)
        try:
            expected = b""
            for output, answer in steps:
                expected += output
                arrived = proc.pump(lambda: len(proc.out) >= len(expected))
                self.assertEqual(
                    proc.out[:len(expected)], expected,
                    "output before the answer %r (a program that waits "
                    "before its prompt is out stops short)" % (answer,))
                self.assertTrue(arrived)
                if idle:
                    before = proc.cpu_seconds()
                    proc.pump(lambda: False, idle)
                    self.assertTrue(proc.streams,
                                    "the program ended without input")
                    self.assertLess(proc.cpu_seconds() - before, idle / 4,
                                    "the program spun while it waited")
                    idle = 0
                proc.send(answer)
            got = proc.finish()
            self.assertIsNotNone(got, "the program did not end")
            self.assertEqual(proc.out, expected)
            self.check_line_ends(proc.raw)
            self.assertEqual(got, status)
        finally:
            proc.kill()

    def feed(self, data):
        """Runs the program on all of its input at once, as
        `program < input 2>&1` does: returns the output, standard error
        in its place, and the exit status."""
        proc = Process(merged=True)
        # Written from a thread, for the program may answer a large
        # input with more output than a pipe holds before it reads on.
        writer = threading.Thread(
            target=lambda: (proc.send(data), proc.send(CLOSE)))
        writer.start()
        try:
            status = proc.finish(writer=writer)
            self.assertIsNotNone(status, "the program did not end")
            self.check_line_ends(proc.raw)
            return proc.out, status
        finally:
            proc.kill()

    def check_line_ends(self, raw):
        if Config.windows:
            self.assertNotIn(b"\n", raw.replace(b"\r\n", b""),
                             "a line that does not end in CR LF")


class Failures(DialogueTest):
    """The failures that every program meets alike, each case fed and
    checked from the table of the program's subclass:

    UNWRITABLE     input for a whole dialogue, for a full output
    GONE_READER    a word the program refuses, sent without end
    LOST_AT_END    the steps of a whole dialogue; the output's reader
                   goes away before the last answer
    UNREADABLE     what the program writes before its first read
    DIALOGUE       the steps of a whole dialogue, on a non-blocking input
    PAUSED_READER  (input, output) of a long dialogue, on a
                   non-blocking output whose reader pauses
    """

    def test_a_non_blocking_output_whose_reader_pauses_is_waited_for(self):
        """A non-blocking output whose reader pauses fills up; the
        program waits for room rather than fail, and every byte of its
        dialogue arrives.  The output is non-blocking from the start, or
        made so by another process once the program has written to it."""
        data, expected = self.PAUSED_READER
        for output in (NONBLOCKING, LATER):
            with self.subTest(later=output is LATER):
                proc = Process(stdout=output)
                writer = threading.Thread(
                    target=lambda: (proc.send(data), proc.send(CLOSE)))
                writer.start()
                try:
                    if output is LATER:
                        select.select([proc.popen.stdout], [], [],
                                      STEP_TIMEOUT)
                        proc.make_output_nonblocking()
                    proc.wait_output_full()
                    status = proc.finish(writer=writer)
                    self.assertEqual(normalize(proc.err), b"")
                    self.assertIsNotNone(status, "the program did not end")
                    self.assertTrue(proc.out == expected,
                                    "%d bytes of %d arrived, ending %r"
                                    % (len(proc.out), len(expected),
                                       proc.out[-60:]))
                    self.assertEqual(status, 0)
                finally:
                    proc.kill()

    def test_output_that_cannot_be_written_fails(self):
        """Output that cannot be written is reported, never a silent 0."""
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        with open("/dev/full", "wb") as full:
            proc = Process(stdout=full)
        writer = threading.Thread(
            target=lambda: (proc.send(self.UNWRITABLE), proc.send(CLOSE)))
        writer.start()
        try:
            status = proc.finish(writer=writer)
            self.assertIsNotNone(status, "the program did not end")
            err = normalize(proc.err)
            self.assertEqual(status, 1)
            self.assertTrue(err.startswith(UNWRITABLE), err)
            self.assertTrue(err.endswith(b"\n"), err)
        finally:
            proc.kill()

    def test_a_reader_that_goes_away_ends_it(self):
        """A program whose output nobody reads any more ends at the
        write that fails, though its input never ends and each of its
        words is refused and answered.  Windows has no SIGPIPE, and on
        Linux it may be ignored; where it is left alone on Linux, it
        ends the program as in any pipeline."""
        broken = UNWRITABLE + b": " + os.strerror(errno.EPIPE).encode()
        cases = [
            # (SIGPIPE left alone, bytes read before the reader goes)
            (False, 100),
            (False, 0),
            (True, 100),
        ]
        for sigpipe, read in cases:
            with self.subTest(sigpipe=sigpipe, read=read):
                proc = Process(sigpipe=sigpipe)
                ended = threading.Event()

                def endless():
                    try:
                        while not ended.is_set():
                            proc.send(self.GONE_READER * 1024)
                    except ValueError:
                        pass  # finish() closed the pipe

                writer = threading.Thread(target=endless, daemon=True)
                writer.start()
                try:
                    proc.pump(lambda: len(proc.raw) >= read)
                    proc.close_output()
                    # A hang guard, not a measure: the program ends at
                    # once, even under an emulator.
                    status = proc.finish()
                    self.assertIsNotNone(status, "the program did not end")
                    if sigpipe and not Config.windows:
                        self.assertEqual((status, proc.err),
                                         (-signal.SIGPIPE, b""))
                    else:
                        self.assertEqual(normalize(proc.err), broken + b"\n")
                        self.assertEqual(status, 1)
                finally:
                    ended.set()
                    proc.kill()
                    writer.join()

    def test_output_lost_at_the_end_fails(self):
        """Output that fails only as the program ends is reported too:
        the reader of standard output goes away once the last output of
        the steps has arrived, and only then is that step's answer sent.
        SIGPIPE is ignored, as whoever started the program may leave it,
        so the last writes fail with EPIPE instead of ending it."""
        proc = Process(sigpipe=False)
        steps = self.LOST_AT_END
        try:
            expected = b""
            for n, (output, answer) in enumerate(steps):
                expected += output
                proc.pump(lambda: len(proc.out) >= len(expected))
                self.assertEqual(proc.out, expected)
                if n == len(steps) - 1:
                    proc.close_output()
                proc.send(answer)
            proc.send(CLOSE)
            status = proc.finish()
            self.assertIsNotNone(status, "the program did not end")
            err = normalize(proc.err)
            self.assertTrue(err.startswith(UNWRITABLE), err)
            self.assertTrue(err.endswith(b"\n"), err)
            self.assertEqual(status, 1)
        finally:
            proc.kill()

    def test_input_that_cannot_be_read_fails(self):
        """Input that cannot be read is named, never taken for its end:
        the program writes its first prompt, fails on the read, and
        says why on standard error, after the prompt."""
        cases = [("a directory", lambda: os.open("/", os.O_RDONLY),
                  errno.EISDIR),
                 ("no open file", lambda: CLOSED, errno.EBADF)]
        prompt = self.UNREADABLE
        for name, stdin, code in cases:
            with self.subTest(stdin=name):
                given = stdin()
                try:
                    proc = Process(stdin=given, merged=True)
                finally:
                    if isinstance(given, int):
                        os.close(given)
                try:
                    status = proc.finish()
                    self.assertIsNotNone(status, "the program did not end")
                    if Config.windows:
                        # The reason is the C run-time's own wording.
                        self.assertTrue(proc.out.startswith(
                            prompt + UNREADABLE), proc.out)
                        self.assertTrue(proc.out.endswith(b"\n"), proc.out)
                    else:
                        self.assertEqual(proc.out, prompt + UNREADABLE +
                                         os.strerror(code).encode() + b"\n")
                    self.assertEqual(status, 1)
                finally:
                    proc.kill()

    def test_a_non_blocking_input_is_waited_on(self):
        self.converse(self.DIALOGUE, stdin=NONBLOCKING, idle=1)


def emulator_command(emulator):
    """How to run the emulator on this machine: (command, None), or
    (None, why it cannot run here).

    32-bit x86 code that the kernel cannot run itself is run through
    qemu-user, in a namespace that only the command sees (i386.sh);
    PROGRAMAS_QEMU in the environment asks for that way where the kernel
    could run the code itself, so that it is tried on every machine."""
    loader = emulator[0]
    if not os.path.exists(loader):
        package = PACKAGES.get(os.path.basename(loader))
        return None, "%s is missing%s" % (
            loader, ": %s is not installed" % package if package else "")
    i386 = elf_class(loader) == 1
    if i386 and os.environ.get("PROGRAMAS_QEMU"):
        why = "PROGRAMAS_QEMU asks for 32-bit x86 code through qemu-user"
    else:
        try:
            version(emulator)
            return list(emulator), None
        except OSError as e:
            if e.errno != errno.ENOEXEC or not i386:
                return None, "%s cannot start: %s" % (loader, e.strerror)
        why = "this machine cannot run 32-bit x86 code (%s)" % loader
    problem = qemu_problem()
    if problem:
        return None, "%s, but %s" % (why, problem)
    command = [I386] + list(emulator)
    status, err = version(command)
    if status != 0:
        return None, ("%s, but qemu-user cannot run it in a user namespace of "
                      "its own (that needs Linux 6.7 or later): %s"
                      % (why, err.decode(errors="replace").strip()
                         or "exit status %d" % status))
    return command, None


def version(command):
    """Asks a loader for its version: (exit status, standard error)."""
    done = subprocess.run(command + ["--version"], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          timeout=STEP_TIMEOUT)
    return done.returncode, done.stderr


def qemu_problem():
    """Why the machine's qemu-i386-static cannot serve, or None."""
    try:
        out = subprocess.run([QEMU, "--version"], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=STEP_TIMEOUT).stdout
    except OSError:
        return "%s is missing: qemu-user-static is not installed" % QEMU
    found = re.search(rb"version (\d+)\.(\d+)", out)
    # Debian 12's own qemu, 7.2, walks all of Wine's address-space
    # reservation as it tracks the guest's pages: each 32-bit Wine
    # program takes about a minute of CPU to start.  The 10.0 of its
    # backports starts one in under a second; versions between were
    # not tried, and only a 7 or older is refused.
    if found and int(found[1]) < 8:
        return ("%s %s.%s takes about a minute to start each Wine "
                "program; Debian 12 has a newer one in bookworm-backports "
                "(./run setup windows)" % (QEMU, found[1].decode(),
                                           found[2].decode()))
    return None


def elf_class(path):
    """1 for a 32-bit ELF file, 2 for a 64-bit one, None for another."""
    with open(path, "rb") as f:
        header = f.read(5)
    return header[4] if header[:4] == b"\x7fELF" else None


def missing_pyte():
    """Why this Python cannot read a terminal as a screen, or None."""
    try:
        import pyte  # noqa: F401
    except ImportError:
        return ("%s: this Python (%s) cannot import pyte; install Debian's "
                "python3-pyte and run it with /usr/bin/python3"
                % (os.path.basename(sys.argv[0]), sys.executable))
    return None


def main(check=None):
    """Runs the tests of the calling script on the program given.

    check, when given, returns why the script cannot run here, or None;
    it is asked only once the emulator is known to run.
    """
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("--windows", action="store_true")
    args, rest = parser.parse_known_args()
    Config.program = args.program
    Config.emulator = [a for a in args.emulator if a]
    Config.windows = args.windows
    if Config.emulator:
        Config.emulator, problem = emulator_command(Config.emulator)
        if problem:
            print("SKIPPED:", problem)
            sys.exit(SKIP)
    if check:
        problem = check()
        if problem:
            sys.exit(problem)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
