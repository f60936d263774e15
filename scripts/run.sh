#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tozelka in samples/ on the sample files: the sheet
# with its map and the walk in the main window, and the walk on the sheet in the terrain window
# (地形図表示). Files named on the command line are opened instead, as by `tozelka FILE...`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" tozelka tozelka-batch
cd "$root/samples"
if (($# == 0)); then
    set -- --terrain-window 523960.mem hakone_walk.gpx
fi
exec "$root/build/src/tozelka" "$@"
