# Files of PyPI wheels (NVRTC, cuobjdump) in a build-local virtual environment, installed on
# first use: the device code build and its listing need nothing installed on the machine.
import glob
import os
import subprocess
import sys
import venv


def file_from_package(env_dir, package, relative_glob, what):
    """Path of the first file matching relative_glob under the environment's site-packages,
    installing package (a pinned requirement) into env_dir first when nothing matches."""
    python = os.path.join(env_dir, "bin", "python3")
    if not os.path.exists(python):
        venv.create(env_dir, with_pip=True)
    pattern = os.path.join(env_dir, "lib", "python3*", "site-packages", relative_glob)
    found = glob.glob(pattern)
    if not found:
        subprocess.check_call([python, "-m", "pip", "install", "--quiet", "--disable-pip-version-check", package])
        found = glob.glob(pattern)
    if not found:
        sys.exit("error: %s installed no %s" % (package, what))
    return found[0]
