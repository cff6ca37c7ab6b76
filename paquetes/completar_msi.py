"""Completes the tables of an MSI that wixl wrote with what wixl cannot
write, so that Windows Installer's validation would accept them and
Windows does what it should with them:

    python3 completar_msi.py MSI FOLDER

FOLDER holds the files the MSI was made from.  With msitools' msiinfo
(to read a table) and msibuild (to change one):

- the database's code page, 1252, for its Spanish strings;
- each versioned file's version and language, read from its version
  resource, and no hash for it (Windows compares versions, not hashes);
- each name as Windows Installer's short|long form has it;
- the Upgrade row that replaces every version up to this one takes this
  one too (wixl drops IncludeMaximum); the folder's custom action in
  the UI's sequence too; custom actions of type 51 with no
  other bit; INSTALLDIR among the properties passed to the service;
- Program Files' permissions for the install's folder, wherever it is
  (MsiLockPermissionsEx);
- the _Validation table, from esquema_msi.py.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile

from esquema_msi import SCHEMA

# Program Files' own permissions, none taken from the folder above (P):
# SYSTEM and the administrators may do anything, the users read and run
# (0x1200a9), in the folder and all it holds (OICI).  The NSIS
# installer's are the same.
PERMISSIONS = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
SPANISH = 3082
# VS_FIXEDFILEINFO's signature, then its version, then the file's.
FIXED = struct.pack("<I", 0xFEEF04BD)


def table(msi, name):
    """A table's columns, their types and its rows, each a dict.  msiinfo
    writes a table's binary streams into a folder of the table's name
    where it runs: that is a temporary one."""
    with tempfile.TemporaryDirectory() as aside:
        text = subprocess.run(["msiinfo", "export", os.path.abspath(msi),
                               name], check=True, capture_output=True,
                              cwd=aside).stdout.decode("utf-8")
    lines = text.split("\r\n") if "\r\n" in text else text.split("\n")
    columns = lines[0].split("\t")
    types = lines[1].split("\t")
    rows = [dict(zip(columns, line.split("\t")))
            for line in lines[3:] if line]
    return columns, types, rows


def tables(msi):
    output = subprocess.run(["msiinfo", "tables", msi], check=True,
                            capture_output=True).stdout.decode()
    return [t for t in output.split() if not t.startswith("_")]


def sql(msi, *statements):
    for statement in statements:
        subprocess.run(["msibuild", msi, "-q", statement], check=True)


def literal(text):
    return "'%s'" % text.replace("'", "''")


def import_table(msi, name, header, rows):
    """Adds a table written as an .idt file: its three lines of
    names, types and keys, then its rows."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, name + ".idt")
        with open(path, "w", encoding="utf-8", newline="") as f:
            for line in header + rows:
                f.write("\t".join("" if v is None else str(v)
                                  for v in line) + "\r\n")
        subprocess.run(["msibuild", msi, "-i", path], check=True)


