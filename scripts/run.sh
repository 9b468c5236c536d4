#!/usr/bin/env bash
# Builds the game and the sample data tree, and runs the game on it.
# Arguments after the script go to vantrel (key=value words, as on its command
# line; a later word wins, so data=... and the rest can be changed). The game starts at the
# front end, as the program does; a level=... word starts that level directly instead, e.g.
# scripts/run.sh level=places/sample/s01.
#
# With a display the game opens a window on the legal pages; without one it runs headless for a
# fixed number of frames, playing the front end's tour up to the sample level, and writes the
# last frame as a picture, the profiler's report and what it played (a WAV file) into the build
# folder (frames=N changes how many).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" "$build"
# The target sample_data builds the sample data tree into the build folder with the tools
# (scripts/build-data.sh).
cmake --build "$build" -j "$(nproc)" --target vantrel vantrel-tool sample_data
data=$build/sample-data
words=("data=$data")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  frames=300
  # Without a level named, the run plays the front end's tour (data/input/front_end_tour.txt):
  # the legal pages, the menus, the options and audio pages, the level select and the sample
  # level started from it; its mouse moves are those of a 400 x 300 window.
  case " $* " in
    *" level="*) ;;
    *) frames=450
       words+=("inputscript=$root/data/input/front_end_tour.txt" "width=400,height=300") ;;
  esac
  words+=("frames=$frames" "screenshot=$build/screenshot.png" "profile=$build/profile.txt"
    "recordsound=$build/sound.wav")
  echo "no display: running headless for $frames frames; the last frame goes to" \
    "$build/screenshot.png, the profiler's report to $build/profile.txt, the sound to $build/sound.wav," \
    "the screenshots taken on the way to the user's SCREENSHOT folder"
fi
exec "$build/vantrel" "${words[@]}" "$@"
