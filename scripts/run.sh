#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tozelka in samples/, so that the sheet chooser
# opens on the sample files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" tozelka tozelka-batch
cd "$root/samples"
exec "$root/build/src/tozelka" "$@"
