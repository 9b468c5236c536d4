#!/usr/bin/env bash
# Builds the game and the sample data tree, and runs the game on it.
# Arguments after the script go to vantrel (key=value words, as on its command
# line; a later word wins, so data=... and the rest can be changed). The game starts at the
# front end, as the program does; a level=... word starts that level directly instead, e.g.
# scripts/run.sh level=places/sample/s01.
#
# With a display the game opens a window; without one it runs headless for a
# fixed number of frames and writes the last frame as a picture, the
# profiler's report and what it played (a WAV file) into the build folder
# (frames=N changes how many).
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
  # 300 frames: the legal pages (timed in real time, so a fast headless run may not see their
  # end); with level=places/sample/s01 long enough for the sample level's crates to settle.
  words+=("frames=300" "screenshot=$build/screenshot.png" "profile=$build/profile.txt"
    "recordsound=$build/sound.wav")
  echo "no display: running headless for 300 frames (10 s of game time); the last frame goes to" \
    "$build/screenshot.png, the profiler's report to $build/profile.txt, the sound to $build/sound.wav"
fi
exec "$build/vantrel" "${words[@]}" "$@"
