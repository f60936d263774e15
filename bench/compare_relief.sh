#!/usr/bin/env bash
# Times tozelka-batch's shaded relief beside what a user of GDAL's command-line programs would run
# for it, alternating A B A B, several runs, medians of wall time (bench/timing.sh), on the 81
# sheets in a 9 x 9 block that bench/make_terrain_samples.py makes (one 1800 x 1800 grid):
# - `relief` (陰影段彩 PNG with its world file) beside `gdalbuildvrt` + `gdaldem hillshade` +
#   `gdaldem color-relief` to a PNG of the same size with our colour scale (GDAL's programs leave
#   the two apart: a user would still have to multiply them, which is not timed);
# - `relief --no-shade` beside `gdalbuildvrt` + `gdaldem color-relief` alone;
# - `hillshade` to an 8-bit GeoTIFF beside `gdalbuildvrt` + `gdaldem hillshade` to a tiled DEFLATE one.
#   bash bench/compare_relief.sh [RUNS]   (default 5; gdal-bin, which scripts/setup.sh --tests installs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
build="$root/build"
batch="$build/src/tozelka-batch"

for tool in gdalbuildvrt gdaldem; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install gdal-bin (bash scripts/setup.sh --tests)" >&2
        exit 1
    fi
done
cmake --build "$build" --target tozelka-batch relief_color_table >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/timing.sh"
python3 "$root/bench/make_terrain_samples.py" "$work"
"$build/bench/relief_color_table" >"$work/colours.txt"
# Degrees to metres for gdaldem on a grid in degrees (its documented -s 111120).
vrt="gdalbuildvrt -q $work/out.vrt $work/sheets/*.mem"
shade="gdaldem hillshade -q -s 111120 $work/out.vrt $work/out.shade.tif"
tint="gdaldem color-relief -q -alpha -of PNG $work/out.vrt $work/colours.txt $work/out.png"

echo "Machine: $(uname -m), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "$runs runs of each, alternating; medians of wall time"
echo
echo "| 81 sheets (1800 x 1800) | Tozelka | GDAL | ratio |"
echo "|---|---|---|---|"
row() { # label "A" "B"
    read -r ma mb < <(pair "$2" "$3")
    echo "| $1 | $ma ms | $mb ms | $(ratio "$ma" "$mb") |"
}
row "\`relief\` vs \`gdalbuildvrt\` + \`gdaldem hillshade\` + \`gdaldem color-relief\`" \
    "$batch relief $work/sheets $work/out.png" \
    "bash -c '$vrt && $shade && $tint'"
row "\`relief --no-shade\` vs \`gdalbuildvrt\` + \`gdaldem color-relief\`" \
    "$batch relief $work/sheets $work/out.png --no-shade" \
    "bash -c '$vrt && $tint'"
row "\`hillshade OUT.tif\` vs \`gdalbuildvrt\` + \`gdaldem hillshade\` (tiled DEFLATE)" \
    "$batch hillshade $work/sheets $work/out.tif" \
    "bash -c '$vrt && $shade -co TILED=YES -co COMPRESS=DEFLATE -co PREDICTOR=2'"

# The same picture both ways: the sizes agree.
"$batch" relief "$work/sheets" "$work/out.relief.png"
bash -c "$vrt && $tint" 2>/dev/null # the sheets declare no no-data value, which GDAL remarks on
echo
size() { gdalinfo "$1" | grep -m1 '^Size is'; }
echo "Sizes: relief $(size "$work/out.relief.png"), GDAL $(size "$work/out.png")"
