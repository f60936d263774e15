#!/usr/bin/env bash
# Times tozelka-batch's terrain commands beside what a user would run instead, side by side,
# alternating A B A B, several runs, medians of wall time (bench/timing.sh), on inputs made by
# bench/make_terrain_samples.py:
# - one full 10 m GML file to GeoTIFF, beside the usual Python converter with GDAL
#   (bench/gml_to_geotiff.py, writing the same tiled DEFLATE GeoTIFF, and writing a plain one as
#   fgddem.py does);
# - 81 sheets in a 9 x 9 block to one GeoTIFF, beside gdalbuildvrt then gdal_translate;
# - 16 10 m files to one GeoTIFF, and read alone (tiles), on one core (taskset) and on two;
# - the memory this takes (largest resident size) beside the grid it writes;
# - the start-up of every command beside the Qt Gui floor, and the libraries tozelka-batch loads.
#   bash bench/compare_terrain.sh [RUNS]   (default 7; gdal-bin and python3-gdal, which
#                                           scripts/setup.sh --tests installs)
#   FGDDEM=path/to/fgddem.py bash bench/compare_terrain.sh [RUNS]   also times fgddem.py itself
#   (github.com/minorua/fgddem.py, MIT; not shipped here) on the same file
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-7}"
build="$root/build"
batch="$build/src/tozelka-batch"
floor="$build/bench/qt_gui_floor"
python=/usr/bin/python3 # Debian's, with python3-gdal

for tool in gdalbuildvrt gdal_translate taskset; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install gdal-bin (bash scripts/setup.sh --tests)" >&2
        exit 1
    fi
done
if ! "$python" -c "from osgeo import gdal" 2>/dev/null; then
    echo "GDAL's Python bindings are missing: install python3-gdal (bash scripts/setup.sh --tests)" >&2
    exit 1
fi
cmake --build "$build" --target tozelka-batch qt_gui_floor >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/timing.sh"
"$python" "$root/bench/make_terrain_samples.py" "$work"
one="$(ls "$work"/tenmetre/*.xml | head -n 1)"
deflate="-co TILED=YES -co COMPRESS=DEFLATE -co PREDICTOR=3"

echo "Machine: $(uname -m), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "$runs runs of each, alternating; medians of wall time"
echo
echo "| conversion | Tozelka | other | ratio |"
echo "|---|---|---|---|"
row() { # label "A" "B"
    read -r ma mb < <(pair "$2" "$3")
    echo "| $1 | $ma ms | $mb ms | $(ratio "$ma" "$mb") |"
}
row "a 10 m GML file (1125 x 750) vs the Python converter with GDAL, same GeoTIFF options" \
    "$batch geotiff $one $work/out.tif" \
    "$python $root/bench/gml_to_geotiff.py $one $work/out.tif TILED=YES COMPRESS=DEFLATE PREDICTOR=3"
row "a 10 m GML file vs the Python converter writing a plain GeoTIFF (as fgddem.py)" \
    "$batch geotiff $one $work/out.tif" \
    "$python $root/bench/gml_to_geotiff.py $one $work/out.tif"
# fgddem.py itself, when its file is given (it is not part of Tozelka: FGDDEM=path/to/fgddem.py);
# it writes FILE.tif into -out_dir, here a folder each run removes.
if [ -n "${FGDDEM:-}" ]; then
    row "a 10 m GML file vs fgddem.py itself (plain GeoTIFF)" \
        "$batch geotiff $one $work/out.tif" \
        "$python -W ignore $FGDDEM -q -out_dir $work/out.fgddem $one"
fi
row "81 sheets (1800 x 1800) vs \`gdalbuildvrt\` + \`gdal_translate\`, same GeoTIFF options" \
    "$batch geotiff $work/sheets $work/out.tif" \
    "bash -c 'gdalbuildvrt -q $work/out.vrt $work/sheets/*.mem && gdal_translate -q $deflate $work/out.vrt $work/out.tif'"

echo
echo "| 16 10 m files (4500 x 3000) to GeoTIFF | 2 cores | 1 core | speed-up |"
echo "|---|---|---|---|"
read -r m2 m1 < <(pair "$batch geotiff $work/tenmetre $work/out.tif" "taskset -c 0 $batch geotiff $work/tenmetre $work/out.tif")
echo "| \`geotiff FOLDER OUT.tif\` | $m2 ms | $m1 ms | $(ratio "$m1" "$m2") |"
# The reading alone: `tiles` reads every tile whole to count its values, and writes nothing.
read -r m2 m1 < <(pair "$batch tiles $work/tenmetre" "taskset -c 0 $batch tiles $work/tenmetre")
echo "| \`tiles FOLDER\` (the reading alone) | $m2 ms | $m1 ms | $(ratio "$m1" "$m2") |"

# Memory: the largest resident size of the conversion, less that of the same command on one small
# tile (the program, Qt and the libraries), beside the grid's own bytes (4 a cell).
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
base=$(rss "$batch" geotiff "$root/samples/gsi/FG-GML-5238-74-00-DEM5A-20161001.xml" "$work/out.tif")
echo
echo "| memory | largest resident | less the program's own | grid | ratio |"
echo "|---|---|---|---|---|"
for input in "$work/tenmetre:4500 3000" "$work/sheets:1800 1800" "$one:1125 750"; do
    path="${input%%:*}"
    read -r columns rows <<<"${input#*:}"
    kb=$(rss "$batch" geotiff "$path" "$work/out.tif")
    grid=$((columns * rows * 4 / 1024))
    echo "| \`geotiff $(basename "$path")\` | $((kb / 1024)) MB | $(((kb - base) / 1024)) MB | $((grid / 1024)) MB | $(ratio $((kb - base)) $grid) |"
done

echo
echo "Start-up beside the Qt Gui floor (a program that links Qt Gui and makes one QImage):"
echo
echo "| command | start-up | floor | ratio |"
echo "|---|---|---|---|"
startup_rows "$batch" "$floor"
echo
echo "Libraries tozelka-batch links (none of libzip, libtiff, libgeotiff, PROJ: they load with the command that needs them):"
ldd "$batch" | grep -iE "libzip|libtiff|libgeotiff|libproj" || echo "  (none)"
