#!/usr/bin/env bash
# Renders quorvel.svg into the PNGs of the Linux icon theme (the 256 one is
# also the window icon compiled into the program) and into the multi-size
# .ico of the Windows executable. The results are committed: run this again
# after changing the drawing. Needs rsvg-convert (librsvg2-bin) and
# ImageMagick (imagemagick).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
svg="$here/quorvel.svg"
theme_sizes=(16 22 24 32 48 64 128 256 512)
ico_sizes=(16 24 32 48 64 256)

png_of() { echo "$here/hicolor/$1x$1/apps/quorvel.png"; }

for size in "${theme_sizes[@]}"; do
  mkdir -p "$(dirname "$(png_of "$size")")"
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio "$svg" --output "$(png_of "$size")"
done

ico_inputs=()
for size in "${ico_sizes[@]}"; do
  ico_inputs+=("$(png_of "$size")")
done
# No time stamps inside, so an unchanged drawing gives an unchanged file.
convert "${ico_inputs[@]}" -define png:exclude-chunks=date,time "$here/../windows/quorvel.ico"
