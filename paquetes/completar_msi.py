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

from esquema_msi import ESQUEMA

# Program Files' own permissions, none taken from the folder above (P):
# SYSTEM and the administrators may do anything, the users read and run
# (0x1200a9), in the folder and all it holds (OICI).  The NSIS
# installer's are the same.
PERMISOS = "D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
ESPANOL = 3082
# VS_FIXEDFILEINFO's signature, then its version, then the file's.
FIJO = struct.pack("<I", 0xFEEF04BD)


def tabla(msi, nombre):
    """A table's columns, their types and its rows, each a dict.  msiinfo
    writes a table's binary streams into a folder of the table's name
    where it runs: that is a temporary one."""
    with tempfile.TemporaryDirectory() as aparte:
        texto = subprocess.run(["msiinfo", "export", os.path.abspath(msi),
                                nombre], check=True, capture_output=True,
                               cwd=aparte).stdout.decode("utf-8")
    lineas = texto.split("\r\n") if "\r\n" in texto else texto.split("\n")
    columnas = lineas[0].split("\t")
    tipos = lineas[1].split("\t")
    filas = [dict(zip(columnas, linea.split("\t")))
             for linea in lineas[3:] if linea]
    return columnas, tipos, filas


def tablas(msi):
    salida = subprocess.run(["msiinfo", "tables", msi], check=True,
                            capture_output=True).stdout.decode()
    return [t for t in salida.split() if not t.startswith("_")]


def sql(msi, *ordenes):
    for orden in ordenes:
        subprocess.run(["msibuild", msi, "-q", orden], check=True)


def cadena(texto):
    return "'%s'" % texto.replace("'", "''")


def importar(msi, nombre, cabecera, filas):
    """Adds a table written as an .idt file: its three lines of
    names, types and keys, then its rows."""
    with tempfile.TemporaryDirectory() as carpeta:
        ruta = os.path.join(carpeta, nombre + ".idt")
        with open(ruta, "w", encoding="utf-8", newline="") as f:
            for linea in cabecera + filas:
                f.write("\t".join("" if v is None else str(v)
                                  for v in linea) + "\r\n")
        subprocess.run(["msibuild", msi, "-i", ruta], check=True)


