"""Makes the locales that the terminal tests run the programs under.

    locales.py FOLDER NAME...

Each NAME (as es_ES.UTF-8) is made with localedef from Debian's sources
into FOLDER/NAME, for LOCPATH=FOLDER, unless it is there already: the
folder is shared by the build trees and kept between runs, so a locale
is made once.  Each is made aside and renamed into place, so that build
trees testing side by side never see half of one.  A locale that cannot
be made is left out, and the tests that need it say they skipped.
"""

import os
import shutil
import subprocess
import sys
import tempfile


def main():
    folder, names = sys.argv[1], sys.argv[2:]
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        print("%s: %s; the cases that need its locales skip" % (folder, e))
        return
    localedef = shutil.which("localedef")
    for name in names:
        target = os.path.join(folder, name)
        if os.path.isdir(target):
            print("%s: kept from an earlier run" % name)
            continue
        if localedef is None:
            print("%s: no localedef here" % name)
            continue
        source, charmap = name.split(".")
        with tempfile.TemporaryDirectory(dir=folder) as scratch:
            made = subprocess.run(
                [localedef, "-i", source, "-f", charmap,
                 os.path.join(scratch, name)],
                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            if made.returncode != 0:
                print("%s: localedef failed: %s" % (name, made.stderr.strip()))
                continue
            try:
                os.rename(os.path.join(scratch, name), target)
            except OSError:
                pass    # made meanwhile by another build tree
        print("%s: made" % name)


if __name__ == "__main__":
    main()
