#!/usr/bin/env bash
# Runs every test binary of a build whole, in one process, in a shuffled order under a range of
# seeds, several runs at once, and names each test that failed with the binary and seed that
# repeat it. A test that passes alone but fails after another leans on what that one left behind
# (a window, a module's setting, a pool), which ctest's runs, one suite to a process, never show.
#
#   scripts/shuffle-tests.sh [-j N] [-b BUILD] [-g SEEDS] [-s SEEDS] [-f FIRST] [-t SECS] [-k] [BINARY...]
#
#   -j N      runs at once (default: the usable cores)
#   -b BUILD  the build folder (default: build)
#   -g SEEDS  seeds 1..SEEDS for test_game (default 200), the binary with most tests
#   -s SEEDS  seeds 1..SEEDS for each other binary (default 50)
#   -f FIRST  the seeds start at FIRST instead of 1 (FIRST..FIRST+SEEDS-1): seeds CI does not run
#   -t SECS   the time limit of one run (default 600; test_game takes under a minute)
#   -k        keep every run's output (in the log folder named at the end), not only a failure's
#   BINARY    only these binaries (test_game, build/test_lm, ...); by default every test_* of the
#             build but test_app, whose tests each start the game in a process of their own
#
# A failing run prints "FAIL <binary> seed <N>: <test>" for each failed test, or its status and
# last lines when it stopped without naming one (a crash, a fatal line, the time limit); the
# command that repeats it is "<binary> --gtest_shuffle --gtest_random_seed=N". The exit status is
# 1 when any run failed or a binary registers no test. The pairs of tests once found to fail in one
# order (order_pairs below) run besides, each alone in both orders. Each run's temporary files go
# to a folder of its own, removed when the run ends; the logs' folder goes when every run passed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
build="$root/build"
game_seeds=200
other_seeds=50
keep=0
limit=600
first_seed=1
usage() { sed -n '7,18p' "$0" | sed 's/^# \{0,1\}//' >&2; }
while getopts "j:b:g:s:f:t:kh" option; do
  case "$option" in
  j) jobs=$OPTARG ;;
  b) build=$(cd "$OPTARG" && pwd) ;;
  g) game_seeds=$OPTARG ;;
  s) other_seeds=$OPTARG ;;
  f) first_seed=$OPTARG ;;
  t) limit=$OPTARG ;;
  k) keep=1 ;;
  *)
    usage
    exit 2
    ;;
  esac
done
shift $((OPTIND - 1))
for number in "$jobs" "$game_seeds" "$other_seeds" "$first_seed" "$limit"; do
  if ! [[ "$number" =~ ^[1-9][0-9]*$ ]]; then
    echo "shuffle-tests: $number: not a count of 1 or more" >&2
    exit 2
  fi
done
# gtest takes seeds of 1 to 99999.
if [ $((first_seed + game_seeds - 1)) -gt 99999 ] || [ $((first_seed + other_seeds - 1)) -gt 99999 ]; then
  echo "shuffle-tests: gtest takes seeds of 1 to 99999" >&2
  exit 2
fi

