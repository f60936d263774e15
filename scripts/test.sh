#!/usr/bin/env bash
# Installs what is missing, builds everything (program, batch tool, tests, benchmarks) and runs
# the whole test suite. Window tests run on Qt's offscreen platform: no display is needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
cd "$root/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 300
