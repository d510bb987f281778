#!/usr/bin/env python3
"""Checks that every place of a release tells the version the module's property list packs (its
eVER property, as `phosmira info` reads it from the build): global setup's my_version, the about
text, `phosmira --version`, the generator's version.txt, Info.plist, CHANGELOG.md's newest entry,
the guide's downloads; with --windows the Windows module's version resource (read by pefile),
with --bundle the bundle's Info.plist (plistlib), with --dist the downloads: their names, sums and
contents, the installer's version resource and the Linux package's control file (dpkg-deb).

usage: check_release.py --build BUILD [--windows WIN_BUILD] [--bundle BUNDLE.plugin] [--dist DIST]
"""
import argparse
import hashlib
import os
import plistlib
import re
import subprocess
import sys
import zipfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AMD64 = 0x8664


class Report:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            print("ok: " + what)
            self.passed += 1
        else:
            print("FAILED: %s: %s" % (what, detail))
            self.failed += 1
        return ok


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


class Version:
    """The packed version word: major in bits 19 and up, minor 15-18, bug fix 11-14, stage 9-10,
    build 0-8."""

    def __init__(self, word):
        self.word = word
        self.major, self.minor, self.bugfix = word >> 19, (word >> 15) & 0xF, (word >> 11) & 0xF
        self.build = word & 0x1FF
        self.text = "%d.%d.%d" % (self.major, self.minor, self.bugfix)
        self.four = (self.major, self.minor, self.bugfix, self.build)

    def downloads(self):
        return ["Phosmira-%s-windows-setup.exe" % self.text, "Phosmira-%s-windows.zip" % self.text,
                "Phosmira-%s-macos.zip" % self.text, "phosmira_%s_amd64.deb" % self.text]


def pe_version(path):
    """(machine, fixed file version, fixed product version, {string: value}) of a PE file."""
    import pefile  # from the build tree's virtual environment

    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        return pe.FILE_HEADER.Machine, None, None, {}
    fixed = pe.VS_FIXEDFILEINFO[0]
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for group in pe.FileInfo:
        for info in group if isinstance(group, list) else [group]:
            if info.Key == b"StringFileInfo":
                for table in info.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return (pe.FILE_HEADER.Machine, split(fixed.FileVersionMS, fixed.FileVersionLS),
            split(fixed.ProductVersionMS, fixed.ProductVersionLS), strings)


def check_plist(r, data, where, v):
    plist = plistlib.loads(data)
    got = (plist.get("CFBundleShortVersionString"), plist.get("CFBundleVersion"))
    r.check(got == (v.text, str(v.build)), "%s: version %s, build %d" % (where, v.text, v.build), got)


def check_build(r, build):
    """The property list's version, then the native build's other places. Returns it."""
    phosmira = os.path.join(build, "bin", "phosmira")
    info = run(phosmira, "info")
    m = re.search(r"^  8BIM eVER  0x([0-9A-F]{8}) ", info, re.M)
    if not r.check(m is not None, "the property list carries a version (eVER)", info):
        return None
    v = Version(int(m.group(1), 16))
    setup = re.search(r"^version:  .*\(0x([0-9A-F]{8})\)$", info, re.M)
    r.check(setup is not None and int(setup.group(1), 16) == v.word,
            "global setup reports my_version 0x%08X" % v.word, setup and setup.group(0))
    about = re.search(r"^about:    (.*)$", info, re.M)
    r.check(about is not None and about.group(1) == "Phosmira, v%d.%d" % (v.major, v.minor),
            "the about text says v%d.%d" % (v.major, v.minor), about and about.group(1))
    said = run(phosmira, "--version").strip()
    r.check(said == "phosmira %s (build %d)" % (v.text, v.build), "phosmira --version", said)
    with open(os.path.join(build, "resources", "version.txt")) as f:
        line = f.read()
    r.check(line == v.text + "\n", "the generator's version.txt", repr(line))
    with open(os.path.join(build, "resources", "Info.plist"), "rb") as f:
        check_plist(r, f.read(), "the generated Info.plist", v)
    return v


def check_documents(r, v):
    with open(os.path.join(SOURCE, "CHANGELOG.md")) as f:
        newest = next((l.strip() for l in f if l.startswith("## ")), None)
    r.check(newest == "## %s (build %d)" % (v.text, v.build), "CHANGELOG.md's newest entry is this release",
            newest)
    with open(os.path.join(SOURCE, "docs", "guide.md")) as f:
        guide = f.read()
    section = re.search(r"^### Downloads\n(.*?)^#", guide, re.M | re.S)
    names = v.downloads() + ["SHA256SUMS"]
    missing = [n for n in names if not section or n not in section.group(1)]
    r.check(section is not None and not missing, "the guide's downloads name this release's files",
            "no Downloads section" if not section else "missing: " + ", ".join(missing))


