#!/usr/bin/env bash
# Builds the game and runs it. Arguments after the script go to vantrel
# (key=value settings, as on its command line).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$build"
cmake --build "$build" -j "$(nproc)" --target vantrel
exec "$build/vantrel" "$@"
