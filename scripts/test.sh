#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: the suite of the normal build,
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), the tests
# of the code that runs on several threads built with ThreadSanitizer (build-tsan/), and a short run
# of every fuzz target (build-fuzz/, see scripts/fuzz.sh). Tests run on Qt's offscreen platform: no
# display is needed.
#   --quick   the normal build's suite only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quick=0
if [ "${1:-}" = "--quick" ]; then quick=1; fi

bash "$root/scripts/setup.sh" --tests

run_suite() { # build folder
    (cd "$1" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 300)
}

echo "== normal build"
bash "$root/scripts/build.sh"
run_suite "$root/build"
if ((quick)); then exit 0; fi

# The sanitizer builds compile each library's files a few to a translation unit (CMake's unity
# build), a quarter quicker to build from nothing as CI does. The normal build keeps one file
# to a unit, which also shows that each file includes what it uses.
# The AddressSanitizer build is clang's, which compiles it faster than GCC (the terrain's largest
# file: 21 to 25 s against 30 to 32, side by side; the whole build from nothing 342 s against
# GCC's 582 in the last CI run), and the code then passes both compilers' warnings and
# sanitizers (the ThreadSanitizer build below is GCC's).
echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
if [ ! -f "$root/build-asan/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DTOZELKA_SANITIZE=ON -DTOZELKA_BENCH=OFF -DCMAKE_UNITY_BUILD=ON
fi
cmake --build "$root/build-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan"

echo "== ThreadSanitizer: the tests of the code that runs on several threads (the GPX loader, the"
echo "   terrain's tile readers, the GeoTIFF writer's compressing crew, a GSI file converted as it is"
echo "   read, a large file synced on another thread as it is written, the overviews built on workers)"
if [ ! -f "$root/build-tsan/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DTOZELKA_TSAN=ON -DTOZELKA_BENCH=OFF -DCMAKE_UNITY_BUILD=ON
fi
# The library's indexing and the map's tiles hand their results back through Qt's event queue and
# wait conditions; Qt is not built for ThreadSanitizer, which then takes those hand-overs for races:
# they are left to the plain suite until the lane has suppressions for Qt.
threaded_tests=(gpx_loader_test terrain_test geotiff_test batch_terrain_test output_file_test terrain_overview_test)
cmake --build "$root/build-tsan" --target "${threaded_tests[@]}"
# Left to the plain suite: a million points through the GPX pipeline (half a minute under
# ThreadSanitizer, showing the threads nothing the smaller tracks do not), and the GeoTIFF test
# that runs gdalinfo: once QProcess has started a child (Qt, not built for ThreadSanitizer, starts it
# sharing the parent's memory until it runs the program), ThreadSanitizer takes the test's later
# writes on that stack for races. And the test of refused writes, which forks a child to set a
# limit or a mount and runs the command in it: ThreadSanitizer cannot start threads in a child of a
# process that has them. And the COG writer's tests, which also run GDAL's programs (as the
# GeoTIFF test above), so that their next write shows as raced though both accesses hold the crew's lock.
# One program a processor at a time, each into its own log, shown when it fails.
tsan_test() { # name
    local status=0
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 QT_QPA_PLATFORM=offscreen \
        "$root/build-tsan/tests/$1" --gtest_filter='-*AMillionPointsAtMost*:*GdalSees*:*AFailedWriteSaysWhy*:*CloudOptimized*' \
        >"$root/build-tsan/$1.log" 2>&1 || status=$?
    if ((status == 0)); then
        echo "$1: $(grep -E '^\[  PASSED  \]' "$root/build-tsan/$1.log")"
    else
        cat "$root/build-tsan/$1.log"
        echo "$1: FAILED (exit $status)"
    fi
    return "$status"
}
tsan_pids=()
for t in "${threaded_tests[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do
        wait -n || true
    done
    tsan_test "$t" &
    tsan_pids+=($!)
done
tsan_failed=0
for pid in "${tsan_pids[@]}"; do
    wait "$pid" || tsan_failed=1
done
if ((tsan_failed)); then
    echo "ThreadSanitizer: a test failed (above)" >&2
    exit 1
fi

echo "== fuzz targets, short run"
bash "$root/scripts/fuzz.sh" --smoke
