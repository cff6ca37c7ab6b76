"""Makes an MSI that wixl wrote the same wherever and whenever it is
built:

    python3 fijar_msi.py MSI NAMESPACE EPOCH GUID...

wixl draws the package code at random, stamps the summary
information with the time it runs, and names English (1033) as its
language whatever the package's is.  The times become EPOCH's (or are
left alone if it is empty), the language Spanish's (3082), as the
Property ProductLanguage says, and the package code, the only GUID in the
file that is none of the GUIDs given, one derived from the bytes around
it, so that two MSIs that differ in anything differ in it too, as
Windows Installer asks of a package code.
"""

import hashlib
import re
import struct
import sys
import uuid

# The summary information's property set, as it begins in the file.
SUMMARY = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
VT_FILETIME = 64
# From 1601 to 1970, in a FILETIME's tenths of a microsecond.
FILETIME_1970 = 116444736000000000
GUID = rb"\{[0-9A-F]{8}(?:-[0-9A-F]{4}){3}-[0-9A-F]{12}\}"


def set_times(data, epoch):
    """data with each time of the summary information set to epoch."""
    start = data.find(b"\xfe\xff\x00\x00")
    while start >= 0 and data[start + 28:start + 44] != SUMMARY:
        start = data.find(b"\xfe\xff\x00\x00", start + 1)
    if start < 0:
        sys.exit("no summary information found")
    section = start + struct.unpack_from("<I", data, start + 44)[0]
    count = struct.unpack_from("<I", data, section + 4)[0]
    time = struct.pack("<Q", FILETIME_1970 + epoch * 10**7)
    for n in range(count):
        _, offset = struct.unpack_from("<II", data, section + 8 + 8 * n)
        at = section + offset
        if struct.unpack_from("<I", data, at)[0] == VT_FILETIME:
            data = data[:at + 4] + time + data[at + 12:]
    return data


def main():
    path, namespace, epoch = sys.argv[1:4]
    known = set(sys.argv[4:])
    with open(path, "rb") as f:
        data = f.read()
    if epoch:
        data = set_times(data, int(epoch))
    # The summary's Template, "x64;1033": the same length either way.
    templates = re.findall(rb"(?:x64|Intel);1033\0", data)
    if len(templates) != 1:
        sys.exit("not one summary template in %s: %r" % (path, templates))
    data = data.replace(templates[0], templates[0].replace(b"1033", b"3082"))
    drawn = {g for g in re.findall(GUID, data)
             if g[1:-1].decode() not in known}
    if len(drawn) != 1:
        sys.exit("not one package code in %s: %r" % (path, drawn))
    zero = b"{%s}" % str(uuid.UUID(int=0)).encode()
    data = data.replace(drawn.pop(), zero)
    code = uuid.uuid5(uuid.UUID(namespace), hashlib.sha256(data).hexdigest())
    with open(path, "wb") as f:
        f.write(data.replace(zero, ("{%s}" % code).upper().encode()))


if __name__ == "__main__":
    main()
