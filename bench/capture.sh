#!/usr/bin/env bash
# Whole-show captures, timed: the .mp4 upload copy (default size), the .mkv master, PNG frames,
# raw screens and WAV. For each prints wall s, CPU s (user + sys of capture and every program it
# waited for, ffmpeg included), peak RSS MB of the whole tree of processes (sampled), output MB and
# wall / CPU; with --runs N, the median of each column over N runs.
#
# Usage: bench/capture.sh [--build DIR] [--runs N] [--only KINDS] [--retraces N] [--threads N]
#                         [--keep DIR]
#   --build DIR     the build tree (default build; configured and built when capture is missing)
#   --runs N        runs of each capture (default 1)
#   --only KINDS    some of mp4,mkv,png,raw,wav (default: all, in that order)
#   --retraces N    stop each capture after retrace N (default: the whole show, 12364)
#   --threads N     passed to capture (1: write on the show's thread; default: capture's own)
#   --keep DIR      write the outputs into DIR and keep them (default: a temporary folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
kinds=(mp4 mkv png raw wav)
extra=()
keep=
runs=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) IFS=, read -r -a kinds <<<"$2"; shift 2 ;;
    --retraces) extra+=(--retraces "$2"); shift 2 ;;
    --threads) extra+=(--threads "$2"); shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "capture.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
case $runs in ''|*[!0-9]*|0) echo "capture.sh: --runs needs a count of 1 or more" >&2; exit 2 ;; esac
for tool in /usr/bin/time ps awk sort; do
  command -v "$tool" >/dev/null || { echo "capture.sh: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
if [ ! -x "$build/bin/capture" ]; then
  "$here/scripts/build.sh" "$build"
fi
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d /tmp/tavik-capture-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

# The summed RSS (KB) of a process and all its descendants, now.
tree_rss() {
  ps -e -o pid=,ppid=,rss= | awk -v root="$1" '
    { parent[$1] = $2; rss[$1] = $3 }
    END {
      total = 0
      for (p in rss) {
        q = p
        while (q != "" && q != 0 && q != root) q = parent[q]
        if (q == root) total += rss[p]
      }
      print total
    }'
}

# The median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

echo "capture.sh: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), outputs in $work" >&2
printf '%-5s %8s %8s %8s %9s %9s\n' kind wall_s cpu_s rss_mb out_mb wall/cpu
for kind in "${kinds[@]}"; do
  case $kind in
    mp4) out=$work/show.mp4 ;;
    mkv) out=$work/show.mkv ;;
    png) out=$work/frames/ ;;
    raw) out=$work/show.raw ;;
    wav) out=$work/show.wav ;;
    *) echo "capture.sh: unknown kind $kind (mp4, mkv, png, raw, wav)" >&2; exit 2 ;;
  esac
  results=$work/$kind.results
  : >"$results"
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$out"
    echo "capture.sh: $kind, run $run of $runs: capture --out $out ${extra[*]}" >&2
    times=$work/$kind.time
    /usr/bin/time -f '%e %U %S' -o "$times" "$build/bin/capture" --quiet --out "$out" "${extra[@]}" \
      >/dev/null &
    pid=$!
    peak=0
    # Sample the tree's memory a few times a second while it runs.
    while kill -0 "$pid" 2>/dev/null; do
      now=$(tree_rss "$pid")
      [ "$now" -gt "$peak" ] && peak=$now
      sleep 0.2
    done
    wait "$pid" || { echo "capture.sh: $kind: capture failed" >&2; exit 1; }
    read -r wall user sys <"$times"
    size=$(du -sk "$out" | cut -f1)
    awk -v w="$wall" -v u="$user" -v s="$sys" -v r="$peak" -v o="$size" 'BEGIN {
      cpu = u + s
      printf "%.2f %.2f %.1f %.1f %.3f\n", w, cpu, r / 1024, o / 1024, (cpu > 0 ? w / cpu : 0)
    }' >>"$results"
  done
  cols=()
  for c in 1 2 3 4 5; do cols+=("$(cut -d' ' -f"$c" "$results" | median)"); done
  printf '%-5s %8.1f %8.1f %8.0f %9.0f %9.2f\n' "$kind" "${cols[@]}"
done
