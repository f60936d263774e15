#!/usr/bin/env bash
# Prints a digest of every file and every standard output tozelka-batch writes for the bundled
# samples, one line per output. Run it before and after a change that must not change any output
# byte, and compare the two listings:
#   bash scripts/output_digest.sh build/src/tozelka-batch > before.txt
# A picture is digested by its pixels (with ImageMagick's identify, when it is there), so that a
# change of encoding alone shows as no change.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
batch="$(realpath "${1:-$root/build/src/tozelka-batch}")"
sheet="$root/samples/523960.mem"
track="$root/samples/hakone_walk.trk"
gpx="$root/samples/hakone_walk.gpx"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

run() { # name, then the command's arguments; the standard output is kept as name.out
    local name="$1"
    shift
    "$batch" "$@" > "$name.out"
}

run info info "$sheet"
run xyz xyz "$sheet"
run map map "$sheet" map.png
run wide map "$sheet" wide.png --wide
run graticule map "$sheet" graticule.png --graticule
run dots dots "$sheet" dots.png
run dots-over-map dots "$sheet" dots-over-map.png --over-map
for interval in 10 20 30 40 50; do
    run "contours-$interval-png" contours "$sheet" --interval "$interval" "contours-$interval.png"
    run "contours-$interval-geojson" contours "$sheet" --interval "$interval" "contours-$interval.geojson"
done
run track track "$sheet" "$track" track.png
run track-red track "$sheet" "$track" track-red.png --color ff0000
run listing listing "$sheet" "$track" listing.txt
run listing-selected listing "$sheet" "$track" listing-selected.txt --selected
run profile-csv profile "$sheet" "$track" profile.csv
run profile-gpx-csv profile "$sheet" "$gpx" profile-gpx.csv
run profile-png profile "$sheet" "$track" profile.png
run listing-gpx listing "$sheet" "$gpx" listing-gpx.txt
for file in *; do
    case "$file" in
    *.png)
        if command -v identify >/dev/null; then
            echo "$(identify -format '%#' "$file")  $file (pixels)"
            continue
        fi ;;
    esac
    md5sum -- "$file"
done
