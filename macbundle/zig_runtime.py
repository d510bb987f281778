#!/usr/bin/env python3
"""Prepares the compiler and runtime of one macOS image, cross-built with zig (PyPI ziglang).

usage: zig_runtime.py ZIG TOOLS_DIR ARCH MINIMUM_OS

Writes into TOOLS_DIR:
- c++-ARCH: zig's clang for ARCH-macos.MINIMUM_OS (without the version zig assumes its newest
  macOS), its caches in TOOLS_DIR/zig-cache so that nothing is written outside the build tree;
- ARCH/libc++.a, libc++abi.a, libcompiler_rt.a: zig's static runtime for the target, which zig
  builds on first use and names in its verbose link line;
- ARCH/libSystem.tbd: zig's libSystem stub with its arm64e targets read as arm64, which
  ld64.lld-14 needs to link an arm64 image against it.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ZIG_ARCH = {"arm64": "aarch64", "x86_64": "x86_64"}
RUNTIME = ["libc++.a", "libc++abi.a", "libcompiler_rt.a"]


def write_wrapper(zig, tools, arch, target):
    cache = os.path.join(tools, "zig-cache")
    path = os.path.join(tools, "c++-" + arch)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                "# zig's clang for %s (written by macbundle/zig_runtime.py)\n"
                "ZIG_GLOBAL_CACHE_DIR='%s' ZIG_LOCAL_CACHE_DIR='%s' exec '%s' c++ -target %s \"$@\"\n"
                % (target, cache, cache, zig, target))
    os.chmod(path, 0o755)
    return cache


def build_runtime(zig, cache, target, out_dir):
    """Links a one-line library the way zig links C++ and copies the runtime archives it names."""
    env = dict(os.environ, ZIG_GLOBAL_CACHE_DIR=cache, ZIG_LOCAL_CACHE_DIR=cache)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "probe.cpp")
        with open(src, "w") as f:
            f.write('#include <string>\nextern "C" int probe(const char* s) { return (int)std::string(s).size(); }\n')
        run = subprocess.run([zig, "build-lib", "-dynamic", "-lc++", "-O", "ReleaseFast", "-target", target,
                              "--verbose-link", src], cwd=tmp, env=env, capture_output=True, text=True)
        link = [line for line in run.stderr.splitlines() if line.startswith("zig ld ")]
        if run.returncode != 0 or not link:
            sys.exit("zig could not link C++ for %s:\n%s" % (target, run.stderr[-4000:]))
        found = {os.path.basename(w): os.path.join(tmp, w) for w in link[-1].split()
                 if os.path.basename(w) in RUNTIME}
        missing = [n for n in RUNTIME if n not in found]
        if missing:
            sys.exit("zig's link line names no %s:\n%s" % (", ".join(missing), link[-1]))
        for name, path in found.items():
            shutil.copyfile(path, os.path.join(out_dir, name))


def system_stub(zig, out_dir):
    lib = os.path.join(os.path.dirname(os.path.realpath(zig)), "lib", "libc", "darwin", "libSystem.tbd")
    text = open(lib).read()

    # Target lists name arm64e (and arm64e.x1, which ld64.lld-14 cannot read at all) where the
    # system's own linker also accepts plain arm64, which ld64.lld-14 does not: arm64e.x1 is
    # dropped and arm64e read as arm64, once per list.
    def plain_arm64(match):
        items = [i.strip() for i in match.group(1).split(",")]
        if not any(i.startswith("arm64e") for i in items):
            return match.group(0)
        kept = []
        for item in items:
            if item.startswith("arm64e.x1-"):
                continue
            item = item.replace("arm64e-", "arm64-", 1)
            if item not in kept:
                kept.append(item)
        return "[ " + ", ".join(kept) + " ]"

    text = re.sub(r"\[([^\[\]]*)\]", plain_arm64, text)
    with open(os.path.join(out_dir, "libSystem.tbd"), "w") as f:
        f.write(text)


def main(argv):
    if len(argv) != 4 or argv[2] not in ZIG_ARCH:
        sys.exit(__doc__)
    zig, tools, arch, minimum = os.path.abspath(argv[0]), os.path.abspath(argv[1]), argv[2], argv[3]
    target = "%s-macos.%s" % (ZIG_ARCH[arch], minimum)
    out_dir = os.path.join(tools, arch)
    os.makedirs(out_dir, exist_ok=True)
    cache = write_wrapper(zig, tools, arch, target)
    build_runtime(zig, cache, target, out_dir)
    system_stub(zig, out_dir)


if __name__ == "__main__":
    main(sys.argv[1:])
