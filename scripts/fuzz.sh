#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build-fuzz/ and runs each of them.
#
#   bash scripts/fuzz.sh [SECONDS]   every target for SECONDS (default 300)
#   bash scripts/fuzz.sh --smoke     every target for a few seconds, from the seeds alone (what CI runs)
#   bash scripts/fuzz.sh --regress   every target once over each input of its committed corpus
#
# A target fuzzes build-fuzz/corpus/<target>, a copy of tests/fuzz/corpus/<target>, so the inputs
# it adds stay out of the repository (they are kept there for the next run; --smoke starts afresh).
# After the runs, one line per target gives its total runs and runs per second.
#
# A crash (a sanitizer report, or a property of the target that fails) ends that target's run and
# its input is written to build-fuzz/artifacts/<target>-crash-<sha1> (-timeout-, -oom- likewise);
# the script names the file, shows the end of the report and exits non-zero after all targets have
# run. Reproduce it with build-fuzz/fuzz/<target> FILE. Once the fault is fixed, copy the file
# into tests/fuzz/corpus/<target>/ under a name that says what it caught: it then stays as a
# regression input, run by --regress and at the start of every fuzzing run.
#
# Only some targets: FUZZ_TARGETS="fuzz_zip_inputs fuzz_sheet_tile" bash scripts/fuzz.sh 600
#
# Needs clang with its libFuzzer and sanitizer runtimes (Debian 12: clang, libclang-rt-14-dev).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-fuzz"
seconds=300
mode=fuzz
case "${1:-}" in
    "") ;;
    --smoke) ;; # each target's own seconds (below)
    --regress) mode=regress ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *)
        if [[ "$1" =~ ^[0-9]+$ ]] && (( $1 > 0 )); then
            seconds="$1"
        else
            echo "usage: bash scripts/fuzz.sh [SECONDS | --smoke | --regress]" >&2
            exit 2
        fi
        ;;
esac
smoke=false
[ "${1:-}" = "--smoke" ] && smoke=true

