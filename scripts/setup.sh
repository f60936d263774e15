#!/usr/bin/env bash
# Installs, on Debian 12, whatever of the build, the program and the tests needs is still missing.
# Safe to run again: installed packages are left alone and apt is not even asked.
set -euo pipefail

packages=(
    g++ cmake ninja-build            # compiler and build
    qt6-base-dev                     # Qt 6 Core, Gui, Widgets and the platform plugins
    libgtest-dev libbenchmark-dev    # tests and benchmarks
    clang libclang-rt-14-dev         # the fuzz targets (libFuzzer)
    fonts-ipafont-gothic             # every visible text is Japanese
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
