#!/usr/bin/env bash
# Renders quorvel.svg into the PNGs of the Linux icon theme (the 256 one is
# also the window icon compiled into the program), into the multi-size .ico
# of the Windows executable and into the picture of the Windows installer's
# welcome and finish pages. The results are committed: run this again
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

# The installer's picture: the 128 icon on a plain panel of the size NSIS's
# welcome and finish pages ask for, 164 x 314, as the 24-bit BMP NSIS loads.
# The installer shows it unscaled in the middle of its place and fills the
# rest with the panel's colour (the top left pixel), wherever the dialog
# font makes that place larger (windows/NSIS.template.in): keep it plain.
convert -size 164x314 xc:'#3f7fb5' "$(png_of 128)" -geometry +18+40 -composite \
  -alpha off -type TrueColor "BMP3:$here/../windows/installer-picture.bmp"
