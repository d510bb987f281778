#!/usr/bin/env python3
"""The guide's parameter reference table, made from what `phosmira params` prints.

    param_table.py write PHOSMIRA GUIDE   # replaces the table between the markers in GUIDE
    param_table.py check PHOSMIRA GUIDE   # exit 1 with a diff when GUIDE's table is not current

The values (index, name, disk ID, type, default, range, visibility) come from the module; only the
short descriptions are kept here, by index for the three parameters named "Gain", else by name.
"""
import difflib
import re
import subprocess
import sys
from pathlib import Path

BEGIN = "<!-- parameter table: written by `make docs` from `phosmira params`; do not edit -->"
END = "<!-- end of parameter table -->"

NOTES = {
    "3": "scales the picture's trace about the frame centre",
    "6": "scales the sound's figure",
    "8": "scales the path layer's trace about the frame centre",
    "Test signal": "draws the built-in face instead of any source layer",
    "Picture signal": "layer whose bright strokes or edges the beam traces",
    "Picture threshold": "how bright a stroke or how strong an edge must be to be traced",
    "Audio signal": "stereo layer: left channel deflects X, right channel Y",
    "Path signal": "layer whose masks and shape paths the beam draws",
    "Signal status: OK": "status line: what the beam is drawing (read only)",
    "Signal resolution": "samples the trace is reduced to: fewer make a coarser, polygonal figure",
    "Steps per loop": "points of the test figure's loop and of Fourier-smoothed traces",
    "Beam point density": "splats per pixel of a stroke: low values leave long strokes dotted",
    "Trace frequency (Hz)": "sweeps of the whole trace per second",
    "Phosphor fade time (ms)": "how long the phosphor glows after the beam passed",
    "Beam width": "width of the beam's sharp core, in pixels",
    "Brightness": "light of the trace and the head",
    "Intensity flicker": "brightness ripple along the trace and at 50 Hz",
    "Curvature gain": "extra light and width where the beam turns sharply",
    "Trace Speed Comp": "brightens fast sweeps",
    "Beam Glow Width": "kept for stored projects; the glow follows the beam width",
    "Phosphor Body Gain": "light of the trace body left behind the head",
    "Scan Head Gain": "light of the bright spot at the beam's head",
    "Scan Head Tail ms": "length of the head's tail, in milliseconds",
    "Beam Jitter": "random shake of the beam, in pixels",
    "Focus Wobble": "slow swelling and narrowing of the beam's focus",
    "Bright Bloom": "glow that widens where the trace is brightest",
    "Beam Softness": "wider, softer glow around a dimmer core",
    "Analysis Max Size": "largest side of the raster the picture is traced on",
    "Fourier Smooth": "smooths the trace with a Fourier series",
    "Fourier Smooth All Points": "one Fourier pass over the whole trace; the test figure as one smooth loop",
    "Audio Enable": "turns the audio source on (an audio layer with a gain above 0 does too)",
    "Audio Brightness": "how much the sound's loudness brightens the trace",
    "Audio Window ms": "length of sound drawn in each frame",
    "Audio Test Signal": "draws a built-in stereo figure",
    "Reserved Audio 1": "kept for stored projects; drives nothing",
    "Reserved Audio 2": "kept for stored projects; drives nothing",
    "Reserved Audio 3": "kept for stored projects; drives nothing",
    "Reserved Shape Path": "kept for stored projects; drives nothing",
    "Signal Source": "kept for stored projects; edges and shape paths are always both used",
    "Signal Repeat Mode": "kept for stored projects; the trace always repeats as ABAB",
    "Transparent": "unlit pixels transparent, lit ones with alpha, for compositing",
}

VISIBILITY = re.compile(r"\s*(shown, disabled|shown|hidden)\s*$")


def parse(text):
    """Rows of `phosmira params`: fixed-width columns as its header places them."""
    lines = text.splitlines()
    header = lines[0]
    starts = [header.index(word) for word in ("index", "name", "disk", "type", "default", "range")]
    rows = []
    for line in lines[1:]:
        if not line.strip():
            continue
        shown = VISIBILITY.search(line)
        if not shown:
            raise SystemExit(f"unexpected line from phosmira params: {line!r}")
        body = line[: shown.start()]
        cells = [body[a:b].strip() for a, b in zip(starts, starts[1:] + [None])]
        rows.append(cells + [shown.group(1)])
    return rows


def table(phosmira):
    out = subprocess.run([phosmira, "params"], check=True, capture_output=True, text=True).stdout
    lines = ["| index | name | disk ID | type | default | range | shown | what it does |",
             "|---:|---|---:|---|---|---|---|---|"]
    for index, name, disk, kind, default, value_range, shown in parse(out):
        cells = [index, f"{name}", disk, kind, default, value_range.replace("..", " to "), shown,
                 NOTES.get(index, NOTES.get(name, ""))]
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    return "\n".join(lines) + "\n"


def split(guide_text):
    try:
        head, rest = guide_text.split(BEGIN + "\n", 1)
        current, tail = rest.split(END, 1)
    except ValueError:
        raise SystemExit(f"the guide has no parameter table markers ({BEGIN} ... {END})")
    return head, current, tail


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("write", "check"):
        raise SystemExit(__doc__)
    mode, phosmira, guide = sys.argv[1:]
    text = Path(guide).read_text()
    head, current, tail = split(text)
    fresh = table(phosmira)
    if mode == "write":
        Path(guide).write_text(head + BEGIN + "\n" + fresh + END + tail)
        return 0
    if current == fresh:
        print("parameter table is current")
        return 0
    sys.stdout.writelines(difflib.unified_diff(current.splitlines(True), fresh.splitlines(True),
                                               "guide.md (committed)", "phosmira params"))
    print("the guide's parameter table differs from the module's parameters: run `make docs`")
    return 1


if __name__ == "__main__":
    sys.exit(main())
