"""The MSI's tables read against the rules of Windows Installer's
validation (its ICE rules), which ship only with Windows' SDK and cannot
run here: each rule is stated as it is taken, and read from the tables
that msitools' msiinfo exports.

Tables is what a rule reads: each table's columns, their types and its
rows, the summary information and the database's code page.  A rule is
a function of it that returns what breaks it, one line each.
"""

import copy
import os
import re
import subprocess
import tempfile

PROFILE_FOLDERS = {"ProgramMenuFolder", "StartMenuFolder", "DesktopFolder",
                   "StartupFolder", "AppDataFolder", "LocalAppDataFolder",
                   "PersonalFolder", "FavoritesFolder", "SendToFolder",
                   "TemplateFolder"}
HKCU = "1"
SHORT = r"[A-Za-z0-9_^$~!#%&{}@`'()-]{1,8}(\.[A-Za-z0-9_^$~!#%&{}@`'()-]{1,3})?"
LONG = r"[^\\/:*?\"<>|]+"


def msiinfo(*arguments):
    """What msiinfo says, run in a temporary folder: it writes a table's
    binary streams into a folder of the table's name where it runs."""
    with tempfile.TemporaryDirectory() as aside:
        return subprocess.run(["msiinfo"] + list(arguments), check=True,
                              capture_output=True,
                              cwd=aside).stdout.decode("utf-8")


class Tables:
    def __init__(self, msi):
        self.tables = {}
        msi = os.path.abspath(msi)
        for name in msiinfo("tables", msi).split():
            if name in ("_SummaryInformation", "_ForceCodepage"):
                continue
            lines = msiinfo("export", msi, name).replace("\r\n", "\n")
            lines = lines.split("\n")
            columns = lines[0].split("\t")
            types = lines[1].split("\t")
            rows = [dict(zip(columns, [v if v != "" else None
                                       for v in line.split("\t")]))
                    for line in lines[3:] if line]
            self.tables[name] = (columns, types, rows)
        codepage = msiinfo("export", msi, "_ForceCodepage").split()
        self.codepage = codepage[0] if codepage else None
        self.summary = dict(re.findall(r"^([A-Za-z ()]+): (.*)$",
                                       msiinfo("suminfo", msi), re.M))

    def rows(self, name):
        return self.tables.get(name, ([], [], []))[2]

    def property(self, name):
        return {r["Property"]: r["Value"]
                for r in self.rows("Property")}.get(name)

    def copy(self):
        return copy.deepcopy(self)


def category_fault(category, value):
    """Whether a string fails its column's category, and how."""
    if category in ("Identifier", "Property") and not re.fullmatch(
            r"[A-Za-z_][A-Za-z0-9_.]*", value):
        return "not an identifier"
    if category == "UpperCase" and value != value.upper():
        return "not upper case"
    if category == "Guid" and not re.fullmatch(
            r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}", value):
        return "not a GUID in capitals and braces"
    if category == "Version" and not re.fullmatch(r"\d+(\.\d+){0,3}", value):
        return "not a version"
    if category == "Language" and not re.fullmatch(r"\d+(,\d+)*", value):
        return "not a list of languages"
    if category in ("Filename", "DefaultDir"):
        parts = value.split(":") if category == "DefaultDir" else [value]
        for part in parts:
            if category == "DefaultDir" and part in (".", "SourceDir"):
                continue
            if not re.fullmatch("(%s)(\\|%s)?" % (SHORT, LONG), part):
                return "not a short or short|long file name"
    return None


def validation(t):
    """A _Validation table that describes every column of every table,
    and every value as it describes it (ICE03)."""
    faults = []
    described = {(r["Table"], r["Column"]): r for r in t.rows("_Validation")}
    if not described:
        return ["no _Validation table"]
    for name, (columns, types, rows) in t.tables.items():
        if name == "_Validation":
            continue
        for column, kind in zip(columns, types):
            rule = described.get((name, column))
            if rule is None:
                faults.append("%s.%s: not in _Validation" % (name, column))
                continue
            if (rule["Nullable"] == "Y") != kind[0].isupper():
                faults.append("%s.%s: nullable %s, but its type is %s"
                              % (name, column, rule["Nullable"], kind))
            for row in rows:
                value = row[column]
                where = "%s.%s %r" % (name, column, value)
                if value is None:
                    if rule["Nullable"] != "Y":
                        faults.append(where + ": empty")
                    continue
                if kind[0] in "iI":
                    number = int(value)
                    low, high = rule["MinValue"], rule["MaxValue"]
                    if (low is not None and number < int(low)) or (
                            high is not None and number > int(high)):
                        faults.append(where + ": out of range")
                if rule["Set"] and value not in rule["Set"].split(";"):
                    faults.append(where + ": not in its set")
                # File.Version may name a companion file instead.
                if (rule["KeyTable"] and rule["KeyColumn"] == "1" and
                        (name, column) != ("File", "Version")):
                    keys = set()
                    for k in rule["KeyTable"].split(";"):
                        if k in t.tables:
                            first = t.tables[k][0][0]
                            keys |= {r[first] for r in t.rows(k)}
                    if value not in keys:
                        faults.append(where + ": not a key of " +
                                      rule["KeyTable"])
                fault = rule["Category"] and category_fault(rule["Category"],
                                                            value)
                if fault:
                    faults.append(where + ": " + fault)
    return faults


def profile_directories(t):
    """The folders of a user's profile, and those inside them."""
    parent = {r["Directory"]: r["Directory_Parent"]
              for r in t.rows("Directory")}
    found = set()
    for directory in parent:
        d = directory
        while d:
            if d in PROFILE_FOLDERS:
                found.add(directory)
                break
            d = parent.get(d)
    return found


