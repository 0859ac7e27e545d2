#!/usr/bin/env bash
# The show and the player in real time, counted: `demo` in its window under Xvfb with SDL audio
# paced in real time, once on a quiet machine and once with the other core kept busy
# (stress-ng --cpu 1), then `gmplay` playing a 32-channel XM with sinc interpolation the same two
# ways. Prints each run's counters (frames, skipped, underruns, max_draw_us, max_mix_us,
# latency_ms) and its CPU time per second.
#
# Usage: bench/realtime.sh [--build DIR] [--seconds N] [--runs N] [--trace DIR]
#                          [--quiet-only|--busy-only] [--demo-only|--gmplay-only]
#   --build DIR   the build tree (default build; configured and built when demo is missing)
#   --seconds N   end the show with a key after N seconds (default: the whole show)
#   --runs N      N runs of each (default 1), quiet and busy alternating
#   --trace DIR   keep each demo run's clock trace (TAVIK_SOUND_TRACE) in DIR and print how the
#                 pictures follow the sound (bench/realtime/offset.py); beside it, a real-time
#                 thread of its own notes when the whole machine stalls (bench/realtime/stalls.py),
#                 and each underrun and long frame is shown with the stall inside it
#
# Audio goes through SDL's disk driver into /dev/null: it asks for each buffer after sleeping
# one buffer's time, so the mixing is paced in real time as on a sound card, and a late buffer is
# as late as it would be on one; no sound device is needed. The window is a real X11 window on
# Xvfb; with no graphics device there it upscales on the processor into its own surface
# (TAVIK_UPSCALE=gpu in the environment makes it draw through SDL's renderer, Mesa's software
# OpenGL here, for comparison).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
seconds=0
runs=1
trace=
programs="demo gmplay"
modes=(quiet busy)
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --trace) mkdir -p "$2"; trace=$(cd "$2" && pwd); shift 2 ;;
    --demo-only) programs=demo; shift ;;
    --gmplay-only) programs=gmplay; shift ;;
    --quiet-only) modes=(quiet); shift ;;
    --busy-only) modes=(busy); shift ;;
    -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "realtime.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in xvfb-run xdotool stress-ng /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "realtime.sh: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
if [ ! -x "$build/bin/demo" ] || [ ! -x "$build/bin/gmplay" ]; then
  "$here/scripts/build.sh" "$build"
fi
work=$(mktemp -d /tmp/tavik-realtime-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The 32-channel XM: a 16-channel tune from the packages setup.sh installs, every row's notes
# played twice (channels 17-32 repeat 1-16).
xm=$work/wide32.xm
python3 "$here/bench/realtime/widen_xm.py" /usr/share/games/pekka-kana-2/data/music/bigboss.xm "$xm" 32

stress_pid=
start_load() {
  stress-ng --cpu 1 --quiet --timeout 0 >/dev/null 2>&1 &
  stress_pid=$!
  sleep 1
}
stop_load() {
  if [ -n "$stress_pid" ]; then kill "$stress_pid" 2>/dev/null || true; wait "$stress_pid" 2>/dev/null || true; fi
  stress_pid=
}
trap 'stop_load; rm -rf "$work"' EXIT

# cpu per second of the run, from /usr/bin/time's "user sys wall rss major-faults"
cpu_line() {
  read -r user sys wall rss major <"$1"
  python3 -c "u,s,w,r=$user,$sys,$wall,$rss; print(f'cpu_s={u+s:.1f} wall_s={w:.1f} cpu_per_s={(u+s)/w:.3f} maxrss_mb={r/1024:.0f} major_faults=$major')"
}

run_demo() {
  local label=$1
  local traceenv=
  [ -n "$trace" ] && traceenv="TAVIK_SOUND_TRACE=$trace/demo-$label.trace"
  # Under Xvfb: the show, and (with --seconds) a key into its window after that time.
  cat >"$work/inner.sh" <<INNER
#!/usr/bin/env bash
cd "$build/bin"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null DEMO_STATS="$work/demo-$label.stats" $traceenv \
  /usr/bin/time -f "%U %S %e %M %F" -o "$work/demo-$label.time" ./demo </dev/null >"$work/demo-$label.out" 2>&1 &
pid=\$!
if [ "$seconds" -gt 0 ]; then
  sleep "$seconds"
  xdotool key --window "\$(timeout 10 xdotool search --sync --name tavik | head -1)" space 2>/dev/null || kill \$pid
fi
wait \$pid
INNER
  chmod +x "$work/inner.sh"
  local watcher=
  if [ -n "$trace" ]; then
    python3 "$here/bench/realtime/stalls.py" "$trace/demo-$label.stalls" &
    watcher=$!
  fi
  xvfb-run -a -s '-screen 0 1600x1200x24' "$work/inner.sh"
  if [ -n "$watcher" ]; then kill -TERM "$watcher"; wait "$watcher" || true; fi
  printf 'demo   %-6s %s %s\n' "$label" "$(cat "$work/demo-$label.stats" 2>/dev/null || echo 'no stats')" \
    "$(cpu_line "$work/demo-$label.time")"
  if [ -n "$trace" ] && [ -f "$trace/demo-$label.trace" ]; then
    python3 "$here/bench/realtime/offset.py" "$trace/demo-$label.trace" --stalls "$trace/demo-$label.stalls" | sed 's/^/       /' || true
  fi
}

run_gmplay() {
  local label=$1
  local limit=$(( seconds > 0 ? seconds : 60 ))
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
    /usr/bin/time -f "%U %S %e %M %F" -o "$work/gmplay-$label.time" \
    "$build/bin/gmplay" --interp sinc --seconds "$limit" --stats "$work/gmplay-$label.stats" "$xm" \
    </dev/null >/dev/null 2>"$work/gmplay-$label.err"
  printf 'gmplay %-6s %s %s\n' "$label" "$(cat "$work/gmplay-$label.stats" 2>/dev/null || echo 'no stats')" \
    "$(cpu_line "$work/gmplay-$label.time")"
}

echo "# $(date -u '+%F %T') load average $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$runs"); do
  for mode in "${modes[@]}"; do
    [ "$mode" = busy ] && start_load
    label=$mode
    [ "$runs" -gt 1 ] && label=$mode-$run
    for program in $programs; do "run_$program" "$label"; done
    stop_load
  done
done
echo "# $(date -u '+%F %T') load average $(cut -d' ' -f1-3 /proc/loadavg)"
