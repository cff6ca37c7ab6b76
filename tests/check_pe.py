"""Checks that a Windows executable is a console program for the expected
processor that runs on a bare Windows: it may import only DLLs that come
with the system, never the C++ or GCC run-time.  It must also say what
it is: a version resource in Spanish with the project's version and the
licence's copyright line, an icon for Explorer to show, and a manifest that runs it as the user who
starts it on the Windows versions it names; and carry no time, so that
the same sources give the same bytes.  The loader must be free to put it
at a random address, above 4 GiB on x86-64, with its relocations to get
there, and to keep its data from being run as code.

    python3 check_pe.py OBJDUMP FORMAT VERSION LICENSE EXE...

FORMAT is objdump's name for it: pei-i386 or pei-x86-64.  The resources
are read with pefile (Debian's python3-pefile).
"""

import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

try:
    import pefile
except ImportError:
    pefile = None

import programas

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
               "ntdll.dll", "shell32.dll", "ws2_32.dll"}

# The manifest's name for each processor.
ARCHITECTURES = {"pei-i386": "x86", "pei-x86-64": "amd64"}

LANG_SPANISH = 0x0A
RT_GROUP_ICON = 14
RT_MANIFEST = 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
# DllCharacteristics: what the executable asks of the loader.
HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
# The file header's Characteristics: relocations taken out at link.
RELOCS_STRIPPED = 0x0001
# The data directory's entry for the relocations.
BASERELOC = 5
STRINGS = ("FileDescription", "FileVersion", "LegalCopyright",
           "OriginalFilename", "ProductName", "ProductVersion")


def imports(objdump, expected_format, exe):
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


def version_strings(pe):
    """The string table of the version resource, as {name: text}, its
    language and code page in one number, and those the Translation
    value lists; the table and its language are None when there is no
    version resource."""
    table, language, translations = None, None, []
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo" and info.StringTable:
            strings = info.StringTable[0]
            table = {k.decode(): v.decode() for k, v in strings.entries.items()}
            language = int(strings.LangID, 16)
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                for value in var.entry.values():
                    lang, page = value.split()
                    translations.append(int(lang, 16) << 16 | int(page, 16))
    return table, language, translations


def version_problems(pe, exe, version, holder):
    table, language, translations = version_strings(pe)
    if table is None:
        yield "no version resource"
        return
    if (language >> 16) & 0x3ff != LANG_SPANISH:
        yield "version strings in language %04x, not Spanish" % (language >> 16)
    # Explorer finds the strings through the translation listed.
    if language not in translations:
        yield "no Translation %08x for the strings" % language
    for name in STRINGS:
        if not table.get(name):
            yield "no %s" % name
    for name in ("FileVersion", "ProductVersion"):
        if table.get(name, version) != version:
            yield "%s %s, not %s" % (name, table[name], version)
    if table.get("OriginalFilename", os.path.basename(exe)) != os.path.basename(exe):
        yield "OriginalFilename %s" % table["OriginalFilename"]
    if holder not in table.get("LegalCopyright", holder):
        yield "LegalCopyright %r lacks %r" % (table["LegalCopyright"], holder)
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xffff,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xffff)
    if numbers != four_numbers(version):
        yield "file version %s, not %s" % (numbers, version)


def four_numbers(version):
    parts = [int(p) for p in version.split(".")]
    return tuple(parts + [0] * (4 - len(parts)))


def icon_problems(pe):
    """Explorer shows the first icon group's best size; one with none of
    its sizes, or a small one alone, shows a blur or nothing."""
    groups = [k for k in pe.DIRECTORY_ENTRY_RESOURCE.entries if k.id == RT_GROUP_ICON]
    if not groups:
        yield "no icon"
        return
    entry = groups[0].directory.entries[0].directory.entries[0]
    data = pe.get_data(entry.data.struct.OffsetToData, entry.data.struct.Size)
    count = int.from_bytes(data[4:6], "little")
    # Each image's entry: its width first, 0 standing for 256.
    sizes = {data[6 + 14 * i] or 256 for i in range(count)}
    for size in (16, 32, 48, 256):
        if size not in sizes:
            yield "no %dx%d icon" % (size, size)


