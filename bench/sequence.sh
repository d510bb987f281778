#!/usr/bin/env bash
# Sequence benchmark: 90 frames of 1920 x 1080 at 30 fps as a PNG sequence from a 3 s stereo WAV,
# rendered by the command-line renderer and, when ffmpeg is installed, the same job through
# ffmpeg's avectorscope filter; each run 3 times, medians and their ratio printed.
#   bench/sequence.sh PHOSMIRA_BINARY
set -euo pipefail
phosmira="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "sequence: ffmpeg is not installed; neither the stereo sound nor the comparison can be made"
  exit 0
fi
# Left and right at different pitches, so the figure is a Lissajous curve.
ffmpeg -v error -f lavfi -i "sine=frequency=220:duration=3:sample_rate=44100" \
  -f lavfi -i "sine=frequency=330:duration=3:sample_rate=44100" \
  -filter_complex "[0:a][1:a]join=inputs=2:channel_layout=stereo[a]" -map "[a]" "$work/stereo.wav"

seconds() {  # runs the command, prints its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

ours=() theirs=()
for run in 1 2 3; do
  rm -rf "$work/ours" "$work/theirs"
  mkdir -p "$work/ours" "$work/theirs"
  ours+=("$(seconds "$phosmira" render --audio "$work/stereo.wav" --size 1920x1080 --fps 30 --frames 0-89 \
            -o "$work/ours/f_%04d.png")")
  theirs+=("$(seconds ffmpeg -v error -i "$work/stereo.wav" -filter_complex \
              "avectorscope=s=1920x1080:r=30:draw=line:mode=lissajous_xy" -frames:v 90 "$work/theirs/f_%04d.png")")
done
[ "$(ls "$work/ours" | wc -l)" -eq 90 ] || { echo "sequence: the renderer wrote $(ls "$work/ours" | wc -l) frames, not 90"; exit 1; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
printf 'sequence 90 x 1080p PNG from stereo WAV: phosmira %.2f s, ffmpeg avectorscope %.2f s, ratio %.2fx (medians of 3)\n' \
  "$m_ours" "$m_theirs" "$(awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { print a / b }')"
