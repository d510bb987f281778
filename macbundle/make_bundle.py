#!/usr/bin/env python3
"""Lays out the macOS effect bundle from the two built images and the generated resources.

usage: make_bundle.py BUNDLE.plugin RESOURCES_DIR ARM64_IMAGE X86_64_IMAGE

BUNDLE/Contents/
  Info.plist, PkgInfo               from RESOURCES_DIR (the property list generator's output)
  MacOS/Phosmira                    one universal executable: both images joined by llvm-lipo-14
  Resources/Phosmira.rsrc           the resource file with the big-endian property list

The bundle is rebuilt from nothing each time, so no file of an earlier build or signature stays.
"""
import os
import shutil
import subprocess
import sys

LIPO = "/usr/bin/llvm-lipo-14"
EXECUTABLE = "Phosmira"


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    bundle, resources, arm64, x86_64 = argv
    if os.path.exists(bundle):
        shutil.rmtree(bundle)
    contents = os.path.join(bundle, "Contents")
    os.makedirs(os.path.join(contents, "MacOS"))
    os.makedirs(os.path.join(contents, "Resources"))
    for name in ("Info.plist", "PkgInfo"):
        shutil.copyfile(os.path.join(resources, name), os.path.join(contents, name))
    shutil.copyfile(os.path.join(resources, EXECUTABLE + ".rsrc"),
                    os.path.join(contents, "Resources", EXECUTABLE + ".rsrc"))
    executable = os.path.join(contents, "MacOS", EXECUTABLE)
    subprocess.run([LIPO, "-create", arm64, x86_64, "-output", executable], check=True)
    os.chmod(executable, 0o755)


if __name__ == "__main__":
    main(sys.argv[1:])
