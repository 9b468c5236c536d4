#!/usr/bin/env bash
# Installs the build into a fresh prefix, then starts the installed game from another folder,
# with no data word and no VANTREL_DATA_DIR: it must find the installed sample data tree, say
# so on stderr, load the sample level and exit 0.
#   tests/app/install_run.sh <build-dir>
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/vantrel bin/vantrel-tool share/vantrel/settings.ini share/vantrel/KVT.MFS share/vantrel/DUVU.MFS; do
  [ -e "$work/prefix/$f" ] || { echo "install: $f is missing from the prefix" >&2; exit 1; }
done
mkdir -p "$work/elsewhere" "$work/user"
cd "$work/elsewhere"
status=0
env -u VANTREL_DATA_DIR -u DISPLAY -u WAYLAND_DISPLAY VANTREL_USER_DIR="$work/user" \
  "$work/prefix/bin/vantrel" level=places/sample/s01 frames=30 >"$work/out.txt" 2>"$work/err.txt" || status=$?
if [ "$status" -ne 0 ]; then
  echo "the installed vantrel exited with status $status" >&2
  cat "$work/err.txt" >&2
  exit 1
fi
if ! grep -q "share/vantrel" "$work/err.txt"; then
  echo "the installed vantrel did not say it uses the installed data tree; stderr was:" >&2
  cat "$work/err.txt" >&2
  exit 1
fi
if ! grep -qi "s01" "$work/err.txt" "$work/out.txt"; then
  echo "the installed vantrel did not load the sample level; its output was:" >&2
  cat "$work/out.txt" "$work/err.txt" >&2
  exit 1
fi
echo "installed run: ok"
