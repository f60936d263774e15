#!/usr/bin/env bash
# Times tozelka-batch beside GDAL, which reads our sheet format too, on the bundled sample sheet:
# each pair side by side in one run, alternating A B A B, several runs, and prints the median wall
# time of each and the ratio of the medians. Absolute times differ between machines; the ratio is
# the figure. Also prints the start-up floor (a program that links Qt Gui and makes one QImage) and
# each command's start-up beside it.
#   bash bench/compare_gdal.sh [RUNS]     (default 11 runs of each; GDAL's programs from gdal-bin,
#                                          which scripts/setup.sh --tests installs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-11}"
build="$root/build"
batch="$build/src/tozelka-batch"
floor="$build/bench/qt_gui_floor"
sheet="$root/samples/523960.mem"

for tool in gdal_contour gdaldem gdal_translate gdalinfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install gdal-bin (bash scripts/setup.sh --tests)" >&2
        exit 1
    fi
done
cmake --build "$build" --target tozelka-batch qt_gui_floor >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A colour table for gdaldem: the sea colour below 0 m, then the map's greens to browns every 100 m.
{
    echo "-10000 205 180 140"
    echo "-0.1 205 180 140"
    for m in $(seq 0 100 3700); do
        echo "$m $((m * 200 / 3700)) $((160 - m * 100 / 3700)) $((m * 60 / 3700))"
    done
} >"$work/colors.txt"

source "$root/bench/timing.sh"

echo "Machine: $(uname -m), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Sheet: samples/523960.mem (200 x 200, 0 to 1,235 m); $runs runs of each, alternating; medians of wall time"
echo
echo "| command | Tozelka | GDAL | ratio |"
echo "|---|---|---|---|"
row() { # label "A" "B"
    read -r ma mb < <(pair "$2" "$3")
    echo "| $1 | $ma ms | $mb ms | $(ratio "$ma" "$mb") |"
}
row "\`contours --interval 10 OUT.geojson\` vs \`gdal_contour -i 10\` to GeoJSON" \
    "$batch contours $sheet --interval 10 $work/out.geojson" \
    "gdal_contour -q -i 10 -a elevation -f GeoJSON $sheet $work/out.geojson"
row "\`map OUT.png\` vs \`gdaldem color-relief\` to PNG" \
    "$batch map $sheet $work/out.png" \
    "gdaldem color-relief -q -of PNG $sheet $work/colors.txt $work/out.png"
row "\`xyz\` vs \`gdal_translate -of XYZ\`" \
    "$batch xyz $sheet" \
    "gdal_translate -q -of XYZ $sheet /vsistdout/"
row "\`info\` vs \`gdalinfo\`" \
    "$batch info $sheet" \
    "gdalinfo $sheet"
row "the Qt Gui floor vs \`gdaldem color-relief\` to PNG" \
    "$floor" \
    "gdaldem color-relief -q -of PNG $sheet $work/colors.txt $work/out.png"

echo
echo "Start-up beside the Qt Gui floor (a program that links Qt Gui and makes one QImage):"
echo
echo "| command | start-up | floor | ratio |"
echo "|---|---|---|---|"
startup_rows "$batch" "$floor"
read -r ms mf < <(pair "$batch info $sheet" "$floor")
echo "| \`info\` (the whole command) | $ms ms | $mf ms | $(ratio "$ms" "$mf") |"
