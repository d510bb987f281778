#!/usr/bin/env python3
"""Fails when a Markdown file links to a file or a heading that does not exist.

    check_links.py FILE.md...

Relative links and pictures must name existing files; `#anchor` parts must match a heading of the
target as repository pages make anchors of them (lower case, punctuation dropped, spaces to -).
"""
import re
import sys
from pathlib import Path

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def anchors(path):
    names = set()
    in_code = False
    for line in path.read_text().splitlines():
        if line.startswith("```"):
            in_code = not in_code
        elif not in_code and line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            names.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return names


def main():
    bad = []
    for name in sys.argv[1:]:
        source = Path(name)
        text = re.sub(r"```.*?```", "", source.read_text(), flags=re.S)
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target):
                continue
            file_part, _, anchor = target.partition("#")
            path = (source.parent / file_part) if file_part else source
            if not path.exists():
                bad.append(f"{name}: {target}: no such file")
            elif anchor and path.suffix == ".md" and anchor not in anchors(path):
                bad.append(f"{name}: {target}: no such heading")
    print("\n".join(bad) if bad else "links and pictures present")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
