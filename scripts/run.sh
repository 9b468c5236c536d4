#!/usr/bin/env bash
# Builds the game and runs it. Arguments after the script go to vantrel
# (key=value settings, as on its command line).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$build"
cmake --build "$build" -j "$(nproc)" --target vantrel
# The sample data tree, unless the caller names another.
export VANTREL_DATA_DIR=${VANTREL_DATA_DIR:-$root/data}
exec "$build/vantrel" "$@"
