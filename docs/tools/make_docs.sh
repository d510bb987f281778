#!/usr/bin/env bash
# Renders every picture of the guide with the command-line renderer and writes its parameter table.
#   docs/tools/make_docs.sh BUILD_DIR
# Inputs and full-size frames go to BUILD_DIR/docs/; the web-sized pictures to docs/images/.
set -euo pipefail

DOCS=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "$1" && pwd)
PHOSMIRA=$BUILD/bin/phosmira
CURVE=$BUILD/bin/phosmira_phosphor_curve
WORK=$BUILD/docs
IMAGES=$DOCS/images
FONT=DejaVuSans
mkdir -p "$WORK/tiles" "$IMAGES"
cd "$WORK"

# The gallery's commands are the guide's: `phosmira` is the built renderer, run in this folder.
phosmira() { "$PHOSMIRA" "$@" --quiet; }
step() { echo "== $*"; }
# No command line (with this checkout's paths) in the pictures' metadata: they depend only on the inputs.
oiiotool() { command oiiotool --nosoftwareattrib "$@"; }

# A rendered frame as a web picture: JPEG, which keeps the smooth glow small (quality 88 unless given).
jpeg() { oiiotool "$1" --ch R,G,B --compression "jpeg:${3:-88}" -o "$2"; }

# A small copy of the input in the lower right corner of a frame, with a thin green frame.
inset() {  # frame input out
  oiiotool "$2" --ch R,G,B --resize 240x135 -o tiles/inset.png
  oiiotool tiles/inset.png --pattern constant:color=0.3,0.9,0.5 244x139 3 --paste +2+2 -o tiles/inset_framed.png
  oiiotool tiles/inset_framed.png "$1" --ch R,G,B --paste +708+393 --compression jpeg:88 -o "$3"
}

step "inputs"
python3 "$DOCS/tools/make_inputs.py" "$WORK"
# A stereo chord whose two channels are a fifth apart and slowly drift in phase (no dither, so the
# same every time).
sox -q -D -n -r 48000 -b 16 -c 2 song.wav synth 6 sine 220 sine 330.4 fade 0.05 6 0.5 vol 0.9

step "gallery"
phosmira render --test-signal --size 960x540 --time 1 -o test_figure.png
phosmira render --picture drawing.png --time 1 --set "Signal resolution=8000" \
  --set "Fourier Smooth All Points=off" --set "Beam Softness=1.5" --set Brightness=5 -o drawing_strokes.png
phosmira render --picture photo.png --time 1 --set "Picture threshold=0.08" --set "Signal resolution=8000" \
  --set "Fourier Smooth All Points=off" --set "Beam Softness=1.5" --set Brightness=5 -o photo_edges.png
phosmira render --paths logo.svg --size 960x540 --time 1 --set "Signal resolution=8000" \
  --set "Fourier Smooth All Points=off" --set "Beam Softness=1.5" --set Brightness=5 -o logo_paths.png
phosmira render --audio song.wav --size 960x540 --time 2 --set "Beam Softness=1.5" --set Brightness=5 \
  -o audio_figure.png
phosmira render --paths logo.svg --size 960x540 --time 1 --set "Signal resolution=8000" \
  --set "Fourier Smooth All Points=off" --set "Beam Softness=1.5" --set Brightness=5 \
  --set Transparent=on -o logo_alpha.png
oiiotool logo_alpha.png photo.png --ch R,G,B,A=1.0 --over -o logo_over_photo.png
# The same line drawing through Premiere Pro's render path.
phosmira render --host premiere --picture drawing.png --time 1 --set "Signal resolution=8000" \
  --set "Fourier Smooth All Points=off" --set "Beam Softness=1.5" --set Brightness=5 -o premiere_drawing.png
jpeg test_figure.png "$IMAGES/gallery_test_figure.jpg"
inset drawing_strokes.png drawing.png "$IMAGES/gallery_drawing_strokes.jpg"
inset premiere_drawing.png drawing.png "$IMAGES/premiere_drawing.jpg"
inset photo_edges.png photo.png "$IMAGES/gallery_photo_edges.jpg"
jpeg logo_paths.png "$IMAGES/gallery_logo_paths.jpg"
jpeg audio_figure.png "$IMAGES/gallery_audio_figure.jpg"
jpeg logo_over_photo.png "$IMAGES/gallery_transparent.jpg"
# The README's picture: the logo, the line drawing and the stereo figure side by side.
for f in logo_paths drawing_strokes audio_figure; do
  oiiotool "$f.png" --ch R,G,B --resize 448x252 -o "tiles/hero_$f.png"
done
oiiotool tiles/hero_logo_paths.png tiles/hero_drawing_strokes.png tiles/hero_audio_figure.png \
  --mosaic:pad=4 3x1 --compression jpeg:88 -o "$IMAGES/hero.jpg"

