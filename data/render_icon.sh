#!/bin/sh
# Renders the 48 px icon from the drawing. The PNG is kept in git, so this is run only after the
# SVG changes; rsvg-convert comes with Debian's librsvg2-bin.
set -eu
cd "$(dirname "$0")"
rsvg-convert --width 48 --height 48 --format png --output tozelka-48.png tozelka.svg
