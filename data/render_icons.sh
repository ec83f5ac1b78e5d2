#!/bin/sh
# Renders the PNG icons that desktops ask for beside the scalable one, from
# zamvero.svg; run it after a change of the SVG and commit the PNGs.
set -eu
cd "$(dirname "$0")"
for size in 48 256; do
    rsvg-convert -w $size -h $size zamvero.svg -o icons/zamvero-$size.png
done