# One contact sheet: the same frame at five values of a parameter, labelled, side by side. The
# frame's source and time options are the array SOURCE; FIT is how a frame becomes a 300 x 225 tile
# (oiiotool options: the middle of a 640 x 360 test figure frame, a part seen closer, or a whole
# picture made smaller).
FACE=(--test-signal --size 640x360 --time 1)
CENTRE=(--cut 300x225+170+68)
WHOLE=(--fit:pad=1 300x225)
HEAD=(--cut 200x150+190+85 --resize 300x225)
BOAT=(--cut 520x390+200+55 --resize 300x225)
sheet() {  # file-stem "parameter name" values...
  local stem=$1 name=$2; shift 2
  local tiles=()
  for value in "$@"; do
    local tile=tiles/${stem}_${value}.png
    phosmira render "${SOURCE[@]}" --set "$name=$value" -o "$tile"
    oiiotool "$tile" --ch R,G,B "${FIT[@]}" --origin +0+0 --fullpixels \
      --text:x=8:y=20:size=15:color=0.75,1,0.82:font=$FONT "$name = $value" -o "tiles/${stem}_${value}_label.png"
    tiles+=("tiles/${stem}_${value}_label.png")
  done
  oiiotool "${tiles[@]}" --mosaic:pad=4 ${#tiles[@]}x1 --compression jpeg:85 -o "$IMAGES/sheet_${stem}.jpg"
}

step "contact sheets"
FIT=("${CENTRE[@]}")
SOURCE=("${FACE[@]}")
sheet signal_resolution "Signal resolution" 8 16 40 200 2000
sheet steps_per_loop "Steps per loop" 40 200 1000 5000 20000
sheet trace_frequency "Trace frequency (Hz)" 0.5 2 10 30 60
sheet beam_width "Beam width" 0.3 1 2 4 6
sheet brightness "Brightness" 0.5 1.5 3 8 20
sheet intensity_flicker "Intensity flicker" 0 0.4 0.9 1.4 1.8
sheet beam_jitter "Beam Jitter" 0 0.5 1.5 4 8
sheet focus_wobble "Focus Wobble" 0 0.5 1 2 3
sheet bright_bloom "Bright Bloom" 0 0.75 1.5 2.25 3
sheet beam_softness "Beam Softness" 0 1 2 4 6
sheet phosphor_body_gain "Phosphor Body Gain" 0.25 0.5 1 2 4
sheet trace_speed_comp "Trace Speed Comp" 0 0.5 1 2 3
# Long strokes show the point density: few steps per loop of the figure.
SOURCE=("${FACE[@]}" --set "Steps per loop=60")
sheet beam_point_density "Beam point density" 0.05 0.15 0.4 1 2
# Slow sweeps show the fade: at 1 s the head has just come back to the start of the figure.
SOURCE=("${FACE[@]}" --set "Trace frequency (Hz)=2")
sheet phosphor_fade "Phosphor fade time (ms)" 5 20 60 120 180
# The head half way through a sweep (in the left eye), seen closer, over a dimmed trace body.
FIT=("${HEAD[@]}")
SOURCE=("${FACE[@]}" --set "Trace frequency (Hz)=2.5" --set "Phosphor Body Gain=0.2")
sheet scan_head_gain "Scan Head Gain" 0 1 2 4 6
sheet scan_head_tail "Scan Head Tail ms" 2 15 30 60 120
# The boat of the line drawing, seen closer.
FIT=("${BOAT[@]}")
SOURCE=(--picture drawing.png --time 1 --set "Signal resolution=8000" --set "Fourier Smooth All Points=off")
sheet curvature_gain "Curvature gain" 0 0.8 2 4 6
FIT=("${WHOLE[@]}")
SOURCE=(--picture photo.png --time 1)
sheet picture_threshold "Picture threshold" 0.02 0.08 0.15 0.3 0.6

step "filmstrip"
phosmira render --test-signal --size 640x360 --fps 60 --frames 1-8 -o tiles/film_%04d.png
film=()
for i in 1 2 3 4 5 6 7 8; do
  oiiotool "tiles/film_000$i.png" --ch R,G,B "${CENTRE[@]}" --origin +0+0 --fullpixels \
    --text:x=8:y=20:size=15:color=0.75,1,0.82:font=$FONT "frame $i   t = $(( (i * 1000 + 30) / 60 )) ms" \
    -o "tiles/film_${i}_label.png"
  film+=("tiles/film_${i}_label.png")
done
oiiotool "${film[@]}" --mosaic:pad=4 4x2 --compression jpeg:85 -o "$IMAGES/filmstrip.jpg"

step "phosphor plot"
FADES="10 40 80 180"
# One pass: at the lowest trace frequency the beam does not come back within the plot.
# shellcheck disable=SC2086
"$CURVE" 0.05 0.5 1 $FADES > phosphor_single.dat
# shellcheck disable=SC2086
"$CURVE" 10 1 1 $FADES > phosphor_repeated.dat
gnuplot -e "single='phosphor_single.dat'; repeated='phosphor_repeated.dat'; out='$IMAGES/phosphor_fade.png'; fades='$FADES'; hz=10" \
  "$DOCS/tools/phosphor_fade.gp"

step "diagram"
dot -Tpng -Gdpi=80 "$DOCS/tools/frame_road.dot" -o "$IMAGES/frame_road.png"

step "parameter table"
python3 "$DOCS/tools/param_table.py" write "$PHOSMIRA" "$DOCS/guide.md"

step "links"
python3 "$DOCS/tools/check_links.py" "$DOCS/guide.md" "$DOCS/../README.md"
du -ch "$IMAGES"/* | tail -1
