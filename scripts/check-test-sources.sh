#!/usr/bin/env bash
# Compiles each test source of a build folder on its own (CI's clang build, where a test source
# that leans on an include only its unity batch brings in fails): every test object ninja knows,
# and nothing else.
#
#   scripts/check-test-sources.sh BUILD
#
# A list that comes out empty (no build, a renamed target, ninja's listing read wrongly) is a
# failure: ninja given no target builds its default, and the check would pass having checked no
# test source.
set -euo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: scripts/check-test-sources.sh BUILD" >&2
  exit 2
fi
build=$1
listing=$(ninja -C "$build" -t targets all) || {
  echo "check-test-sources: ninja cannot list the targets of $build" >&2
  exit 1
}
mapfile -t test_objects < <(sed -n 's|^\(CMakeFiles/test_[a-z]*\.dir/.*\.o\): .*|\1|p' <<<"$listing")
if [ "${#test_objects[@]}" -eq 0 ]; then
  echo "check-test-sources: no test source's object among the targets of $build: nothing would be checked" >&2
  exit 1
fi
echo "check-test-sources: ${#test_objects[@]} test sources"
ninja -C "$build" -j "$(nproc)" "${test_objects[@]}"
