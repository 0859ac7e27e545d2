#!/usr/bin/env bash
# Long runs in real time: `gmplay` looping a 32-channel XM (sinc interpolation) on the audio device,
# and the show played over and over in its window under Xvfb, each for MINUTES minutes. Audio goes
# through SDL's disk driver into /dev/null (paced in real time, as in bench/realtime.sh). Prints
# the counters of every run (underruns, skipped frames, longest draw and mix) and the resident
# memory sampled every 10 seconds: the first sample after start-up, the last and the largest.
#
# Usage: bench/soak.sh [--build DIR] [--minutes N] [--gmplay-only|--demo-only] [--together]
#   --build DIR   the build tree (default build; built when demo or gmplay is missing)
#   --minutes N   length of each soak (default 30)
#   --together    run the two soaks at the same time instead of one after the other
#
# The show has an end (about three minutes), so its soak starts `demo` again in the same X
# display each time it ends, until the time is up; each run is a new process.
#
# Beside the soaks a real-time thread of its own notes when the whole machine stalls
# (bench/realtime/stalls.py): a stall of 20 ms or more, whatever its cause, is what a sound
# thread cannot ride out without a deep queue.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
minutes=30
programs="gmplay demo"
together=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --minutes) minutes=$2; shift 2 ;;
    --gmplay-only) programs=gmplay; shift ;;
    --demo-only) programs=demo; shift ;;
    --together) together=1; shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in xvfb-run python3; do
  command -v "$tool" >/dev/null || { echo "soak.sh: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
if [ ! -x "$build/bin/demo" ] || [ ! -x "$build/bin/gmplay" ]; then
  "$here/scripts/build.sh" "$build"
fi
work=$(mktemp -d /tmp/tavik-soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
seconds=$((minutes * 60))

# Resident memory of a process every 10 s into a file ("elapsed_s rss_kb"), until it ends;
# runs in the background beside the program.
cat >"$work/sample.sh" <<'SAMPLE'
#!/usr/bin/env bash
pid=$1 out=$2 start=$(date +%s)
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] && echo "$(( $(date +%s) - start )) $rss" >>"$out"
  sleep 10
done
SAMPLE
chmod +x "$work/sample.sh"

# "rss_mb first=.. last=.. max=.." from a sample file, leaving out the first 20 s (start-up).
rss_line() {
  python3 - "$1" <<'PY'
import sys
rows = [tuple(map(int, l.split())) for l in open(sys.argv[1]) if l.strip()]
kept = [r for r in rows if r[0] >= 20] or rows
if not kept:
    print("rss: no samples")
else:
    mb = [r[1] / 1024 for r in kept]
    print(f"rss_mb first={mb[0]:.1f} last={mb[-1]:.1f} max={max(mb):.1f} samples={len(mb)}")
PY
}

soak_gmplay() {
  local xm=$work/wide32.xm
  python3 "$here/bench/realtime/widen_xm.py" /usr/share/games/pekka-kana-2/data/music/bigboss.xm "$xm" 32
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    "$build/bin/gmplay" --interp sinc --seconds "$seconds" --stats "$work/gmplay.stats" "$xm" \
    </dev/null >/dev/null 2>"$work/gmplay.err" &
  local pid=$!
  "$work/sample.sh" "$pid" "$work/gmplay.rss" &
  wait "$pid" || true
  printf 'gmplay %d min: %s %s\n' "$minutes" "$(cat "$work/gmplay.stats" 2>/dev/null || echo 'no stats')" \
    "$(rss_line "$work/gmplay.rss")"
}

soak_demo() {
  cat >"$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$build/bin"
end=\$(( \$(date +%s) + $seconds ))
run=0
while [ "\$(date +%s)" -lt "\$end" ]; do
  run=\$((run + 1))
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null DEMO_STATS="$work/demo-\$run.stats" \
    ./demo </dev/null >"$work/demo-\$run.out" 2>&1 &
  pid=\$!
  "$work/sample.sh" "\$pid" "$work/demo-\$run.rss" &
  left=\$(( end - \$(date +%s) ))
  # The last run is ended with a key when the time is up.
  ( sleep "\$left"; kill -0 \$pid 2>/dev/null && xdotool key --window "\$(timeout 10 xdotool search --name tavik | head -1)" space ) >/dev/null 2>&1 &
  keyer=\$!
  wait \$pid || true
  kill \$keyer 2>/dev/null || true
done
echo \$run >"$work/demo.runs"
INNER
  chmod +x "$work/inner.sh"
  xvfb-run -a -s '-screen 0 1600x1200x24' "$work/inner.sh"
  local runs; runs=$(cat "$work/demo.runs")
  for run in $(seq 1 "$runs"); do
    printf 'demo   run %d: %s %s\n' "$run" "$(cat "$work/demo-$run.stats" 2>/dev/null || echo 'no stats')" \
      "$(rss_line "$work/demo-$run.rss")"
  done
  python3 - "$work" "$runs" "$minutes" <<'PY'
import sys
work, runs, minutes = sys.argv[1], int(sys.argv[2]), sys.argv[3]
total = {}
for r in range(1, runs + 1):
    try:
        line = open(f"{work}/demo-{r}.stats").read().split()
    except OSError:
        continue
    for field in line:
        k, v = field.split("=")
        v = int(v)
        total[k] = max(total.get(k, 0), v) if k.startswith("max") or k == "latency_ms" else total.get(k, 0) + v
print(f"demo   {minutes} min, {runs} runs: " + " ".join(f"{k}={v}" for k, v in total.items()))
PY
}

echo "# $(date -u '+%F %T') load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$here/bench/realtime/stalls.py" "$work/machine.stalls" &
watcher=$!
if [ "$together" = 1 ]; then
  soaks=()
  for program in $programs; do
    "soak_$program" >"$work/$program.report" 2>&1 &
    soaks+=($!)
  done
  wait "${soaks[@]}"
  for program in $programs; do cat "$work/$program.report"; done
else
  for program in $programs; do "soak_$program"; done
fi
kill -TERM "$watcher" 2>/dev/null || true
wait "$watcher" || true
python3 - "$work/machine.stalls" <<'PY'
import sys
rows = sorted((tuple(map(float, l.split()[1:4])) for l in open(sys.argv[1]) if l.strip()), reverse=True)
big = [r for r in rows if r[0] >= 20]
print(f"machine stalls (a real-time thread woken late): {len(rows)} over 5 ms, {len(big)} of 20 ms "
      f"or more" + (", longest " + ", ".join(f"{late:.0f} ms (steal {steal:.0f}, reclaim {reclaim:.0f})"
                                            for late, steal, reclaim in rows[:5]) if rows else ""))
PY
echo "# $(date -u '+%F %T') load average $(cut -d' ' -f1-3 /proc/loadavg)"
