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
