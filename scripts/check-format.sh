#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what the committed .clang-format
# makes of it. The whole tree is kept formatted, so every file is checked: that
# covers whatever a change touched and takes a few seconds.
#
#   scripts/check-format.sh               checks the tree
#   scripts/check-format.sh --self-check  checks that a checkout with no C++ file and a planted
#                                         misformatted file fail, and a formatted one passes
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

check_checkout() {
  local files
  # xargs would run clang-format once on an empty list, which reads nothing and passes: a
  # checkout in which no file is found (a pattern gone wrong, a folder that is no checkout) fails.
  mapfile -d '' files < <(cd "$1" && git ls-files -z '*.cpp' '*.h' '*.c' 2>/dev/null || true)
  if [ "${#files[@]}" -eq 0 ]; then
    echo "check-format: no C++ file found in $1 to check" >&2
    return 1
  fi
  (cd "$1" && printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 40 clang-format --dry-run -Werror)
}

if [ "${1:-}" = "--self-check" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  git -C "$work" init -q
  cp "$root/.clang-format" "$work/"
  printf 'a text\n' >"$work/notes.txt"
  git -C "$work" add .
  if check_checkout "$work" 2>/dev/null; then
    echo "check-format self-check: a checkout without a C++ file passed" >&2
    exit 1
  fi
  printf 'int main() {\n    return 0;\n}\n' >"$work/fine.cpp"
  git -C "$work" add fine.cpp
  if ! out=$(check_checkout "$work" 2>&1); then
    echo "check-format self-check: a formatted file was refused:" >&2
    echo "$out" >&2
    exit 1
  fi
  printf 'int  f( ) { return 1 ; }\n' >"$work/planted.cpp"
  git -C "$work" add planted.cpp
  if out=$(check_checkout "$work" 2>&1) || ! grep -q planted.cpp <<<"$out"; then
    echo "check-format self-check: the planted misformatted file was not named:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "check-format self-check: an empty list and a planted misformatted file caught"
  exit 0
fi

check_checkout "$root"
