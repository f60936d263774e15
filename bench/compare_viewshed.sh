#!/usr/bin/env bash
# Times tozelka-batch's viewshed from GSI's 5 m files beside gdal_viewshed on a ready GeoTIFF of the
# same cells, alternating A B A B, several runs, medians of wall time (bench/timing.sh):
# - the inputs: 480 neighbouring 5 m meshes (bench/make_sight_samples.py), 4500 x 3600 cells;
# - Tozelka reads the files themselves and writes an 8-bit GeoTIFF of the cells within the radius;
# - GDAL reads a GeoTIFF of the same cells made beforehand (not timed): `tozelka-batch geotiff`,
#   then given a plane georeference of the same cell sizes in metres (gdal_viewshed measures in the
#   raster's units and is meant for projected rasters), as an uncompressed GeoTIFF, its fastest read;
# - the same eye (1.6 m above the ground at the middle), radius (10 km, the box of some
#   4000 x 3200 cells around it) and curvature: k = 0.13 is gdal_viewshed's -cc 0.87, its curvature
#   coefficient being 1 - k.
# Then the two answers side by side: the share of the cells within the radius on which they agree.
#   bash bench/compare_viewshed.sh [RUNS]   (default 7; gdal-bin and python3-gdal, which
#                                            scripts/setup.sh --tests installs, and numpy)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-7}"
build="$root/build"
batch="$build/src/tozelka-batch"
python=/usr/bin/python3 # Debian's, with python3-gdal and numpy

for tool in gdal_viewshed gdal_translate; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is missing: install gdal-bin (bash scripts/setup.sh --tests)" >&2
        exit 1
    fi
done
if ! "$python" -c "from osgeo import gdal; import numpy" 2>/dev/null; then
    echo "GDAL's Python bindings or numpy are missing: install python3-gdal (bash scripts/setup.sh --tests)" >&2
    exit 1
fi
cmake --build "$build" --target tozelka-batch >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$root/bench/timing.sh"
read -r latitude longitude cell_east cell_north < <("$python" "$root/bench/make_sight_samples.py" "$work")
files="$work/fivemetre"

# The ready GeoTIFF: the same cells, placed in metres.
"$batch" geotiff "$files" "$work/dem.tif" >/dev/null
read -r west north columns rows < <("$python" - "$work/dem.tif" <<'EOF'
import sys
from osgeo import gdal
d = gdal.Open(sys.argv[1])
t = d.GetGeoTransform()
print(t[0], t[3], d.RasterXSize, d.RasterYSize)
EOF
)
width=$(awk -v c="$columns" -v e="$cell_east" 'BEGIN { printf "%.6f", c * e }')
height=$(awk -v r="$rows" -v n="$cell_north" 'BEGIN { printf "%.6f", r * n }')
gdal_translate -q -a_srs EPSG:6676 -a_ullr 0 "$height" "$width" 0 "$work/dem.tif" "$work/dem_metres.tif"
ox=$(awk -v lon="$longitude" -v w="$west" -v e="$cell_east" 'BEGIN { printf "%.4f", (lon - w) * 3600 / 0.2 * e }')
oy=$(awk -v lat="$latitude" -v n0="$north" -v h="$height" -v n="$cell_north" 'BEGIN { printf "%.4f", h - (n0 - lat) * 3600 / 0.2 * n }')

echo "Machine: $(uname -m), $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "$runs runs of each, alternating; medians of wall time"
echo
echo "| viewshed, 10 km around, 5 m cells | Tozelka from the GSI files | gdal_viewshed on a ready GeoTIFF | ratio |"
echo "|---|---|---|---|"
tozelka="$batch viewshed $files --at $latitude,$longitude --radius 10 $work/out.tif"
gdal="gdal_viewshed -q -ox $ox -oy $oy -oz 1.6 -tz 0 -md 10000 -cc 0.87 -vv 1 -iv 0 -ov 255 $work/dem_metres.tif $work/out.gdal.tif"
read -r ma mb < <(pair "$tozelka" "$gdal")
echo "| 480 meshes (4500 x 3600 cells) | $ma ms | $mb ms | $(ratio "$ma" "$mb") |"

# The two answers on the cells within the radius of both.
$tozelka >/dev/null
$gdal
"$python" - "$work/out.tif" "$work/out.gdal.tif" "$west" "$north" "$height" "$cell_east" "$cell_north" <<'EOF'
import sys
from osgeo import gdal
ours = gdal.Open(sys.argv[1])
theirs = gdal.Open(sys.argv[2])
west, north, height, east_cell, north_cell = (float(v) for v in sys.argv[3:8])
# Where each output's first cell lies in the whole grid of 0.2" cells.
t = ours.GetGeoTransform()
our_column, our_row = round((t[0] - west) * 3600 / 0.2), round((north - t[3]) * 3600 / 0.2)
g = theirs.GetGeoTransform()
their_column, their_row = round(g[0] / east_cell), round((height - g[3]) / north_cell)
a, b = ours.ReadAsArray(), theirs.ReadAsArray()
column0, row0 = max(our_column, their_column), max(our_row, their_row)
column1 = min(our_column + a.shape[1], their_column + b.shape[1])
row1 = min(our_row + a.shape[0], their_row + b.shape[0])
a = a[row0 - our_row:row1 - our_row, column0 - our_column:column1 - our_column]
b = b[row0 - their_row:row1 - their_row, column0 - their_column:column1 - their_column]
both = (a != 255) & (b != 255)
print()
print(f"Cells within the radius of both: {both.sum()}; seen by Tozelka {(a[both] == 1).mean() * 100:.1f} %,"
      f" by GDAL {(b[both] == 1).mean() * 100:.1f} %; the same answer on {(a[both] == b[both]).mean() * 100:.2f} %")
EOF