def version_of(path):
    """The file version of an executable's version resource, or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(FIXED)
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def is_short(name):
    """Whether a name is a short (8.3) one, as a Filename may be alone."""
    return re.fullmatch(r"[A-Za-z0-9_^$~!#%&{}@`'()-]{1,8}"
                        r"(\.[A-Za-z0-9_^$~!#%&{}@`'()-]{1,3})?",
                        name) is not None


def short_name(name, used):
    """A short name for a long one, the first free of BASE~N.EXT."""
    base, _, extension = name.rpartition(".")
    if not base:
        base, extension = name, ""
    clean = lambda t: re.sub(r"[^A-Za-z0-9_]", "", t).upper()
    base, extension = clean(base)[:6] or "_", clean(extension)[:3]
    n = 1
    while True:
        candidate = "%s~%d%s" % (base, n, "." + extension if extension else "")
        if candidate.upper() not in used:
            used.add(candidate.upper())
            return candidate
        n += 1


def short_names(msi):
    """Every long file, folder and shortcut name with a short one
    before it, unique in its folder."""
    _, _, components = table(msi, "Component")
    folder_of = {c["Component"]: c["Directory_"] for c in components}
    used = {}
    statements = []
    # Each table: its name's column, its key, and the folder a row is in.
    for name_of, column, key, folder in (
            ("Directory", "DefaultDir", "Directory",
             lambda r: r["Directory_Parent"]),
            ("File", "FileName", "File",
             lambda r: folder_of[r["Component_"]]),
            ("Shortcut", "Name", "Shortcut", lambda r: r["Directory_"])):
        _, _, rows = table(msi, name_of)
        for r in rows:
            name = r[column]
            if (name in (".", "SourceDir") or ":" in name or "|" in name
                    or is_short(name)):
                continue
            here = used.setdefault(folder(r), set())
            statements.append("UPDATE `%s` SET `%s`=%s WHERE `%s`=%s" % (
                name_of, column, literal(short_name(name, here) + "|" + name),
                key, literal(r[key])))
    return statements


def versions(msi, folder):
    """The versions of the versioned files, found among FOLDER's files
    by the name wixl gives each (MAKE_C_IDENTIFIER of its path)."""
    path_of = {}
    for root, _, basenames in os.walk(folder):
        for basename in basenames:
            path = os.path.join(root, basename)
            relative = os.path.relpath(path, folder).replace(os.sep, "/")
            path_of["f_" + re.sub(r"[^A-Za-z0-9_]", "_", relative)] = path
    statements = []
    _, _, files = table(msi, "File")
    for f in files:
        version = version_of(path_of[f["File"]])
        if version:
            statements += [
                "UPDATE `File` SET `Version`=%s, `Language`=%s WHERE "
                "`File`=%s" % (literal(version), literal(str(SPANISH)),
                               literal(f["File"])),
                "DELETE FROM `MsiFileHash` WHERE `File_`=%s" %
                literal(f["File"]),
            ]
    return statements


def fixes(msi):
    statements = []
    _, _, rows = table(msi, "Upgrade")
    for r in rows:
        # Minimum and maximum inclusive: every version up to this one.
        # Attributes is part of the row's key, which cannot be changed.
        if r["ActionProperty"] == "ANTERIOR_INSTALADA":
            statements += [
                "DELETE FROM `Upgrade` WHERE "
                "`ActionProperty`='ANTERIOR_INSTALADA'",
                "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, "
                "`VersionMax`, `Attributes`, `ActionProperty`) VALUES "
                "(%s, %s, %s, 768, 'ANTERIOR_INSTALADA')" % (
                    literal(r["UpgradeCode"]), literal(r["VersionMin"]),
                    literal(r["VersionMax"])),
            ]
    # A double click runs the search and the costing first in the UI's
    # sequence, whose INSTALLDIR the service then takes: the folder
    # kept must be found there too (wixl's own row there would be
    # numbered before the search).
    _, _, rows = table(msi, "InstallExecuteSequence")
    for r in rows:
        if r["Action"] == "carpeta_anterior":
            statements.append(
                "INSERT INTO `InstallUISequence` (`Action`, `Condition`, "
                "`Sequence`) VALUES ('carpeta_anterior', %s, %s)" % (
                    literal(r["Condition"]), r["Sequence"]))
    _, _, rows = table(msi, "CustomAction")
    for r in rows:
        if int(r["Type"]) & 0x3F == 51:
            statements.append("UPDATE `CustomAction` SET `Type`=51 WHERE "
                              "`Action`=%s" % literal(r["Action"]))
    _, _, rows = table(msi, "Property")
    secure = [r["Value"] for r in rows
              if r["Property"] == "SecureCustomProperties"]
    secure = (secure[0].split(";") if secure else []) + ["INSTALLDIR"]
    statements.append("UPDATE `Property` SET `Value`=%s WHERE "
                      "`Property`='SecureCustomProperties'" %
                      literal(";".join(sorted(set(secure)))))
    return statements


def validation(msi):
    """The _Validation table: a row for every column of every table."""
    rows = []
    for name in sorted(tables(msi)):
        columns, _, _ = table(msi, name)
        for column in columns:
            (nullable, minimum, maximum, key_table, key_column, category,
             values) = SCHEMA[name][column]
            rows.append([name, column, nullable, minimum, maximum,
                         key_table, key_column, category, values, None])
    return rows


def main():
    msi, folder = sys.argv[1:3]
    import_table(msi, "_ForceCodepage",
                 [[], [], ["1252", "_ForceCodepage"]], [])
    sql(msi, *versions(msi, folder))
    sql(msi, *short_names(msi))
    sql(msi, *fixes(msi))
    import_table(msi, "MsiLockPermissionsEx", [
        ["MsiLockPermissionsEx", "LockObject", "Table", "SDDL", "Condition"],
        ["s72", "s72", "s32", "s0", "S255"],
        ["MsiLockPermissionsEx", "MsiLockPermissionsEx"],
    ], [["carpeta", "INSTALLDIR", "CreateFolder", PERMISSIONS, None]])
    import_table(msi, "_Validation", [
        ["Table", "Column", "Nullable", "MinValue", "MaxValue", "KeyTable",
         "KeyColumn", "Category", "Set", "Description"],
        ["s32", "s32", "s4", "I4", "I4", "S255", "I2", "S32", "S255",
         "S255"],
        ["_Validation", "Table", "Column"],
    ], validation(msi))


if __name__ == "__main__":
    main()
