"""Checks that a Windows executable is a console program for the expected
processor that runs on a bare Windows: it may import only DLLs that come
with the system, never the C++ or GCC run-time.

    python3 check_pe.py OBJDUMP FORMAT EXE...

FORMAT is objdump's name for it: pei-i386 or pei-x86-64.
"""

import re
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
               "ntdll.dll", "shell32.dll", "ws2_32.dll"}


def problems(objdump, expected_format, exe):
    text = subprocess.run([objdump, "-p", exe], check=True,
                          capture_output=True, text=True).stdout
    found = re.search(r"file format (\S+)", text)
    if not found or found.group(1) != expected_format:
        yield "format %s, not %s" % (found and found.group(1), expected_format)
    if not re.search(r"^Subsystem\s+00000003\b", text, re.M):
        yield "not a console program"
    for dll in re.findall(r"DLL Name: (\S+)", text):
        if dll.lower() not in SYSTEM_DLLS:
            yield "imports %s, which a bare Windows lacks" % dll


def main():
    objdump, expected_format, exes = sys.argv[1], sys.argv[2], sys.argv[3:]
    failed = 0
    for exe in exes:
        found = list(problems(objdump, expected_format, exe))
        for p in found:
            print("%s: %s" % (exe, p))
        print("%s: %s" % (exe, "FAILED" if found else "ok"))
        failed += bool(found)
    print("%d passed, %d failed" % (len(exes) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
