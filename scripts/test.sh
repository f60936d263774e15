#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: the suite of the normal build,
# the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and a
# short run of every fuzz target (build-fuzz/, see scripts/fuzz.sh). Tests run on Qt's offscreen
# platform: no display is needed.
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

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
if [ ! -f "$root/build-asan/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DTOZELKA_SANITIZE=ON -DTOZELKA_BENCH=OFF
fi
cmake --build "$root/build-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan"

echo "== fuzz targets, short run"
bash "$root/scripts/fuzz.sh" --smoke
