#!/usr/bin/env bash
# Fails on any #include that runs up a floor: a header of a folder that stands higher than the
# including file's folder, unless scripts/floors.txt lists it as an exception. The floors
# themselves are written only in scripts/floors.txt.
#
#   scripts/check-layers.sh               checks the tree
#   scripts/check-layers.sh --self-check  plants an upward include in a copy of the floor file's
#                                         tree and checks that it is caught, and that a tree with
#                                         no source fails
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

check_tree() {
  local tree=$1 files
  # xargs would run awk once on an empty list, which reads nothing and passes: a tree in which no
  # source is found fails instead.
  files=$(cd "$tree" && { find src tools -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) 2>/dev/null || true; } |
    LC_ALL=C sort)
  if [ -z "$files" ]; then
    echo "no source found under $tree/src or $tree/tools to check"
    return 2
  fi
  printf '%s\n' "$files" |
    (cd "$tree" && xargs awk -v floors="$tree/scripts/floors.txt" '
    BEGIN {
      section = ""; level = 0
      while ((getline line < floors) > 0) {
        sub(/#.*/, "", line)
        if (line ~ /^[ \t]*$/) continue
        if (line ~ /^\[/) { section = line; level = 0; continue }
        n = split(line, words, /[ \t]+/)
        if (section == "[top]" || section == "[game]") {
          level++
          for (i = 1; i <= n; i++) if (words[i] != "") {
            if (section == "[top]") top[words[i]] = level; else game[words[i]] = level
          }
        } else if (section == "[exceptions]") {
          match(line, /^[ \t]*[^ \t]+[ \t]+[^ \t]+/)
          split(substr(line, RSTART, RLENGTH), pair, /[ \t]+/)
          k = (pair[1] == "" ? 2 : 1)
          exFile[++exCount] = pair[k]; exHeader[exCount] = pair[k + 1]
        }
      }
      close(floors)
      failed = 0
    }
    function matches(pattern, text,   re) {
      re = pattern
      gsub(/[.]/, "\\.", re); gsub(/[*]/, ".*", re)
      return text ~ ("^" re "$")
    }
    # The floor of a path relative to src/ (or a tools/ path): "top:N" or "game:N", "" when the
    # path is not in a known folder, "?" when its folder stands on no floor.
    function floorOf(path,   parts, n) {
      n = split(path, parts, "/")
      if (parts[1] == "game" && n >= 3) return (parts[2] in game) ? "game:" game[parts[2]] : "?" parts[2]
      if (parts[1] in top) return "top:" top[parts[1]]
      return ""
    }
    FNR == 1 {
      file = FILENAME
      if (file ~ /^tools\//) { own = "top:" top["tools"]; ownPath = "tools" }
      else {
        ownPath = substr(file, 5)
        own = floorOf(ownPath)
        if (own ~ /^\?/ || own == "") {
          split(ownPath, p, "/")
          printf "%s: folder %s stands on no floor (add it to scripts/floors.txt)\n", file, (own == "" ? p[1] : "game/" p[2])
          failed = 1; own = ""
        }
      }
    }
    own != "" && /^[ \t]*#[ \t]*include[ \t]*"/ {
      header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
      theirs = floorOf(header)
      if (theirs == "") next
      if (theirs ~ /^\?/) {
        printf "%s:%d: includes %s, whose folder stands on no floor\n", file, FNR, header; failed = 1; next
      }
      split(own, a, ":"); split(theirs, b, ":")
      upward = 0
      if (a[1] == "top" && b[1] == "game") upward = (top["game"] > a[2])
      else if (a[1] == "game" && b[1] == "top") upward = (b[2] > top["game"])
      else upward = (b[2] + 0 > a[2] + 0)
      if (!upward) next
      for (i = 1; i <= exCount; i++) if (matches(exFile[i], file) && matches(exHeader[i], header)) next
      printf "%s:%d: includes %s from a higher floor (scripts/floors.txt)\n", file, FNR, header
      failed = 1
    }
    END { exit failed }')
}

if [ "${1:-}" = "--self-check" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/scripts" "$work/src/game/entities" "$work/src/base" "$work/tools"
  cp "$root/scripts/floors.txt" "$work/scripts/"
  if out=$(check_tree "$work"); then
    echo "check-layers self-check: a tree without a source passed" >&2
    exit 1
  fi
  printf '#pragma once\n#include "game/entities/entity.h"\n' >"$work/src/game/entities/fine.h"
  printf '#include "base/x.h"\n\n#include "game/level/level_load.h"\n' >"$work/src/game/entities/planted.cpp"
  printf '#include "lm/core/lm.h"\n' >"$work/src/base/planted.cpp"
  if out=$(check_tree "$work"); then
    echo "check-layers self-check: the planted upward includes were not caught" >&2
    exit 1
  fi
  for want in "src/game/entities/planted.cpp:3: includes game/level/level_load.h" \
              "src/base/planted.cpp:1: includes lm/core/lm.h"; do
    if ! grep -qF "$want" <<<"$out"; then
      echo "check-layers self-check: expected \"$want\", got:" >&2
      echo "$out" >&2
      exit 1
    fi
  done
  if grep -q fine.h <<<"$out"; then
    echo "check-layers self-check: an include on its own floor was refused:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "check-layers self-check: an empty tree and planted upward includes caught"
  exit 0
fi

status=0
out=$(check_tree "$root") || status=$?
if [ "$status" -ne 0 ]; then
  echo "$out" >&2
  [ "$status" -eq 2 ] || echo "check-layers: includes run up a floor (see scripts/floors.txt)" >&2
  exit 1
fi
echo "check-layers: every include stands on its floor or below"