def manifest(pe):
    """The text of the manifest resource, or None."""
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_MANIFEST:
            entry = kind.directory.entries[0].directory.entries[0]
            return pe.get_data(entry.data.struct.OffsetToData,
                               entry.data.struct.Size)
    return None


def manifest_problems(pe, expected_format, version):
    text = manifest(pe)
    if text is None:
        yield "no manifest"
        return
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        yield "manifest is no XML: %s" % e
        return
    identity = root.find(ASM_V1 + "assemblyIdentity")
    if identity is None:
        yield "manifest without assemblyIdentity"
    else:
        arch = identity.get("processorArchitecture")
        if arch != ARCHITECTURES[expected_format]:
            yield "manifest for processor %s" % arch
        if identity.get("version") != "%d.%d.%d.%d" % four_numbers(version):
            yield "manifest version %s" % identity.get("version")
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        yield "execution levels %s, not asInvoker" % levels
    systems = [e.get("Id") for e in root.iter(COMPATIBILITY + "supportedOS")]
    if WINDOWS_10 not in systems:
        yield "manifest does not name Windows 10 and 11"


def loader_problems(pe, expected_format):
    wanted = {"DYNAMIC_BASE": DYNAMIC_BASE, "NX_COMPAT": NX_COMPAT}
    if expected_format == "pei-x86-64":
        wanted["HIGH_ENTROPY_VA"] = HIGH_ENTROPY_VA
    for name, flag in wanted.items():
        if not pe.OPTIONAL_HEADER.DllCharacteristics & flag:
            yield "no %s" % name
    # Without them DYNAMIC_BASE is a promise the loader cannot keep.
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[BASERELOC].Size
    if pe.FILE_HEADER.Characteristics & RELOCS_STRIPPED or not relocations:
        yield "relocations stripped"


def problems(objdump, expected_format, version, holder, exe):
    yield from imports(objdump, expected_format, exe)
    pe = pefile.PE(exe)
    yield from loader_problems(pe, expected_format)
    if pe.FILE_HEADER.TimeDateStamp:
        yield "link time %d in the header" % pe.FILE_HEADER.TimeDateStamp
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if resources is None:
        yield "no resources"
        return
    if resources.struct.TimeDateStamp:
        yield "time %d in the resources" % resources.struct.TimeDateStamp
    yield from version_problems(pe, exe, version, holder)
    yield from manifest_problems(pe, expected_format, version)
    yield from icon_problems(pe)


def description(exe):
    table = version_strings(pefile.PE(exe))[0] or {}
    return table.get("FileDescription")


def copyright_holder(licence):
    """"2026 The programas authors" from the licence's first line."""
    with open(licence) as f:
        line = f.readline()
    return re.sub(r"^Copyright \(c\) ", "", line.strip())


def main():
    objdump, expected_format, version, licence = sys.argv[1:5]
    exes = sys.argv[5:]
    if pefile is None:
        print("%s has no pefile: install python3-pefile "
              "(./run setup windows)" % sys.executable)
        return 1
    holder = copyright_holder(licence)
    failed = 0
    for exe in exes:
        found = list(problems(objdump, expected_format, version, holder, exe))
        for p in found:
            print("%s: %s" % (exe, p))
        print("%s: %s" % (exe, "FAILED" if found else "ok"))
        failed += bool(found)
    print("%d passed, %d failed" % (len(exes) - failed, failed))
    descriptions = [description(exe) for exe in exes]
    if len(set(descriptions)) != len(exes):
        print("the programs do not each have a description of their own: %s"
              % descriptions)
        failed += 1
    for exe, found in zip(exes, descriptions):
        name = os.path.splitext(os.path.basename(exe))[0]
        if found != programas.DESCRIPTIONS.get(name):
            print("%s: described as %r, not as programas.txt says: %r"
                  % (exe, found, programas.DESCRIPTIONS.get(name)))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
