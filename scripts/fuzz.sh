#!/usr/bin/env bash
# Runs every fuzz harness (or the ones named) for a given time and prints, per harness, the
# executions and the result. Exits non-zero when a harness found something.
#
#   scripts/fuzz.sh [--seconds N] [--tree DIR] [--no-build] [--jobs J] [harness...]
#
# N: seconds per harness (default 60). DIR: a clang build tree with the harnesses (default
# build-fuzz; configured here when it has no cache yet). Harnesses: archive picture strip module
# gmconv (fuzz_ prefix optional). Each harness starts from its seeds (tests/fuzz/corpus/NAME) and
# regression inputs (tests/fuzz/corpus/regressions/NAME); what it learns goes to DIR/fuzz-work,
# crashing inputs to DIR/fuzz-findings/NAME, its log to DIR/fuzz-logs/NAME.log.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
tree=$here/build-fuzz
build=1
jobs=2
names=()
while (($#)); do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) names+=("${1#fuzz_}"); shift ;;
  esac
done
((${#names[@]})) || names=(archive picture strip module gmconv)

if ((build)); then
  if [ ! -f "$tree/CMakeCache.txt" ]; then
    gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    CC=clang CXX=clang++ cmake -S "$here" -B "$tree" "${gen[@]}" -DTAVIK_FUZZ=ON \
      -DTAVIK_SANITIZE=ON -DTAVIK_BENCH=OFF -DTAVIK_CONTENT=OFF >/dev/null
  fi
  targets=()
  for n in "${names[@]}"; do targets+=("fuzz_$n"); done
  cmake --build "$tree" -j "$jobs" --target "${targets[@]}" >/dev/null
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
corpus=$here/tests/fuzz/corpus
status=0
printf '%-14s %12s %8s  %s\n' harness executions seconds result
for n in "${names[@]}"; do
  bin=$tree/fuzz/fuzz_$n
  if [ ! -x "$bin" ]; then
    printf '%-14s %12s %8s  %s\n' "fuzz_$n" - - "not built ($bin)"
    status=1
    continue
  fi
  work=$tree/fuzz-work/$n
  findings=$tree/fuzz-findings/$n
  log=$tree/fuzz-logs/$n.log
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  dirs=("$work")
  [ -d "$corpus/$n" ] && dirs+=("$corpus/$n")
  [ -d "$corpus/regressions/$n" ] && dirs+=("$corpus/regressions/$n")
  started=$(date +%s)
  rc=0
  # One process; the -timeout catches hangs (a busy machine is slow, hence the generous value).
  "$bin" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  took=$(($(date +%s) - started))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if ((rc == 0)); then
    result=clean
  else
    status=1
    found=$(grep -o "Test unit written to [^ ]*" "$log" | tail -n 1 | sed 's/Test unit written to //')
    what=$(grep -m1 -E "ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|^fuzz_[a-z]+: " "$log" || true)
    result="FOUND (exit $rc): ${what:-see log} -> ${found:-no input saved}; log $log"
  fi
  printf '%-14s %12s %8s  %s\n' "fuzz_$n" "${runs:-?}" "$took" "$result"
  # A finding shows its report here too, for a log that is all a CI run leaves.
  ((rc == 0)) || grep -m1 -A40 -E "ERROR: |runtime error|^fuzz_[a-z]+: " "$log" | sed 's/^/    /' || true
done
exit $status