def version_de(ruta):
    """The file version of an executable's version resource, or None."""
    with open(ruta, "rb") as f:
        datos = f.read()
    donde = datos.find(FIJO)
    if donde < 0:
        return None
    ms, ls = struct.unpack_from("<II", datos, donde + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def es_corto(nombre):
    """Whether a name is a short (8.3) one, as a Filename may be alone."""
    return re.fullmatch(r"[A-Za-z0-9_^$~!#%&{}@`'()-]{1,8}"
                        r"(\.[A-Za-z0-9_^$~!#%&{}@`'()-]{1,3})?",
                        nombre) is not None


def corto(nombre, usados):
    """A short name for a long one, the first free of NOMBRE~N.EXT."""
    base, _, extension = nombre.rpartition(".")
    if not base:
        base, extension = nombre, ""
    limpio = lambda t: re.sub(r"[^A-Za-z0-9_]", "", t).upper()
    base, extension = limpio(base)[:6] or "_", limpio(extension)[:3]
    n = 1
    while True:
        nuevo = "%s~%d%s" % (base, n, "." + extension if extension else "")
        if nuevo.upper() not in usados:
            usados.add(nuevo.upper())
            return nuevo
        n += 1


def nombres(msi):
    """Every long file, folder and shortcut name with a short one
    before it, unique in its folder."""
    _, _, componentes = tabla(msi, "Component")
    carpeta_de = {c["Component"]: c["Directory_"] for c in componentes}
    usados = {}
    ordenes = []
    _, _, carpetas = tabla(msi, "Directory")
    for c in carpetas:
        nombre = c["DefaultDir"]
        if (nombre in (".", "SourceDir") or ":" in nombre or "|" in nombre
                or es_corto(nombre)):
            continue
        padre = usados.setdefault(c["Directory_Parent"], set())
        ordenes.append("UPDATE `Directory` SET `DefaultDir`=%s WHERE "
                       "`Directory`=%s" % (cadena(corto(nombre, padre) +
                                                  "|" + nombre),
                                           cadena(c["Directory"])))
    _, _, archivos = tabla(msi, "File")
    for a in archivos:
        nombre = a["FileName"]
        if "|" in nombre or es_corto(nombre):
            continue
        aqui = usados.setdefault(carpeta_de[a["Component_"]], set())
        ordenes.append("UPDATE `File` SET `FileName`=%s WHERE `File`=%s" %
                       (cadena(corto(nombre, aqui) + "|" + nombre),
                        cadena(a["File"])))
    _, _, accesos = tabla(msi, "Shortcut")
    for a in accesos:
        nombre = a["Name"]
        if "|" in nombre or es_corto(nombre):
            continue
        aqui = usados.setdefault(a["Directory_"], set())
        ordenes.append("UPDATE `Shortcut` SET `Name`=%s WHERE "
                       "`Shortcut`=%s" % (cadena(corto(nombre, aqui) + "|" +
                                                 nombre),
                                          cadena(a["Shortcut"])))
    return ordenes


def versiones(msi, carpeta):
    """The versions of the versioned files, found among FOLDER's files
    by the name wixl gives each (MAKE_C_IDENTIFIER of its path)."""
    ruta_de = {}
    for arriba, _, hojas in os.walk(carpeta):
        for hoja in hojas:
            ruta = os.path.join(arriba, hoja)
            relativa = os.path.relpath(ruta, carpeta).replace(os.sep, "/")
            ruta_de["f_" + re.sub(r"[^A-Za-z0-9_]", "_", relativa)] = ruta
    ordenes = []
    _, _, archivos = tabla(msi, "File")
    for a in archivos:
        version = version_de(ruta_de[a["File"]])
        if version:
            ordenes += [
                "UPDATE `File` SET `Version`=%s, `Language`=%s WHERE "
                "`File`=%s" % (cadena(version), cadena(str(ESPANOL)),
                               cadena(a["File"])),
                "DELETE FROM `MsiFileHash` WHERE `File_`=%s" %
                cadena(a["File"]),
            ]
    return ordenes


def arreglos(msi):
    ordenes = []
    _, _, filas = tabla(msi, "Upgrade")
    for f in filas:
        # Minimum and maximum inclusive: every version up to this one.
        # Attributes is part of the row's key, which cannot be changed.
        if f["ActionProperty"] == "ANTERIOR_INSTALADA":
            ordenes += [
                "DELETE FROM `Upgrade` WHERE "
                "`ActionProperty`='ANTERIOR_INSTALADA'",
                "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, "
                "`VersionMax`, `Attributes`, `ActionProperty`) VALUES "
                "(%s, %s, %s, 768, 'ANTERIOR_INSTALADA')" % (
                    cadena(f["UpgradeCode"]), cadena(f["VersionMin"]),
                    cadena(f["VersionMax"])),
            ]
    # A double click runs the search and the costing first in the UI's
    # sequence, whose INSTALLDIR the service then takes: the folder
    # kept must be found there too (wixl's own row there would be
    # numbered before the search).
    _, _, filas = tabla(msi, "InstallExecuteSequence")
    for f in filas:
        if f["Action"] == "carpeta_anterior":
            ordenes.append(
                "INSERT INTO `InstallUISequence` (`Action`, `Condition`, "
                "`Sequence`) VALUES ('carpeta_anterior', %s, %s)" % (
                    cadena(f["Condition"]), f["Sequence"]))
    _, _, filas = tabla(msi, "CustomAction")
    for f in filas:
        if int(f["Type"]) & 0x3F == 51:
            ordenes.append("UPDATE `CustomAction` SET `Type`=51 WHERE "
                           "`Action`=%s" % cadena(f["Action"]))
    _, _, filas = tabla(msi, "Property")
    seguras = [f["Value"] for f in filas
               if f["Property"] == "SecureCustomProperties"]
    seguras = (seguras[0].split(";") if seguras else []) + ["INSTALLDIR"]
    ordenes.append("UPDATE `Property` SET `Value`=%s WHERE "
                   "`Property`='SecureCustomProperties'" %
                   cadena(";".join(sorted(set(seguras)))))
    return ordenes


def validacion(msi):
    """The _Validation table: a row for every column of every table."""
    filas = []
    for nombre in sorted(tablas(msi)):
        columnas, _, _ = tabla(msi, nombre)
        for columna in columnas:
            (nulo, minimo, maximo, clave, columna_clave, categoria,
             valores) = ESQUEMA[nombre][columna]
            filas.append([nombre, columna, nulo, minimo, maximo, clave,
                          columna_clave, categoria, valores, None])
    return filas


def main():
    msi, carpeta = sys.argv[1:3]
    importar(msi, "_ForceCodepage", [[], [], ["1252", "_ForceCodepage"]],
             [])
    sql(msi, *versiones(msi, carpeta))
    sql(msi, *nombres(msi))
    sql(msi, *arreglos(msi))
    importar(msi, "MsiLockPermissionsEx", [
        ["MsiLockPermissionsEx", "LockObject", "Table", "SDDL", "Condition"],
        ["s72", "s72", "s32", "s0", "S255"],
        ["MsiLockPermissionsEx", "MsiLockPermissionsEx"],
    ], [["carpeta", "INSTALLDIR", "CreateFolder", PERMISOS, None]])
    importar(msi, "_Validation", [
        ["Table", "Column", "Nullable", "MinValue", "MaxValue", "KeyTable",
         "KeyColumn", "Category", "Set", "Description"],
        ["s32", "s32", "s4", "I4", "I4", "S255", "I2", "S32", "S255",
         "S255"],
        ["_Validation", "Table", "Column"],
    ], validacion(msi))


if __name__ == "__main__":
    main()
