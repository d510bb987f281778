#!/usr/bin/env bash
# The farm job template, run locally by the openjd tool: a job of two chunks writes the same files,
# byte for byte, as one phosmira run over the whole range.
# Usage: job_template_test.sh PHOSMIRA OPENJD TEMPLATE
set -euo pipefail
phosmira=$1 openjd=$2 template=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$phosmira" render --size 160x90 --set "Test signal=on" --set "Brightness=6" --frames 3-8 -o "$work/one/f_%04d.png"

"$openjd" run "$template" -p "Phosmira=$phosmira" -p Frames=3-8 -p ChunkSize=3 -p Size=160x90 \
  -p "Settings=Test signal=on;Brightness=6" -p "Output=$work/job/f_%04d.png" > "$work/job.log" 2>&1 ||
  { cat "$work/job.log"; exit 1; }
grep -q "Chunks run: 2" "$work/job.log" || { cat "$work/job.log"; echo "expected 2 chunks"; exit 1; }

diff <(ls "$work/one") <(ls "$work/job")
[ "$(ls "$work/one" | wc -l)" -eq 6 ]
for f in "$work"/one/*.png; do
  cmp "$f" "$work/job/$(basename "$f")"
done
echo "job template: 2 chunks wrote the same 6 frames as one run"
