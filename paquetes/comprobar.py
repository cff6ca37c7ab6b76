"""Checks the release packages in a folder, as a person who downloads
them would use them.

    python3 paquetes/comprobar.py FOLDER KIND... [--semilla N] [--steps N]

KIND is deb, tar.gz, zip, instalador (a Windows build's -setup.exe and
its .msi), msi (the .msi alone), firmas (the signatures of a signed
Windows build's packages, checked against the certificate authority
PROGRAMAS_FIRMA_CA names) or web (the web page's -web.zip): each
must be in FOLDER exactly once, listed in its SHA256SUMS.  The programs inside
are run through the same dialogues as the tests of the build
(tests/driver.py); the Windows ones under Wine, in a Wine prefix of
their own; the ARM ones under qemu-user, the .deb's with the C library
of Debian's cross packages (libc6-arm64-cross, libc6-armhf-cross); the
web page's served by a plain static server, in headless chromium
(tests/web/page_driver.py, which needs Debian's Python).  Each package
must carry the licence (LICENSE); the .deb must pass lintian with no
error or warning, and its programs Debian's hardening-check.  The
installer is run silently in a fresh Wine prefix, and what it leaves
there is looked at as Windows would show it: files, Start menu entries,
the registry, and what its uninstaller leaves; the MSI under Wine's
msiexec, through an upgrade, a downgrade and the uninstall.

The checks of each kind are in comprobaciones/, one module for each,
beside what they share (comun.py) and the Wine prefix of the zip's and
the installer's (wine.py).
"""

import os
import sys
import unittest

from comprobaciones.comun import Checksums, Options
from comprobaciones.deb import Deb
from comprobaciones.instalador import Installer
from comprobaciones.firmas import Signatures
from comprobaciones.msi import Msi
from comprobaciones.secuencias import Sequences
from comprobaciones.tarball import Tarball
from comprobaciones.web import Web
from comprobaciones.zip import Zip


def applies(test):
    """Whether a case is for the packages in the folder: one marked with
    solo_win64 is for a 64-bit Windows build's alone."""
    method = getattr(test, test._testMethodName)
    if not getattr(method, "solo_win64", False):
        return True
    return any("-win64" in name for name in os.listdir(Options.folder))


def main():
    arguments = sys.argv[1:]
    for option in ("--semilla", "--steps"):
        if option in arguments:
            at = arguments.index(option)
            value = int(arguments[at + 1])
            del arguments[at:at + 2]
            if option == "--semilla":
                Options.seed = value
            else:
                Options.steps = value
    sys.argv[1:] = arguments
    if len(sys.argv) < 3 or not set(sys.argv[2:]) <= {
            "deb", "tar.gz", "zip", "web", "instalador", "msi", "firmas"}:
        sys.exit(__doc__)
    Options.folder = sys.argv[1]
    Options.kinds = sys.argv[2:]
    # A Windows build's two installers are checked together.
    if "instalador" in Options.kinds and "msi" not in Options.kinds:
        Options.kinds.append("msi")
    # Only the kinds asked for are checked: the rest are not there to be.
    classes = [Checksums] + [c for c in (Deb, Tarball, Zip, Installer, Msi,
                                         Sequences, Signatures, Web)
                             if c.kind in Options.kinds]
    loader = unittest.defaultTestLoader
    suite = unittest.TestSuite(
        t for c in classes for t in loader.loadTestsFromTestCase(c)
        if applies(t))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
