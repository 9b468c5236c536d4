#!/usr/bin/env bash
# The checks CI leans on, each made to face what it must refuse, with stand-ins for the tools they
# call (a ctest, a test binary, ninja) written here in a scratch folder:
#
#   ci_scripts_test.sh check-threaded      suites a default build runs several to a process are found
#   ci_scripts_test.sh shuffle             a binary registering no test fails the shuffled runs, and
#                                          no run leaves its temporary files behind
#   ci_scripts_test.sh test-sources        an empty list of test sources fails the syntax check
#   ci_scripts_test.sh long-tmpdir BINARY  the cutscene player's tests under a temporary folder whose
#                                          path leaves no room for their files
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

case "${1:-}" in
check-threaded)
  # A ctest whose listing has a batch of three suites and one alone, and which records the
  # pattern of the tests it is asked to run.
  cat >"$scratch/ctest" <<'FAKE'
#!/usr/bin/env bash
if [ "$1" = -N ]; then
  printf 'Test project /b\n  Test  #1: Other.*:Threads.*:Events.*\n  Test  #2: LevelLoad.*\n  Test  #3: Apart.One\n'
  exit 0
fi
for word in "$@"; do previous=${chosen:-}; chosen=$word; [ "$previous" = -R ] && echo "$word" >"$(dirname "$0")/ran"; done
exit 0
FAKE
  chmod +x "$scratch/ctest"
  out=$(cd "$scratch" && cmake -DCTEST="$scratch/ctest" "-DSUITES=Threads|Events|LevelLoad" -DCORES=1 \
    -P "$root/cmake/CheckThreaded.cmake" 2>&1) || fail "suites in a batch are taken for missing: $out"
  pattern=$(cat "$scratch/ran" 2>/dev/null || true)
  for name in "Other.*:Threads.*:Events.*" "LevelLoad.*"; do
    grep -Eq "$pattern" <<<"$name" || fail "the tests run ($pattern) leave out $name"
  done
  grep -Eq "$pattern" <<<"Apart.One" && fail "the tests run ($pattern) take in a suite not named"
  out=$(cd "$scratch" && cmake -DCTEST="$scratch/ctest" "-DSUITES=Threads|Gone" -DCORES=1 \
    -P "$root/cmake/CheckThreaded.cmake" 2>&1) && fail "a suite that no test runs is not said"
  grep -q "suite named Gone" <<<"$out" || fail "the missing suite is not named: $out"
  ;;
shuffle)
  # One binary with a test, which leaves a folder in its temporary folder as a killed run would;
  # one that registers none.
  mkdir -p "$scratch/build" "$scratch/tmp"
  cat >"$scratch/build/test_some" <<'FAKE'
#!/usr/bin/env bash
if [ "$1" = --gtest_list_tests ]; then printf 'Suite.\n  Passes\n'; exit 0; fi
mkdir -p "${TMPDIR:-/tmp}/left-by-a-test-$$"
echo "[ RUN      ] Suite.Passes"
exit 0
FAKE
  printf '#!/usr/bin/env bash\nexit 0\n' >"$scratch/build/test_none"
  chmod +x "$scratch/build/test_some" "$scratch/build/test_none"
  code=0
  out=$(TMPDIR="$scratch/tmp" bash "$root/scripts/shuffle-tests.sh" -j 2 -b "$scratch/build" -s 3 2>&1) || code=$?
  [ "$code" -eq 1 ] || fail "a binary registering no test: status $code, not 1: $out"
  grep -q "runs passed" <<<"$out" && grep -q "all " <<<"$(grep 'runs passed' <<<"$out")" &&
    fail "a binary registering no test is reported as all runs passed: $out"
  grep -q "test_none: registers no test" <<<"$out" || fail "the binary without tests is not named: $out"
  code=0
  out=$(TMPDIR="$scratch/tmp" bash "$root/scripts/shuffle-tests.sh" -j 2 -b "$scratch/build" -s 3 test_some 2>&1) ||
    code=$?
  [ "$code" -eq 0 ] || fail "three passing runs: status $code: $out"
  left=$(find "$scratch/tmp" -mindepth 1 -maxdepth 1 ! -name 'shuffle-tests.*' | wc -l)
  kept=$(find "$scratch/tmp" -mindepth 1 -maxdepth 1 -name 'shuffle-tests.*' | wc -l)
  # The first call failed and keeps its logs' folder (it names it); every run's own files are gone.
  [ "$left" -eq 0 ] || fail "$left temporary folders left by the runs: $(ls "$scratch/tmp")"
  [ "$kept" -le 1 ] || fail "the passing call kept its logs' folder: $(ls "$scratch/tmp")"
  [ -z "$(find "$scratch/tmp" -name 'left-by-a-test-*')" ] || fail "a run's temporary files outlive it"
  ;;
test-sources)
  mkdir -p "$scratch/bin" "$scratch/build"
  # A ninja that knows no test object (and would pass any build asked of it).
  printf '#!/usr/bin/env bash\n[ "$3" = -t ] && echo "all: phony"\nexit 0\n' >"$scratch/bin/ninja"
  chmod +x "$scratch/bin/ninja"
  code=0
  out=$(PATH="$scratch/bin:$PATH" bash "$root/scripts/check-test-sources.sh" "$scratch/build" 2>&1) || code=$?
  [ "$code" -ne 0 ] || fail "an empty list of test sources passes: $out"
  printf '#!/usr/bin/env bash\nif [ "$3" = -t ]; then echo "CMakeFiles/test_game.dir/tests/a.cpp.o: CXX_COMPILER"; exit 0; fi\n[ "${@: -1}" = CMakeFiles/test_game.dir/tests/a.cpp.o ]\n' \
    >"$scratch/bin/ninja"
  code=0
  out=$(PATH="$scratch/bin:$PATH" bash "$root/scripts/check-test-sources.sh" "$scratch/build" 2>&1) || code=$?
  [ "$code" -eq 0 ] || fail "one test source is not checked: $out"
  ;;
long-tmpdir)
  binary=${2:?the test_game binary}
  # 219 characters, as a deep CI workspace gives.
  long=$scratch
  while [ ${#long} -lt 210 ]; do long=$long/deeper; done
  long=$long/$(printf '%*s' $((219 - ${#long} - 1)) '' | tr ' ' x)
  mkdir -p "$long"
  [ ${#long} -eq 219 ] || fail "the folder's path is ${#long} characters"
  code=0
  out=$(cd "$(dirname "$binary")" && TMPDIR=$long "$binary" --gtest_filter="CutscenePlayer.*" 2>&1) || code=$?
  # 77: every test run skipped (tests/support/test_main.cpp), as ctest takes it.
  if [ "$code" -ne 0 ] && [ "$code" -ne 77 ]; then
    fail "the cutscene player's tests under a 219-character temporary folder (status $code): $(grep -E 'FAILED|Failure' <<<"$out" | head)"
  fi
  grep -q "ENV_PATH_SIZE" <<<"$out" || fail "a skip does not name the path limit: $(tail -5 <<<"$out")"
  ;;
*)
  echo "usage: ci_scripts_test.sh check-threaded|shuffle|test-sources|long-tmpdir BINARY" >&2
  exit 2
  ;;
esac
[ "$failures" -eq 0 ]
