# Timing helpers for the side-by-side scripts (compare_gdal.sh, compare_terrain.sh), sourced by
# them: each pair of commands run alternately, A B A B, after one warm-up of each, and the medians
# of their wall times. The caller sets `work` (a scratch folder whose out.* files each run removes
# first) and `runs`.
export LC_ALL=C # a decimal point in $EPOCHREALTIME

# The wall time of one run in microseconds; everything it prints is thrown away.
time_one() {
    rm -rf "$work"/out.*
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    local end=$EPOCHREALTIME
    echo $((10#${end/./} - 10#${start/./}))
}

# The median of microsecond figures, in milliseconds.
median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 1000 }'; }

# A and B in turn, `runs` times each after one warm-up of each; prints "medianA medianB".
pair() { # "A command" "B command"
    local a="$1" b="$2" ta=() tb=()
    eval "time_one $a" >/dev/null
    eval "time_one $b" >/dev/null
    for ((i = 0; i < runs; i++)); do
        ta+=("$(eval "time_one $a")")
        tb+=("$(eval "time_one $b")")
    done
    echo "$(printf '%s\n' "${ta[@]}" | median) $(printf '%s\n' "${tb[@]}" | median)"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The start-up of every command beside the Qt Gui floor (the program `floor`), as table rows. The
# program's own commands are timed printing their help. The drawing commands open their module
# after their command line is read, so each is timed up to the first thing it refuses (an input
# that is not there: exit 1), the module's load included; both sides then run through sh, which
# ignores the status. A command that writes a GeoTIFF (slope, hillshade to .tif) starts loading
# libtiff, libgeotiff and PROJ as it starts, beside its reading, and waits for them even when its
# input is refused: hillshade is timed writing a PNG.
startup_rows() { # batch floor
    local batch="$1" floor="$2" none="$work/none.mem" command ms mf
    for command in info xyz tiles geotiff; do
        read -r ms mf < <(pair "$batch $command --help" "$floor")
        echo "| \`$command --help\` | $ms ms | $mf ms | $(ratio "$ms" "$mf") |"
    done
    for command in "map $none $work/out.png" "dots $none $work/out.png" "contours $none $work/out.png" \
                   "track $none $none $work/out.png" "listing $none $none $work/out.txt" \
                   "profile $none $none $work/out.csv" "relief $none $work/out.png" \
                   "hillshade $none $work/out.png"; do
        read -r ms mf < <(pair "sh -c '$batch $command; true'" "sh -c '$floor; true'")
        echo "| \`${command%% *}\`, its module loaded | $ms ms | $mf ms | $(ratio "$ms" "$mf") |"
    done
}
