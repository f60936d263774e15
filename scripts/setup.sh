#!/usr/bin/env bash
# Installs, on Debian 12, whatever of the build, the program and the tests needs is still missing.
# Safe to run again: installed packages are left alone and apt is not even asked.
set -euo pipefail

packages=(
    g++ cmake ninja-build            # compiler and build
    lld                              # a faster linker for the many test programs
    qt6-base-dev                     # Qt 6 Core, Gui, Widgets, PrintSupport and the platform plugins
    libproj-dev libgeographiclib-dev # GPX tracks into the Tokyo datum; geodesic distances
    libzip-dev                       # GSI's elevation archives, read member by member
    libpng-dev                       # large relief pictures written fast (Qt's own writer tries every filter)
    libtiff-dev libgeotiff-dev libdeflate-dev  # GeoTIFF: the file, its GeoKeys, its compressed tiles
    libgtest-dev libbenchmark-dev    # tests and benchmarks
    clang libclang-rt-14-dev         # the sanitizer build and the fuzz targets (libFuzzer)
    fonts-noto-cjk                   # every visible text is Japanese: Noto Sans CJK JP
    qt6-translations-l10n            # Qt's own dialogs and buttons in Japanese (qtbase_ja.qm)
    desktop-file-utils shared-mime-info libglib2.0-bin  # the desktop entry and the file types (checked by the tests)
    dpkg-dev                         # dpkg-shlibdeps, for cpack -G DEB
)
# With --tests, what only the tests and the benchmark scripts use: GDAL's programs read our sheets
# and check the pictures' world files; GDAL's Python bindings run the Python converter that
# bench/compare_terrain.sh times beside tozelka-batch geotiff; poppler's pdftoppm, pdftotext and
# pdfinfo read the printed pages back (a kilometre measured on the page). Tozelka itself never
# needs GDAL or poppler.
if [ "${1:-}" = "--tests" ]; then
    packages+=(gdal-bin python3-gdal poppler-utils)
fi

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
