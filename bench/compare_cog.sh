#!/usr/bin/env bash
# Times tozelka-batch's Cloud Optimized GeoTIFF from a made prefecture's GML ZIPs beside GDAL's
# `gdal_translate -of COG` from a ready GeoTIFF of the same grid, alternating A B A B, several runs,
# medians of wall time (bench/timing.sh):
# - the inputs: FILES 5 m files in ZIPs of a secondary mesh each (bench/make_prefecture.py, made
#   once in the scratch folder, not timed);
# - Tozelka reads the ZIPs themselves: every GML file parsed, mosaicked, written with --cog;
# - GDAL reads a GeoTIFF of the same cells made beforehand (`tozelka-batch geotiff`, not timed) and
#   writes its COG with the same compression (DEFLATE at level 1 with the float predictor, 512 x 512
#   tiles, overviews averaged), on every core (NUM_THREADS=ALL_CPUS) as Tozelka compresses on
#   every core.
# Then, once each, the largest resident size (GNU time's) of both conversions and of the plain
# geotiff beside the size of the Float32 grid, the files' sizes, and the layout checked: GDAL's
# validate_cloud_optimized_geotiff when python3-gdal is there, else the tiles and overviews read by
# tiffinfo. Last, the three trips far apart (make_prefecture.py --trips) written as one COG: the
# grid's size and the file's.
#   bash bench/compare_cog.sh [FILES] [RUNS]   (default 1600 files, 40 x 40 meshes, and 5 runs;
#                                              gdal-bin, and numpy for the generator, which
#                                              scripts/setup.sh --tests installs)
# PREFECTURE=FOLDER takes a prefecture made before (make_prefecture.py FOLDER --files FILES).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
files="${1:-1600}"
runs="${2:-5}"
build="$root/build"
batch="$build/src/tozelka-batch"
python=/usr/bin/python3 # Debian's, with numpy

for tool in gdal_translate gdalinfo; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install gdal-bin (bash scripts/setup.sh --tests)" >&2
        exit 1
    fi
done
if [[ ! -x /usr/bin/time ]]; then
    echo "/usr/bin/time is missing: install the time package" >&2
    exit 1
fi
cmake --build "$build" --target tozelka-batch >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/timing.sh"

prefecture="${PREFECTURE:-$work/prefecture}"
if [[ -z "${PREFECTURE:-}" ]]; then
    "$python" "$root/bench/make_prefecture.py" "$prefecture" --files "$files" >/dev/null
fi
# It prints the datum, the edges, COLUMNS×ROWS and the cells with a value.
size=$("$batch" geotiff "$prefecture" "$work/dem.tif" | cut -f6)
columns="${size%%×*}"
rows="${size##*×}"
grid_mb=$(awk -v c="$columns" -v r="$rows" 'BEGIN { printf "%.0f", c * r * 4 / 1e6 }')
zip_mb=$(du -cb "$prefecture" | tail -1 | awk '{ printf "%.0f", $1 / 1e6 }')

tozelka="$batch geotiff $prefecture $work/out.tif --cog"
gdal="gdal_translate -q -of COG -co COMPRESS=DEFLATE -co LEVEL=1 -co PREDICTOR=YES -co BLOCKSIZE=512 \
-co RESAMPLING=AVERAGE -co NUM_THREADS=ALL_CPUS $work/dem.tif $work/out.gdal.tif"

echo "Machine: $(uname -m), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Prefecture: $(find "$prefecture" -name '*.zip' | wc -l) ZIPs of $zip_mb MB, $files 5 m files," \
    "$columns x $rows cells (Float32 grid $grid_mb MB); $runs runs of each, alternating; medians of wall time"
echo
echo "| to a COG | Tozelka from the GML ZIPs | gdal_translate -of COG from a ready GeoTIFF | ratio |"
echo "|---|---|---|---|"
read -r ma mb < <(pair "$tozelka" "$gdal")
echo "| $files files ($columns x $rows cells) | $ma ms | $mb ms | $(ratio "$ma" "$mb") |"

# The largest resident size in MB of a command, run once.
largest() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", $1 / 1024 }'; }
rm -f "$work"/out.*
cog_rss=$(largest $tozelka)
gdal_rss=$(largest $gdal)
plain_rss=$(largest "$batch" geotiff "$prefecture" "$work/out.plain.tif")
echo
echo "| largest resident size | MB | share of the Float32 grid |"
echo "|---|---|---|"
for row in "Tozelka geotiff (plain):$plain_rss" "Tozelka geotiff --cog:$cog_rss" "gdal_translate -of COG:$gdal_rss"; do
    echo "| ${row%%:*} | ${row##*:} | $(ratio "${row##*:}" "$grid_mb") |"
done
echo
echo "Files: ours $(du -b "$work/out.tif" | awk '{ printf "%.1f", $1 / 1e6 }') MB," \
    "GDAL's $(du -b "$work/out.gdal.tif" | awk '{ printf "%.1f", $1 / 1e6 }') MB," \
    "the plain GeoTIFF $(du -b "$work/out.plain.tif" | awk '{ printf "%.1f", $1 / 1e6 }') MB"

validator=/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_cloud_optimized_geotiff.py
check_layout() { # FILE
    if [[ -f "$validator" ]]; then
        "$python" "$validator" "$1" | awk '/cloud optimized/ && !n++ { sub(/^.*\//, ""); print }'
    else
        # Without GDAL's Python: tiles of 512 x 512 and overviews down to one under 512 pixels.
        gdalinfo "$1" | awk '
            /Block=/ { block = ($3 == "Block=512x512") }
            /Overviews:/ { n = split($0, sizes, /[ ,x]+/); last = sizes[n - 1] > sizes[n] ? sizes[n - 1] : sizes[n] }
            END { if (!block || last == "" || last >= 512) print "not a COG layout"
                  else print "tiles of 512 x 512, overviews down to " last " pixels" }'
    fi
}
echo "Layout: ours: $(check_layout "$work/out.tif"); GDAL's: $(check_layout "$work/out.gdal.tif")"

# Three trips about 1,000 km apart, one COG: the tiles where no file lies are left out.
"$python" "$root/bench/make_prefecture.py" "$work/trips" --trips >/dev/null
trip_size=$("$batch" geotiff "$work/trips" "$work/trips.tif" --cog | cut -f6)
echo "Three trips far apart: a grid of $trip_size cells in a COG of" \
    "$(du -b "$work/trips.tif" | awk '{ printf "%.1f", $1 / 1e6 }') MB from ZIPs of" \
    "$(du -cb "$work/trips" | tail -1 | awk '{ printf "%.1f", $1 / 1e6 }') MB; $(check_layout "$work/trips.tif")"