binaries=()
if [ $# -gt 0 ]; then
  for name in "$@"; do
    case "$name" in
    */*) binary=$(cd "$(dirname "$name")" && pwd)/$(basename "$name") ;;
    *) binary=$build/$name ;;
    esac
    if [ ! -x "$binary" ] || [ ! -f "$binary" ]; then
      echo "shuffle-tests: $name: no test binary at $binary" >&2
      exit 2
    fi
    binaries+=("$binary")
  done
else
  mapfile -t binaries < <(find "$build" -maxdepth 1 -name 'test_*' ! -name test_app -type f -perm -u+x | sort)
  if [ "${#binaries[@]}" -eq 0 ]; then
    echo "shuffle-tests: no test binary in $build (build it first)" >&2
    exit 2
  fi
fi

logs=$(mktemp -d "${TMPDIR:-/tmp}/shuffle-tests.XXXXXX")
status=0
# A binary that registers no test would pass every run: that is a failure of its own, and it is not
# run.
testless=()
with_tests=()
for binary in "${binaries[@]}"; do
  count=$( (cd "$(dirname "$binary")" && "$binary" --gtest_list_tests) 2>/dev/null | grep -c '^  ' || true)
  if [ "${count:-0}" -eq 0 ]; then
    echo "FAIL $(basename "$binary"): registers no test" >&2
    testless+=("$(basename "$binary")")
    status=1
  else
    with_tests+=("$binary")
  fi
done
binaries=("${with_tests[@]}")

# One line a run: the binary and the seed, the largest binaries' runs first so that the last
# runs to finish are short ones.
run_list() {
  local binary seeds seed
  for binary in "$@"; do
    seeds=$other_seeds
    [ "$(basename "$binary")" = test_game ] && seeds=$game_seeds
    for seed in $(seq "$first_seed" $((first_seed + seeds - 1))); do printf '%s %s %s\n' "$(stat -c %s "$binary")" "$binary" "$seed"; done
  done | sort -k1,1nr -k3,3n -s | cut -d' ' -f2-
}

# Each run in the binary's folder, as ctest and CI run it, with the death tests in a fresh process
# of the binary (tests/support/test_main.cpp), within the time limit. The whole output is kept
# for a failing run: a run that hangs or crashes names the test it was in.
# Each run has a temporary folder of its own (TMPDIR), removed when it ends: whatever its tests
# leave there (a killed run's folders, a death test's) does not pile up run after run.
run_one() {
  local binary=$1 seed=$2 logs=$3 keep=$4 limit=$5 name log code=0 failed scratch
  name=$(basename "$binary")
  log="$logs/$name-seed$seed.log"
  scratch=$(mktemp -d "$logs/tmp.XXXXXX")
  (cd "$(dirname "$binary")" &&
    TMPDIR=$scratch timeout "$limit" "$binary" --gtest_shuffle --gtest_random_seed="$seed") >"$log" 2>&1 || code=$?
  rm -rf "$scratch"
  if [ "$code" -eq 0 ]; then
    [ "$keep" -eq 1 ] || rm -f "$log"
    echo "pass $name $seed"
    return 0
  fi
  # One write for the run's lines, so that runs ending together do not mix theirs.
  failed=$(sed -n 's/^\[  FAILED  \] \([^ ]*\.[^ ]*\) (.*/\1/p' "$log" | sort -u)
  if [ -n "$failed" ]; then
    printf '%s\n' "$(sed "s/^/FAIL $name seed $seed: /" <<<"$failed")"
  else
    printf '%s\n%s\n' "FAIL $name seed $seed: stopped with status $code$([ "$code" -eq 124 ] && echo " (out of time)")\
 in $(sed -n 's/^\[ RUN      \] //p' "$log" | tail -n 1); its last lines:" "$(tail -n 5 "$log" | sed 's/^/    /')"
  fi
  return 0
}
export -f run_one

start=$(date +%s)
results="$logs/results.txt"
: >"$results"
runs=0
if [ "${#binaries[@]}" -gt 0 ]; then
  runs=$(run_list "${binaries[@]}" | wc -l)
  echo "shuffle-tests: ${#binaries[@]} binaries, $runs whole shuffled runs, $jobs at once; logs in $logs"
  # xargs puts each line's two words (the binary, the seed) after the fixed ones.
  run_list "${binaries[@]}" | xargs -P "$jobs" -L 1 bash -c 'run_one "$4" "$5" "$1" "$2" "$3"' _ "$logs" "$keep" "$limit" |
    tee "$results" | grep -v '^pass ' || true
fi

