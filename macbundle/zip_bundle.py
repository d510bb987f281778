#!/usr/bin/env python3
"""Packs the signed macOS bundle for download: DIST/Phosmira-VERSION-macos.zip, VERSION being the
bundle's own (CFBundleShortVersionString), holding Phosmira.plugin/ with its files' permissions
(the executable's execute bits), so that an unpacked copy keeps a valid signature.

usage: zip_bundle.py BUNDLE.plugin DIST_DIR
"""
import os
import plistlib
import sys
import zipfile


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    bundle, dist = os.path.normpath(argv[0]), argv[1]
    with open(os.path.join(bundle, "Contents", "Info.plist"), "rb") as f:
        version = plistlib.load(f)["CFBundleShortVersionString"]
    os.makedirs(dist, exist_ok=True)
    out = os.path.join(dist, "Phosmira-%s-macos.zip" % version)
    partial = out + ".partial"
    top = os.path.dirname(bundle)
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, dirs, files in os.walk(bundle):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                info = zipfile.ZipInfo.from_file(path, os.path.relpath(path, top))
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read())
    os.replace(partial, out)
    print(out)


if __name__ == "__main__":
    main(sys.argv[1:])
