#!/usr/bin/env bash
# Configures (once) and builds into build/. Targets may be given; default is everything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if (($#)); then
    cmake --build "$build" --target "$@"
else
    cmake --build "$build"
fi