def key_in_hkcu(t, component):
    keys = {r["Registry"]: r for r in t.rows("Registry")}
    key = keys.get(component["KeyPath"])
    return key is not None and key["Root"] == HKCU


def ice38(t):
    """ICE38: a component installed in a user's profile is keyed on a
    value under HKCU, not on a file."""
    profile = profile_directories(t)
    return ["ICE38: component %s, in %s, keyed on %s" % (
        c["Component"], c["Directory_"], c["KeyPath"])
        for c in t.rows("Component")
        if c["Directory_"] in profile and not key_in_hkcu(t, c)]


def ice43(t):
    """ICE43: a component holding a non-advertised shortcut is keyed on
    a value under HKCU."""
    components = {c["Component"]: c for c in t.rows("Component")}
    files = {f["File"] for f in t.rows("File")}
    faults = []
    for s in t.rows("Shortcut"):
        advertised = s["Target"] in {f["Feature"] for f in t.rows("Feature")}
        component = components[s["Component_"]]
        if not advertised and not key_in_hkcu(t, component):
            faults.append("ICE43: shortcut %s in component %s, keyed on %s%s"
                          % (s["Shortcut"], component["Component"],
                             component["KeyPath"],
                             " (a file)" if component["KeyPath"] in files
                             else ""))
    return faults


def ice57(t):
    """ICE57: no component mixes what is a user's (a profile's folder, a
    shortcut, a value under HKCU) with what is the machine's (a file in
    another folder, a value under HKLM)."""
    profile = profile_directories(t)
    mine = {}
    for c in t.rows("Component"):
        mine[c["Component"]] = set()
    for f in t.rows("File"):
        component = next(c for c in t.rows("Component")
                         if c["Component"] == f["Component_"])
        mine[f["Component_"]].add(
            "user" if component["Directory_"] in profile else "machine")
    for s in t.rows("Shortcut"):
        mine[s["Component_"]].add(
            "user" if s["Directory_"] in profile else "machine")
    for r in t.rows("Registry"):
        mine[r["Component_"]].add("user" if r["Root"] == HKCU else "machine")
    return ["ICE57: component %s holds both a user's and the machine's data"
            % c for c, kinds in sorted(mine.items()) if len(kinds) > 1]


def ice64(t):
    """ICE64: every folder made in a user's profile is removed at
    uninstall (RemoveFile with no file name)."""
    profile = profile_directories(t) - PROFILE_FOLDERS
    removed = {r["DirProperty"] for r in t.rows("RemoveFile")
               if r["FileName"] is None and r["InstallMode"] in ("2", "3")}
    return ["ICE64: %s is not removed at uninstall" % d
            for d in sorted(profile - removed)]


def versioned_files(t):
    """Versioned files (the executables) carry their version, for
    Windows Installer replaces them by it, and their language (ICE60),
    and are not hashed (MsiFileHash holds unversioned files alone); each
    file's component is keyed on it."""
    faults = []
    hashed = {h["File_"] for h in t.rows("MsiFileHash")}
    for f in t.rows("File"):
        long = f["FileName"].rpartition("|")[2]
        if long.lower().endswith(".exe") and not f["Version"]:
            faults.append("%s has no version" % long)
        if f["Version"] and not f["Language"]:
            faults.append("%s has a version and no language" % long)
        if f["Version"] and f["File"] in hashed:
            faults.append("%s has a version and a hash" % long)
    keyed = {c["Component"]: c["KeyPath"] for c in t.rows("Component")}
    for f in t.rows("File"):
        if keyed[f["Component_"]] != f["File"]:
            faults.append("component %s is not keyed on its file %s"
                          % (f["Component_"], f["File"]))
    return faults


def language_and_code_page(t):
    """The summary's language is the product's, Spanish, and the
    database's code page is Windows-1252, in which its strings are."""
    faults = []
    template = t.summary.get("Template", "")
    platform, _, languages = template.partition(";")
    if languages != t.property("ProductLanguage"):
        faults.append("summary language %r, ProductLanguage %r"
                      % (languages, t.property("ProductLanguage")))
    if t.property("ProductLanguage") != "3082":
        faults.append("ProductLanguage %r, not Spanish"
                      % t.property("ProductLanguage"))
    if platform not in ("x64", "Intel"):
        faults.append("summary platform %r" % platform)
    if t.codepage != "1252":
        faults.append("code page %r, not 1252" % t.codepage)
    return faults


# Program Files' own permissions, as the installer gives a folder
# outside it.
PERMISSIONS = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"


def locked_folder(t):
    """The install's folder gets Program Files' own permissions,
    wherever it is (MsiLockPermissionsEx on its CreateFolder row), so
    that students cannot change what teachers run."""
    made = {(r["Directory_"], r["Component_"]) for r in t.rows("CreateFolder")}
    locked = [r for r in t.rows("MsiLockPermissionsEx")
              if r["LockObject"] == "INSTALLDIR" and
              r["Table"] == "CreateFolder" and r["SDDL"] == PERMISSIONS and
              not r["Condition"]]
    if not locked or not any(d == "INSTALLDIR" for d, _ in made):
        return ["INSTALLDIR has not Program Files' permissions"]
    return []


RULES = [validation, locked_folder, ice38, ice43, ice57, ice64, versioned_files,
         language_and_code_page]


def faults(t):
    """What breaks each rule: {rule's name: [faults]}, those broken
    only."""
    found = {}
    for rule in RULES:
        broken = rule(t)
        if broken:
            found[rule.__name__] = broken
    return found