# name, the longest input it is given, its seconds in the smoke run, and flags of its own. A whole
# sheet is about 200 KB, a full track about 40 KB (and a line past its 769th point line must fit),
# a whole grid of int32 tenths 160,003 bytes; a GML elevation file is cut to 64 KB (its header is
# 2 KB, its seeds under 20 KB). An archive is cut to 32 KB: it inflates to at most a thousand times
# that, and its members are read to their ends. The targets whose inputs declare sizes (archives,
# index entries, terrains planned from them) may not take more than 256 MB in one allocation:
# memory taken for what an input only says it holds is a fault.
targets=(
    "fuzz_sheet_loader 300000 20"
    "fuzz_track_loader 300000 20"
    "fuzz_numbers 4096 20"
    "fuzz_cp932 4096 20"
    "fuzz_contours 160003 20"
    "fuzz_gml_dem 65536 20"
    "fuzz_gpx_reader 65536 20"
    "fuzz_zip_inputs 32768 10 -malloc_limit_mb=256"
    "fuzz_library_index 65536 10 -malloc_limit_mb=256"
    "fuzz_sheet_tile 300000 10"
    "fuzz_terrain_plan 4096 10 -malloc_limit_mb=256"
)
if [ -n "${FUZZ_TARGETS:-}" ]; then
    chosen=()
    for entry in "${targets[@]}"; do
        read -r name _ <<<"$entry"
        [[ " $FUZZ_TARGETS " == *" $name "* ]] && chosen+=("$entry")
    done
    if ((${#chosen[@]} == 0)); then
        echo "fuzz.sh: no target named in FUZZ_TARGETS=$FUZZ_TARGETS" >&2
        exit 2
    fi
    targets=("${chosen[@]}")
fi

if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
    echo "fuzz.sh: clang is needed (Debian 12: apt-get install clang libclang-rt-14-dev)" >&2
    exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTOZELKA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target fuzz_targets

# Stack traces for undefined behaviour too; any report ends the run (the build does not recover).
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0}"

mkdir -p "$build/artifacts" "$build/logs"
failed=()
summary=()

# Reports a failed target: the file holding its input and the end of its report.
report_crash() {
    local name="$1" log="$2"
    local written
    written="$(grep -o 'Test unit written to .*' "$log" | sed 's/^Test unit written to //' || true)"
    echo
    echo "=== $name FAILED; the report:"
    # From the first line of the report (a failed property, a sanitizer, or libFuzzer itself).
    local text
    text="$(awk '/property failed|runtime error|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)/ { on = 1 }
                 on && !/^#[0-9]+[ \t]+(NEW|REDUCE|pulse|RELOAD)/ { print; if (++n == 60) exit }' "$log")"
    [ -n "$text" ] || text="$(tail -n 40 "$log")"
    sed 's/^/    /' <<<"$text"
    if [ -n "$written" ]; then
        echo "=== $name: the input is in $written"
    else
        echo "=== $name: no input file was written (see $log)"
    fi
    echo
}

# Fuzzes one target for its seconds on build-fuzz/corpus/NAME; its exit status goes to
# build-fuzz/logs/NAME.status, its output to NAME.log.
fuzz_target() { # name max_len seconds [flags...]
    local name="$1" max_len="$2" time="$3" status=0
    shift 3
    "$build/fuzz/$name" -max_total_time="$time" -max_len="$max_len" -timeout=60 -print_final_stats=1 "$@" \
        -artifact_prefix="$build/artifacts/$name-" "$build/corpus/$name" >"$build/logs/$name.log" 2>&1 || status=$?
    echo "$status" >"$build/logs/$name.status"
}

for entry in "${targets[@]}"; do
    read -r name max_len smoke_seconds flags <<<"$entry"
    read -r -a own_flags <<<"${flags:-}"
    time="$seconds"
    $smoke && time="$smoke_seconds"
    bin="$build/fuzz/$name"
    seeds="$root/tests/fuzz/corpus/$name"
    log="$build/logs/$name.log"
    status=0

    if [ "$mode" = regress ]; then
        echo "--- $name: every input of tests/fuzz/corpus/$name once"
        "$bin" -runs=0 -max_len="$max_len" -timeout=60 "${own_flags[@]}" \
            -artifact_prefix="$build/artifacts/$name-" "$seeds" >"$log" 2>&1 || status=$?
        inputs="$(find "$seeds" -type f | wc -l)"
        if ((status != 0)) || grep -q 'Test unit written to' "$log"; then
            report_crash "$name" "$log"
            failed+=("$name")
            summary+=("$(printf '%-18s %6d inputs  FAILED' "$name" "$inputs")")
        else
            summary+=("$(printf '%-18s %6d inputs  ok' "$name" "$inputs")")
        fi
        continue
    fi

    corpus="$build/corpus/$name"
    if $smoke; then
        rm -rf "$corpus"
    fi
    mkdir -p "$corpus"
    cp -r "$seeds/." "$corpus/"
    # One target a processor at a time: each still fuzzes for its own seconds.
    while (($(jobs -rp | wc -l) >= $(nproc))); do
        wait -n || true
    done
    echo "--- $name: ${time}s on build-fuzz/corpus/$name ($(find "$corpus" -type f | wc -l) inputs)"
    fuzz_target "$name" "$max_len" "$time" "${own_flags[@]}" &
done
wait

if [ "$mode" = fuzz ]; then
    for entry in "${targets[@]}"; do
        read -r name max_len <<<"$entry"
        log="$build/logs/$name.log"
        status="$(cat "$build/logs/$name.status")"
        runs="$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -n 1)"
        per_second="$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log" | tail -n 1)"
        if [ -z "$runs" ]; then
            # Without the final statistics (a crash), the last "Done" or progress line says how far it got.
            done_line="$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)"
            if [ -n "$done_line" ]; then
                runs="$(awk '{print $2}' <<<"$done_line")"
                s="$(awk '{print $5}' <<<"$done_line")"
                per_second=$(( s > 0 ? runs / s : runs ))
            else
                runs="$(grep -o -E '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || true)"
                per_second="$(grep -o -E 'exec/s: [0-9]+' "$log" | tail -n 1 | awk '{print $2}' || true)"
            fi
        fi
        line="$(printf '%-18s %10s runs %8s runs/s' "$name" "${runs:-?}" "${per_second:-?}")"
        if ((status != 0)) || grep -q 'Test unit written to' "$log"; then
            report_crash "$name" "$log"
            failed+=("$name")
            line+="  FAILED"
        fi
        summary+=("$line")
    done
fi

echo
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
    echo "fuzz.sh: failed: ${failed[*]} (inputs in build-fuzz/artifacts/, logs in build-fuzz/logs/)" >&2
    exit 1
fi
