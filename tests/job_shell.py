"""A shell's job control in miniature, for the key wait's tests.

    job_shell.py STATUS_FD CONTROL_FD COMMAND...

Started as the leader of a session whose controlling terminal is its
standard input, it runs COMMAND as the foreground job, in a process
group of its own, as a shell does.  Only then does Ctrl+Z stop the
command: the kernel drops a terminal's stop signals for a process group
with no parent in the same session outside it.

On STATUS_FD it writes "pid N" once the command runs, "stopped" each
time the command stops (the terminal is then the shell's again), and
"exit N" when it ends, N being what subprocess's returncode would be.
Each line on CONTROL_FD continues the stopped command in the
foreground, as fg does.
"""

import os
import signal
import sys


def main():
    status, control = int(sys.argv[1]), int(sys.argv[2])
    command = sys.argv[3:]
    os.set_inheritable(status, False)
    os.set_inheritable(control, False)
    # A shell in the background of its own terminal may still hand it
    # over.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execvp(command[0], command)
    try:
        os.setpgid(pid, pid)
    except PermissionError:
        pass    # the child has already done it and run its command
    os.tcsetpgrp(0, pid)
    os.write(status, b"pid %d\n" % pid)
    commands = os.fdopen(control)
    while True:
        _, how = os.waitpid(pid, os.WUNTRACED)
        if not os.WIFSTOPPED(how):
            os.write(status, b"exit %d\n" % os.waitstatus_to_exitcode(how))
            return
        os.tcsetpgrp(0, os.getpgrp())
        os.write(status, b"stopped\n")
        if not commands.readline():
            return
        os.tcsetpgrp(0, pid)
        os.killpg(pid, signal.SIGCONT)


if __name__ == "__main__":
    main()
