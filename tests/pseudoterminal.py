"""A program at a pseudo-terminal, as a person runs it: the one harness
of the suites that drive a terminal (test_terminal.py, test_key_wait.py,
test_console.py, web/page_driver.py).

The program gets a session of its own.  Each standard stream is the
terminal unless given otherwise (a pipe, a file); with controlling, the
terminal is the session's controlling terminal, as in a shell, so that
Ctrl+C and Ctrl+Z reach the program and /dev/tty opens.  What the
terminal shows is kept in `out`, and with a screen also drawn by pyte,
for a console that redraws.
"""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

TIMEOUT = float(os.environ.get("DIALOGUE_STEP_TIMEOUT", "20"))
TERMINAL = object()


class PseudoTerminal:
    def __init__(self, command, rows=24, columns=80, stdin=TERMINAL,
                 stdout=TERMINAL, stderr=TERMINAL, controlling=True,
                 nonblocking=False, screen=False, env=None, cwd=None,
                 preexec=None, pass_fds=()):
        """nonblocking leaves the terminal non-blocking for the program,
        as a shell or an editor may leave the terminal it shares;
        preexec runs in the program's process before it starts."""
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", rows, columns, 0, 0))
        if nonblocking:
            os.set_blocking(self.slave, False)
        self.out = b""
        self.screen = None
        if screen:
            import pyte
            self.screen = pyte.Screen(columns, rows)
            self.stream = pyte.ByteStream(self.screen)
        streams = [self.slave if s is TERMINAL else s
                   for s in (stdin, stdout, stderr)]
        # The one of the three that is the terminal makes it the
        # controlling one; a session without leaves it with none.
        mine = streams.index(self.slave) if self.slave in streams else None

        def start():
            if controlling and mine is not None:
                fcntl.ioctl(mine, termios.TIOCSCTTY, 0)
            if preexec:
                preexec()

        self.popen = subprocess.Popen(
            command, stdin=streams[0], stdout=streams[1], stderr=streams[2],
            env=env, cwd=cwd, start_new_session=True, preexec_fn=start,
            pass_fds=pass_fds)

    def read(self, timeout):
        """Reads what the terminal shows within timeout; False when
        nothing came, or the other side has closed."""
        if self.master is None:
            return False
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            # EIO: every end of the terminal's other side closed.
            chunk = b""
        self.out += chunk
        if self.screen is not None:
            self.stream.feed(chunk)
        return bool(chunk)

    def read_until(self, predicate, timeout=TIMEOUT):
        """Reads until predicate() holds; False if it does not in time."""
        deadline = time.monotonic() + timeout
        while not predicate():
            left = deadline - time.monotonic()
            if left <= 0 or self.master is None:
                return predicate()
            self.read(min(left, 0.05))
        return True

    def read_to_end(self, timeout=TIMEOUT):
        """Reads until the program has ended and the terminal shows all
        it wrote; its exit status, or None if it does not end in time."""
        deadline = time.monotonic() + timeout
        while self.popen.poll() is None:
            if time.monotonic() > deadline:
                return None
            self.read(0.05)
        while self.read(0):
            pass
        return self.popen.returncode

    def type(self, keys):
        os.write(self.master, keys)

    def settings(self):
        return termios.tcgetattr(self.master)

    def unread(self):
        """Bytes typed that the program has not read yet."""
        got = fcntl.ioctl(self.slave, termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", got)[0]

    def asleep(self):
        """Whether the program sleeps (or has ended)."""
        try:
            with open("/proc/%d/stat" % self.popen.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] in "SZ"
        except FileNotFoundError:
            return True

    def lines(self):
        return [line.rstrip() for line in self.screen.display]

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def hang_up(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def close(self):
        if self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.popen.wait()
        for pipe in (self.popen.stdin, self.popen.stdout, self.popen.stderr):
            try:
                if pipe:
                    pipe.close()
            except BrokenPipeError:
                pass    # what was left for the program to read
        self.hang_up()
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None
