#!/usr/bin/env bash
# ThreadSanitizer build of the sound kit's real-time clock and its run: SDL's dummy audio driver
# plays a module while the kit's timer thread runs the retrace and sync callbacks (tsan_clock_test),
# then the kit's own real-time tests. Prints one line per program and exits non-zero on a race
# report or a failing test.
#
#   scripts/tsan.sh [--tree DIR] [--no-build] [--jobs J]
#
# DIR defaults to build-tsan (configured here with clang when it has no cache yet). The full
# reports are in DIR/tsan-logs/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tree=$here/build-tsan
build=1
jobs=2
while (($#)); do
  case $1 in
    --tree) tree=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "tsan.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

if ((build)); then
  if [ ! -f "$tree/CMakeCache.txt" ]; then
    gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    CC=clang CXX=clang++ cmake -S "$here" -B "$tree" "${gen[@]}" -DTAVIK_TSAN=ON \
      -DTAVIK_BENCH=OFF -DTAVIK_CONTENT=OFF \
      -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
  fi
  cmake --build "$tree" -j "$jobs" --target tsan_clock_test soundkit_tests >/dev/null
fi

export SDL_AUDIODRIVER=dummy
# Keep going after a report so that one run lists every race; exit code 66 marks a reported run.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:exitcode=66:second_deadlock_stack=1}
logs=$tree/tsan-logs
mkdir -p "$logs"
status=0
run() {
  local name=$1; shift
  local log=$logs/$name.log rc=0
  "$@" >"$log" 2>&1 || rc=$?
  local races warnings tests
  races=$(grep -c "WARNING: ThreadSanitizer: data race" "$log" || true)
  warnings=$(grep -c "WARNING: ThreadSanitizer:" "$log" || true)
  local passed failed
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$log" | tail -n 1)
  failed=$(grep -c "^\[  FAILED  \] .*)$" "$log" || true)
  tests="tests: ${passed:-0} passed, $failed failed"
  if ((rc == 0 && warnings == 0)); then
    printf '%-18s clean   %s\n' "$name" "$tests"
  else
    status=1
    printf '%-18s exit %d, %d race reports, %d sanitizer warnings; %s; log %s\n' "$name" "$rc" \
      "$races" "$warnings" "$tests" "$log"
    # The failed tests with their failures and the first report, for a log that is all a CI run
    # leaves.
    grep "^\[  FAILED  \] .*)$" "$log" | sed 's/^/    /' || true
    grep -B1 -A6 ": Failure$" "$log" | head -n 40 | sed 's/^/    /' || true
    grep -m1 -A40 "WARNING: ThreadSanitizer:" "$log" | sed 's/^/    /' || true
  fi
}
run tsan_clock_test "$tree/tests/tsan_clock_test"
# The kit's tests of both clocks (real-time outputs, the timer thread's parts, the dialog).
run soundkit_tests "$tree/tests/soundkit_tests"
exit $status