def check_module(r, win_build, v):
    module = os.path.join(win_build, "Phosmira.aex")
    machine, file_version, product_version, strings = pe_version(module)
    r.check(machine == AMD64, "Phosmira.aex is a 64-bit module", hex(machine))
    r.check(file_version == v.four and product_version == v.four,
            "Phosmira.aex: file and product version %s" % ".".join(map(str, v.four)),
            (file_version, product_version))
    expected = {"CompanyName": "Morvane", "ProductName": "Phosmira", "ProductVersion": v.text,
                "FileVersion": "%s.%d" % (v.text, v.build), "OriginalFilename": "Phosmira.aex"}
    got = {k: strings.get(k) for k in expected}
    r.check(got == expected and "After Effects" in strings.get("FileDescription", ""),
            "Phosmira.aex: company, product name, versions and description", strings)
    with open(os.path.join(win_build, "resources", "version.txt")) as f:
        line = f.read()
    r.check(line == v.text + "\n", "the Windows build's version.txt", repr(line))


def check_dist(r, dist, v, win_build):
    names = v.downloads()
    present = sorted(os.listdir(dist))
    r.check(present == sorted(names + ["SHA256SUMS"]), "the downloads are the four files and their sums",
            present)
    with open(os.path.join(dist, "SHA256SUMS")) as f:
        listed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f if line.strip())
    sums = {}
    for n in names:
        if os.path.exists(os.path.join(dist, n)):
            with open(os.path.join(dist, n), "rb") as f:
                sums[n] = hashlib.sha256(f.read()).hexdigest()
    r.check(listed == sums, "SHA256SUMS holds each download's sum", listed)

    setup, windows_zip, mac_zip, deb = (os.path.join(dist, n) for n in names)
    if os.path.exists(setup):
        machine, file_version, product_version, strings = pe_version(setup)
        r.check(machine == AMD64, "the installer is a 64-bit program (32-bit Windows does not start it)",
                hex(machine))
        r.check(file_version == v.four and strings.get("ProductVersion") == v.text
                and strings.get("CompanyName") == "Morvane",
                "the installer's version resource: %s by Morvane" % v.text, (file_version, strings))
    if os.path.exists(windows_zip):
        with zipfile.ZipFile(windows_zip) as z:
            entries = sorted(z.namelist())
            module = z.read("Phosmira/Phosmira.aex") if "Phosmira/Phosmira.aex" in entries else b""
            readme = z.read("Phosmira/README.txt").decode() if "Phosmira/README.txt" in entries else ""
        with open(os.path.join(win_build, "Phosmira.aex"), "rb") as f:
            built = f.read()
        r.check(entries == ["Phosmira/Phosmira.aex", "Phosmira/README.txt"] and module == built
                and "Phosmira %s " % v.text in readme and "@" not in readme,
                "the Windows zip holds the built module and the read-me of %s" % v.text, entries)
    if os.path.exists(mac_zip):
        with zipfile.ZipFile(mac_zip) as z:
            entries = z.namelist()
            executable = z.getinfo("Phosmira.plugin/Contents/MacOS/Phosmira")
            check_plist(r, z.read("Phosmira.plugin/Contents/Info.plist"), "the macOS zip's Info.plist", v)
        r.check(all(e.startswith("Phosmira.plugin/Contents/") for e in entries)
                and (executable.external_attr >> 16) & 0o111 == 0o111,
                "the macOS zip unpacks to Phosmira.plugin with an executable image", entries)
    if os.path.exists(deb):
        fields = run("dpkg-deb", "-f", deb, "Package", "Version", "Architecture")
        r.check(fields.split() == ["Package:", "phosmira", "Version:", v.text, "Architecture:", "amd64"],
                "the Linux package is phosmira %s for amd64" % v.text, fields)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows")
    parser.add_argument("--bundle")
    parser.add_argument("--dist")
    args = parser.parse_args()
    if args.dist and not args.windows:
        parser.error("--dist needs --windows (the module the downloads hold)")
    r = Report()
    v = check_build(r, args.build)
    if v:
        check_documents(r, v)
        if args.windows:
            check_module(r, args.windows, v)
        if args.bundle:
            with open(os.path.join(args.bundle, "Contents", "Info.plist"), "rb") as f:
                check_plist(r, f.read(), "the bundle's Info.plist", v)
        if args.dist:
            check_dist(r, args.dist, v, args.windows)
    print("%d passed, %d failed" % (r.passed, r.failed))
    return 0 if r.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
