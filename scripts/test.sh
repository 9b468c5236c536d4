#!/usr/bin/env bash
# Builds everything and runs every test. Extra arguments go to cmake, e.g.
#   scripts/test.sh -DVANTREL_SANITIZE=ON
# BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$build" "$@"
cmake --build "$build" -j "$(nproc)"
cd "$build"
# A build that registers no test (a discovery that found nothing) fails rather than passing on nothing.
ctest --output-on-failure --no-tests=error -j "$(nproc)" --timeout 300
