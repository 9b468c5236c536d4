#!/usr/bin/env bash
# A frame sweep of the game's hand-overs, where a move, a page or a load gives player1 back to the
# player: the end of the far finishing move, leaving cover (taken with the step in), the pause
# page's resume, the end of the hall's cutscene and the level placed again after its exit. For
# each hand-over at script frame E, each key of the sweep is tapped (held two frames) on every
# frame from E-10 to E+10; later W is held for 40 frames and Escape pressed (S where W would walk
# him into the hall's cutscene trigger within those frames, where Escape skips the cutscene
# instead of pausing: after leaving cover and after the level restart). A run is a dead end
# unless his feet moved over the frames W was held and that Escape opened the pause page. Runs in
# which he died, that end with him in cover (where W does not walk him), or in which the swept key
# answered the pause page itself (the script's later Escapes then toggle it the other way) are
# counted apart.
#
# Usage: scripts/handover-sweep.sh [BUILD_DIR] [JOBS]   (defaults: build, 3)
# Prints one line per dead end and a summary; the runs' files stay in a temporary folder, named.
# It plays the sample level (level=places/sample/s01) headless at 400 x 300; not run by CI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
jobs=${2:-3}
game=$build/vantrel
data=$build/sample-data
[ -x "$game" ] && [ -d "$data" ] || { echo "handover-sweep: build vantrel and sample_data in $build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/handover-sweep.XXXXXX")
mkdir -p "$work/user"

# The keys swept: a name and its input-script events at frame F (F+1 for the release).
keys=(G:"key_down DIK_G|key_up DIK_G" click:"mouse_down left|mouse_up left" V:"key_down DIK_V|key_up DIK_V"
      Q:"key_down DIK_Q|key_up DIK_Q" H:"key_down DIK_H|key_up DIK_H" 1:"key_down DIK_1|key_up DIK_1"
      R:"key_down DIK_R|key_up DIK_R")

route=$(grep -v '^#' "$root/data/input/yard_and_exit.txt" | grep -v F12 | sed 's/ *#.*//')
# Each hand-over: name, E, the frame W goes down, the place script (or none), the script to E.
declare -A at wdown places base walk
at[wumo_end]=191; wdown[wumo_end]=250; places[wumo_end]=""
base[wumo_end]=$'3 mouse_move -617 30\n20 mouse_down left\n21 mouse_up left\n40 key_down DIK_W\n60 key_up DIK_W\n100 key_down DIK_F\n101 key_up DIK_F'
at[cover_leave]=100; wdown[cover_leave]=200; places[cover_leave]="5 9.00 -3.80 180"; walk[cover_leave]=S
base[cover_leave]=$'20 key_down DIK_Q\n21 key_up DIK_Q\n100 key_down DIK_Q\n101 key_up DIK_Q'
at[pause_resume]=140; wdown[pause_resume]=200; places[pause_resume]=""
base[pause_resume]=$'100 key_down DIK_ESCAPE\n101 key_up DIK_ESCAPE\n140 key_down DIK_ESCAPE\n141 key_up DIK_ESCAPE'
at[cutscene_end]=260; wdown[cutscene_end]=320; places[cutscene_end]=""
base[cutscene_end]=$'3 mouse_move 33 0\n100 key_down DIK_W\n228 key_up DIK_W'
at[level_restart]=724; wdown[level_restart]=790; places[level_restart]=""; walk[level_restart]=S
base[level_restart]=$route

one_run() {
  local handover=$1 key=$2 offset=$3
  local name=$handover-$key-$offset dir=$work/$handover-$key-$offset
  mkdir -p "$dir"
  local e=${at[$handover]} w=${wdown[$handover]} f events
  f=$((e + offset))
  events=${keys_by_name[$key]}
  {
    echo "${base[$handover]}"
    echo "$f ${events%%|*}"
    echo "$((f + 1)) ${events##*|}"
    echo "$w key_down DIK_${walk[$handover]:-W}"
    echo "$((w + 40)) key_up DIK_${walk[$handover]:-W}"
    echo "$((w + 45)) key_down DIK_ESCAPE"
    echo "$((w + 46)) key_up DIK_ESCAPE"
  } | grep -v '^$' | sort -n -s -k1,1 > "$dir/keys.txt"
  local words=(data="$data" level=places/sample/s01 "frames=$((w + 60))" inputscript="$dir/keys.txt"
               calllog="$dir/calls.txt" width=400,height=300)
  if [ -n "${places[$handover]}" ]; then
    echo "${places[$handover]}" > "$dir/places.txt"
    words+=(placescript="$dir/places.txt")
  fi
  (cd "$dir" && VANTREL_BACKEND=headless VANTREL_USER_DIR="$work/user-$name" \
     bash -c 'mkdir -p "$VANTREL_USER_DIR" && exec "$0" "$@"' "$game" "${words[@]}" > "$dir/out.txt" 2>&1) || true
  # The judge: the pauses the script asks for open, and over the 40 view lines before the last
  # pause his feet move more than half a metre. A swept key that answers the pause page itself (a
  # click there resumes the game, and the script's next Escape pauses it again) leaves the game
  # paused while the walk key is held and running at the end: counted apart, not a dead end.
  local pauses=1
  [ "$handover" = pause_resume ] && pauses=2
  awk -v want="$pauses" -v name="$name" '
    /^PAUSE / { p++; last = n; paused = 1 }
    /^HUD / { paused = 0 }
    /^PLAYER dies / { died = 1 }
    /^PLAYER cover [0-9]/ { cover = ($3 != 22) }
    /^PLAYER leaves cover / { cover = 0 }
    /^CAMERA eye / { n++; x[n] = $15; y[n] = $16 }
    END {
      moved = 0
      if (last > 40) { dx = x[last] - x[last - 40]; dy = y[last] - y[last - 40]; moved = sqrt(dx * dx + dy * dy) }
      if (p >= want && moved > 0.5 && paused) verdict = "ok"
      else if (p >= want && !paused) verdict = "page-answered"
      else verdict = died ? "died" : cover ? "in-cover" : "dead-end"
      printf "%s %s pauses %d moved %.2f\n", name, verdict, p, moved
    }' "$dir/calls.txt"
}

declare -A keys_by_name
for k in "${keys[@]}"; do keys_by_name[${k%%:*}]=${k#*:}; done
# SWEEP_HANDOVERS, SWEEP_KEYS and SWEEP_OFFSETS narrow the sweep (words of the lists above).
handovers=${SWEEP_HANDOVERS:-wumo_end cover_leave pause_resume cutscene_end level_restart}
swept=${SWEEP_KEYS:-${!keys_by_name[*]}}
offsets=${SWEEP_OFFSETS:-$(seq -10 10)}
results=$work/results.txt
: > "$results"
running=0
for handover in $handovers; do
  for key in $swept; do
    for offset in $offsets; do
      one_run "$handover" "$key" "$offset" >> "$results" &
      running=$((running + 1))
      if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
      fi
    done
  done
done
wait || true
total=$(wc -l < "$results")
dead=$(grep -c ' dead-end ' "$results" || true)
died=$(grep -c ' died ' "$results" || true)
incover=$(grep -c ' in-cover ' "$results" || true)
answered=$(grep -c ' page-answered ' "$results" || true)
grep ' dead-end ' "$results" | sort || true
echo "handover-sweep: $total runs, $dead dead ends, $died in which he died, $incover ending in cover," \
  "$answered in which the key answered the pause page (files: $work)"
[ "$dead" -eq 0 ]
