#!/usr/bin/env python3
"""Packs the Windows module for installing by hand: DIST/Phosmira-VERSION-windows.zip holding
Phosmira/Phosmira.aex and Phosmira/README.txt (the read-me with the version filled in, Windows
line ends). VERSION is the first line of VERSION_FILE (the property list generator's version.txt).

usage: zip_windows.py MODULE.aex README_TEMPLATE VERSION_FILE DIST_DIR
"""
import os
import sys
import zipfile


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    module, template, version_file, dist = argv
    with open(version_file) as f:
        version = f.readline().strip()
    short_version = ".".join(version.split(".")[:2])
    with open(template) as f:
        readme = f.read().replace("@VERSION@", version).replace("@SHORT_VERSION@", short_version)
    os.makedirs(dist, exist_ok=True)
    out = os.path.join(dist, "Phosmira-%s-windows.zip" % version)
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(module, "Phosmira/Phosmira.aex")
        z.writestr("Phosmira/README.txt", readme.replace("\n", "\r\n"))
    os.replace(partial, out)
    print(out)


if __name__ == "__main__":
    main(sys.argv[1:])
