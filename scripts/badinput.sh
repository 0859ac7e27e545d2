#!/usr/bin/env bash
# Gives the programs damaged data and checks how each ends: exit 0 (with at most one warning
# line) or a non-zero exit with exactly one line on standard error; never a signal, never a hang.
#
#   scripts/badinput.sh [--bin DIR] [--max N] [--work DIR]
#
# Inputs: the fuzz corpora (tests/fuzz/corpus and what the harnesses kept in
# build-fuzz/fuzz-work; --work names another folder), at most N files per corpus (default 400),
# and the show's own archives cut short and with bytes overwritten. DIR holds the programs
# (default build/bin). Prints one line per program and exits non-zero on a fault; the faulty
# inputs and their output are listed in build-badinput/faults.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$here/build/bin
max=400
work=$here/build-fuzz/fuzz-work
while (($#)); do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --max) max=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "badinput.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for p in demo capture datatool gmconv gmplay; do
  [ -x "$bin/$p" ] || { echo "badinput.sh: $bin/$p is not built" >&2; exit 2; }
done
[ -f "$bin/tavik1.dat" ] && [ -f "$bin/tavik2.dat" ] ||
  { echo "badinput.sh: the archives are not built in $bin" >&2; exit 2; }

out=$here/build-badinput
rm -rf "$out"
mkdir -p "$out/run" "$out/tmp"
faults=$out/faults.txt
: >"$faults"
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy

# Files of one corpus (seeds, regression inputs, what the fuzzer kept), at most $max.
inputs() {
  local name=$1
  find "$here/tests/fuzz/corpus/$name" "$here/tests/fuzz/corpus/regressions/$name" \
    "$work/$name" -maxdepth 1 -type f 2>/dev/null | sort | head -n "$max"
}

declare -A runs ok errors bad
# check PROGRAM INPUT COMMAND...: runs the command in $out/run and judges how it ended.
check() {
  local program=$1 input=$2 rc=0
  shift 2
  rm -rf "$out/tmp" && mkdir -p "$out/tmp"
  (cd "$out/run" && timeout 60 "$@" >"$out/stdout" 2>"$out/stderr") || rc=$?
  local lines
  lines=$(wc -l <"$out/stderr")
  runs[$program]=$((${runs[$program]:-0} + 1))
  if ((rc == 0 && lines <= 1)); then
    ok[$program]=$((${ok[$program]:-0} + 1))
  elif ((rc > 0 && rc < 124 || rc == 255)) && ((lines == 1)); then
    errors[$program]=$((${errors[$program]:-0} + 1))
  else
    bad[$program]=$((${bad[$program]:-0} + 1))
    {
      echo "== $program, exit $rc, $lines lines on stderr: $input"
      echo "   $*"
      head -c 2000 "$out/stderr" | sed 's/^/   /'
    } >>"$faults"
  fi
}

# Converters and players over the fuzz corpora.
while read -r f; do
  check gmconv "$f" "$bin/gmconv" "$f" "$out/tmp/out.gm"
  if [ -f "$out/tmp/out.gm" ]; then
    check gmplay "$f (converted)" "$bin/gmplay" --seconds 4 --wav "$out/tmp/out.wav" "$out/tmp/out.gm"
  fi
done < <(inputs gmconv)
while read -r f; do
  check gmplay "$f" "$bin/gmplay" --seconds 4 --wav "$out/tmp/out.wav" "$f"
done < <(inputs module)
while read -r f; do
  check datatool "$f" "$bin/datatool" list "$f"
  first=$(awk 'NR == 1 { print $1 }' "$out/stdout")
  [ -n "$first" ] && check datatool "$f" "$bin/datatool" extract "$f" "$first" "$out/tmp/entry"
done < <(inputs archive)
while read -r f; do
  check datatool "$f" "$bin/datatool" topng "$f" "$out/tmp/p.png"
  check datatool "$f" "$bin/datatool" frompng "$f" "$out/tmp/p.raw"
  check datatool "$f" "$bin/datatool" strip "$f" "$out/tmp/s.dat"
done < <(inputs picture)

# The show over damaged copies of its archives: each archive cut at eight places, and eight
# runs of 16 bytes overwritten at places spread over it. demo runs only on the cut ones, which
# end before the show starts; capture runs the whole show, where a damaged strip shows late.
damaged=$out/damaged
mkdir -p "$damaged"
for a in tavik1.dat tavik2.dat; do
  size=$(stat -c %s "$bin/$a")
  for k in 1 2 3 4 5 6 7 8; do
    cut=$((size * k / 9))
    head -c "$cut" "$bin/$a" >"$damaged/$a.cut$k"
    cp "$bin/$a" "$damaged/$a.hit$k"
    printf '\377\000\125\252\377\000\125\252\377\000\125\252\377\000\125\252' |
      dd of="$damaged/$a.hit$k" bs=1 seek=$((size * k / 9 + 7)) conv=notrunc status=none
  done
done
for f in "$damaged"/*; do
  name=$(basename "$f")
  a=${name%.*}
  other=tavik1.dat
  [ "$a" = tavik1.dat ] && other=tavik2.dat
  rm -f "$out/run"/tavik*.dat
  cp "$f" "$out/run/$a"
  cp "$bin/$other" "$out/run/$other"
  check capture "$name" "$bin/capture" --quiet --log "$out/tmp/show.log"
  case $name in *.cut*) check demo "$name" "$bin/demo" ;; esac
done
rm -f "$out/run"/tavik*.dat

status=0
printf '%-10s %6s %8s %12s %7s\n' program runs "exit 0" "one error" faults
for p in demo capture datatool gmconv gmplay; do
  printf '%-10s %6d %8d %12d %7d\n' "$p" "${runs[$p]:-0}" "${ok[$p]:-0}" "${errors[$p]:-0}" \
    "${bad[$p]:-0}"
  ((${bad[$p]:-0} == 0)) || status=1
done
((status == 0)) || echo "faults: $faults"
exit $status