# Pairs once found to fail in one order (the first test left a module's state that the second
# read): each pair runs alone in both orders, under the first seeds that give each order, so that
# the pair is tried whatever order the seeds above happened to give it.
order_pairs=(
  "test_game PlayerWeapon.TurningTheStickAboutEndsTheReadyWaitAndHalvesTheReturn CellsEntities.AwakeActiveCellsUpdateTheirEntitiesOncePerFrame"
  "test_lm DeviceObjectTest.RefusedDepthFormatsAreToldInOneBox MaterialLoadTest.*"
  # The level's rigged heads leave the shared head rig made; a later shut-down of the animation
  # system took its controller, and the next rigged head read it freed (test_game seed 7307).
  "test_game LevelLoad.TheSampleLevelsSecondSectionObjectiveChecksOnceTheSectionSwitches CharRender.ARiggedHeadPlaysTheSharedRigOnItsOwnSkeletonAndStillBlinks"
  # The bloom tests left the frame mode off-screen for the direct frames' test (test_lm seed 500).
  "test_lm BloomDrawTest.ABrightSquareGlowsIntoItsNeighboursAndNotFarAway DrawPathTest.DirectFramesClearTheFrontBufferToWhite"
)
for pair in "${order_pairs[@]}"; do
  read -r name first second <<<"$pair"
  binary=""
  for candidate in "${binaries[@]}"; do [ "$(basename "$candidate")" = "$name" ] && binary=$candidate; done
  [ -n "$binary" ] || continue
  seen=""
  for seed in $(seq 1 200); do
    log="$logs/$name-pair-seed$seed.log"
    code=0
    (cd "$(dirname "$binary")" && TMPDIR=$logs timeout "$limit" "$binary" --gtest_shuffle --gtest_random_seed="$seed" \
      "--gtest_filter=$first:$second") >"$log" 2>&1 || code=$?
    # The suites in the order they ran, as one word ("A>B>").
    order=$(sed -n 's/^\[ RUN      \] \([^.]*\)\..*/\1/p' "$log" | uniq | tr '\n' '>')
    if [ "$(grep -c '^\[ RUN' "$log" || true)" -lt 2 ]; then
      echo "FAIL $name seed $seed: the pair $first $second is not two tests (renamed?)" | tee -a "$results"
      break
    fi
    case " $seen " in *" $order "*)
      rm -f "$log"
      continue
      ;;
    esac
    seen="$seen $order"
    runs=$((runs + 1))
    failed=$(sed -n 's/^\[  FAILED  \] \([^ ]*\.[^ ]*\) (.*/\1/p' "$log" | sort -u)
    if [ "$code" -eq 0 ]; then
      echo "pass $name $seed" >>"$results"
      [ "$keep" -eq 1 ] || rm -f "$log"
    elif [ -n "$failed" ]; then
      sed "s/^/FAIL $name seed $seed: /; s/\$/ (with --gtest_filter=$first:$second)/" <<<"$failed" | tee -a "$results"
    else
      echo "FAIL $name seed $seed: stopped with status $code (with --gtest_filter=$first:$second)" | tee -a "$results"
    fi
    [ "$(wc -w <<<"$seen")" -ge 2 ] && break
  done
  if [ "$(wc -w <<<"$seen")" -lt 2 ]; then
    echo "FAIL $name: no seed of 1 to 200 ran $first and $second in both orders" | tee -a "$results"
  fi
done

failures=$(grep -c '^FAIL ' "$results" || true)
passes=$(grep -c '^pass ' "$results" || true)
seconds=$(($(date +%s) - start))
for name in "${testless[@]}"; do
  echo "FAIL $name: registers no test" >>"$results"
  failures=$((failures + 1))
done
if [ "$failures" -gt 0 ]; then
  echo "shuffle-tests: $passes of $runs runs passed in $seconds s; failed tests, with the seeds that fail them:"
  grep '^FAIL .* seed [0-9]*: [^ ]*$' "$results" | sed 's/^FAIL \([^ ]*\) seed \([0-9]*\): \(.*\)/\1 \3 \2/' |
    sort -k1,2 -k3,3n | awk '{ key = $1 " " $2; seeds[key] = (key in seeds ? seeds[key] " " : "") $3 }
      END { for (key in seeds) print "  " key ": seeds " seeds[key] }' | sort || true
  grep '^FAIL .* stopped with status' "$results" | sed 's/^FAIL /  stopped: /; s/; its last lines:$//' || true
  grep -e '(with --gtest_filter=' -e ': no seed of' -e 'is not two tests' -e ': registers no test$' "$results" |
    grep -v 'stopped with status' | sed 's/^FAIL /  /' || true
  status=1
else
  echo "shuffle-tests: all $runs runs passed in $seconds s"
fi
if [ "$keep" -eq 1 ] || [ "$status" -ne 0 ]; then
  echo "shuffle-tests: the runs' logs are in $logs"
else
  rm -rf "$logs"
fi
exit "$status"
