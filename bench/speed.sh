#!/usr/bin/env bash
# Speed against the reference players, and the whole show's capture, in one run.
#
# Usage: bench/speed.sh [--build DIR] [--runs N] [--capture-runs N]
#   --build DIR         the build tree (default build; configured and built when a program is missing)
#   --runs N            runs of every rendering measurement; the tables give medians (default 5)
#   --capture-runs N    runs of each whole-show capture of part 3 (default 1: the video captures
#                       take minutes each; 0 leaves part 3 out)
#
# 1. Module rendering: real MOD, S3M and XM files of the Debian game packages scripts/setup.sh
#    installs, and a 32-channel XM made from one of them (bench/realtime/widen_xm.py), rendered
#    once through at 44100 Hz, 16-bit stereo:
#      wav         `gmplay --wav` as a whole program (start, conversion, mixing, WAV file)
#      lib         the music library in process: convert, relocate, render to memory
#      plain       the same with the mixer's plain C++ loops (TAVIK_SIMD=none)
#      libopenmpt  load and render to memory, interpolation filter of 2, 4 or 8 taps
#                  (linear, cubic, 8-tap windowed sinc)
#      libxmp      load and render to memory, XMP_INTERP_LINEAR or XMP_INTERP_SPLINE (no sinc)
#    and, against the program, each reference writing its render to a WAV file as it goes.
#    CPU seconds (user + system) of each, and each reference's time over ours: how many times
#    faster the library renders to memory, and the program to a WAV file. The references and
#    the library are timed from loading to the end (build/bench/render_cpu), the program
#    including its start-up. The runs alternate between the players, so a busy spell
#    on the machine spreads over all of them.
# 2. The whole show on the virtual clock (`capture --out show.wav`): CPU seconds and peak
#    resident memory (/usr/bin/time).
# 3. The whole show captured to .mp4 (3200x2400 and 1920x1440), .mkv, PNG frames, .raw and .wav:
#    wall, CPU, peak memory and size of each (bench/capture.sh, capture_figures below).
#
# Progress goes to standard error, the tables to standard output.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
runs=5
capture_runs=1
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(mkdir -p "$2" && cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --capture-runs) capture_runs=$2; shift 2 ;;
    -h|--help) sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "speed.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
case $runs in ''|*[!0-9]*|0) echo "speed.sh: --runs wants a positive count, not '$runs'" >&2; exit 2 ;; esac
case $capture_runs in ''|*[!0-9]*) echo "speed.sh: --capture-runs wants a count, not '$capture_runs'" >&2; exit 2 ;; esac
for tool in python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "speed.sh: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done
progress() { echo "speed.sh: $*" >&2; }

if [ ! -x "$build/bin/gmplay" ] || [ ! -x "$build/bin/capture" ] || [ ! -x "$build/bench/render_cpu" ]; then
  progress "building $build"
  "$here/scripts/build.sh" "$build"
fi
[ -x "$build/bench/render_cpu" ] || { echo "speed.sh: $build/bench/render_cpu was not built (libopenmpt or libxmp missing)" >&2; exit 1; }

work=$(mktemp -d /tmp/tavik-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of a command run as a child: printed as "cpu_s peak_rss_kb". The
# children Python may have run while starting are counted before and taken off.
cpu_of() {
  python3 -c '
import resource, subprocess, sys
b = resource.getrusage(resource.RUSAGE_CHILDREN)
r = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
if r.returncode != 0:
    sys.stderr.write(r.stderr.decode(errors="replace"))
    sys.exit("speed.sh: %s failed" % sys.argv[1])
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.4f %d" % (u.ru_utime + u.ru_stime - b.ru_utime - b.ru_stime, u.ru_maxrss))' "$@"
}

# ---- 1. module rendering ---------------------------------------------------------------------
music=/usr/share/games
modules=()
for f in "$music/tecnoballz/musics/tecnoballz.mod" /usr/share/sounds/gweled/autonom.s3m \
         "$music/pekka-kana-2/data/music/song05.xm" "$music/pekka-kana-2/data/music/hiscore.xm"; do
  if [ -f "$f" ]; then modules+=("$f"); else progress "skipping $f: not installed"; fi
done
wide_source=$music/pekka-kana-2/data/music/bigboss.xm
if [ -f "$wide_source" ]; then
  python3 "$here/bench/realtime/widen_xm.py" "$wide_source" "$work/wide32.xm" 32
  modules+=("$work/wide32.xm")
fi
[ ${#modules[@]} -gt 0 ] || { echo "speed.sh: no modules installed (run scripts/setup.sh)" >&2; exit 1; }

# One line per measurement into $work/times: "module interp player seconds".
measure() {  # module interp player
  local m=$1 interp=$2 player=$3 name seconds
  name=$(basename "$m")
  case $player in
    wav) seconds=$(cpu_of "$build/bin/gmplay" --interp "$interp" --wav "$work/out.wav" "$m" | cut -d' ' -f1) ;;
    lib) seconds=$("$build/bench/render_cpu" music "$interp" "$m" | cut -d' ' -f1) ;;
    plain) seconds=$(TAVIK_SIMD=none "$build/bench/render_cpu" music "$interp" "$m" | cut -d' ' -f1) ;;
    *.wav) seconds=$("$build/bench/render_cpu" "${player%.wav}" "$interp" "$m" "$work/out.wav" | cut -d' ' -f1) ;;
    *) seconds=$("$build/bench/render_cpu" "$player" "$interp" "$m" | cut -d' ' -f1) ;;
  esac
  echo "$name $interp $player $seconds" >>"$work/times"
}

: >"$work/times"
for ((run = 1; run <= runs; run++)); do
  progress "module rendering, run $run of $runs (${#modules[@]} modules)"
  for m in "${modules[@]}"; do
    for interp in linear cubic sinc; do
      measure "$m" "$interp" wav
      measure "$m" "$interp" lib
      [ "$interp" = linear ] || measure "$m" "$interp" plain
      measure "$m" "$interp" libopenmpt
      measure "$m" "$interp" libopenmpt.wav
      if [ "$interp" != sinc ]; then
        measure "$m" "$interp" libxmp
        measure "$m" "$interp" libxmp.wav
      fi
    done
  done
done

echo "module rendering at 44100 Hz: CPU seconds, medians of $runs runs; ratio = reference / ours"
echo "(cubic: libopenmpt 4 taps, libxmp spline; sinc: libopenmpt 8-tap sinc; plain: lib with TAVIK_SIMD=none;"
echo " memory: renders to memory; WAV: gmplay --wav, and the references writing the same WAV file)"
python3 - "$work/times" <<'PY'
import statistics, sys
t = {}
order = []
for line in open(sys.argv[1]):
    name, interp, player, s = line.split()
    if (name, interp) not in t:
        order.append((name, interp))
    t.setdefault((name, interp), {}).setdefault(player, []).append(float(s))
med = lambda k, p: statistics.median(t[k][p]) if p in t[k] else None
fmt = lambda v: "-" if v is None else "%.3f" % v
print("%-14s %-6s | %6s %6s %7s %6s | %-7s %7s | %6s %7s %6s | %-7s %7s" % (
    "", "", "memory", "", "", "", "lib vs", "", "WAV", "", "", "wav vs", ""))
print("%-14s %-6s | %6s %6s %7s %6s | %7s %7s | %6s %7s %6s | %7s %7s" % (
    "module", "interp", "lib", "plain", "openmpt", "xmp", "openmpt", "xmp", "gmplay", "openmpt",
    "xmp", "openmpt", "xmp"))
for k in order:
    w, l, p, o, x, ow, xw = (med(k, q) for q in ("wav", "lib", "plain", "libopenmpt", "libxmp",
                                                 "libopenmpt.wav", "libxmp.wav"))
    ratio = lambda r, us: "-" if r is None or not us else "%.2fx" % (r / us)
    print("%-14s %-6s | %6s %6s %7s %6s | %7s %7s | %6s %7s %6s | %7s %7s" % (
        k[0], k[1], fmt(l), fmt(p), fmt(o), fmt(x), ratio(o, l), ratio(x, l),
        fmt(w), fmt(ow), fmt(xw), ratio(ow, w), ratio(xw, w)))
PY

# ---- 2. the whole show's capture -----------------------------------------------------------
: >"$work/capture"
for ((run = 1; run <= runs; run++)); do
  progress "whole show capture, run $run of $runs"
  /usr/bin/time -f "%U %S %M" -a -o "$work/capture" \
    "$build/bin/capture" --quiet --force --out "$work/show.wav" >/dev/null
done
echo
echo "whole show on the virtual clock (capture --out show.wav), medians of $runs runs"
python3 - "$work/capture" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip() and l.split()[0][0].isdigit()]
cpu = statistics.median(float(u) + float(s) for u, s, _ in rows)
rss = max(int(m) for _, _, m in rows)
print("capture      cpu_s=%.2f (user+sys)  peak_rss_mb=%.1f" % (cpu, rss / 1024))
PY

# ---- 3. other captures -----------------------------------------------------------------------
# The figures of the capture to video, measured by bench/capture.sh (written separately): it
# is called with the same build tree and run count and prints its own table.
capture_figures() {
  local script=$here/bench/capture.sh
  if [ "$capture_runs" -gt 0 ] && [ -f "$script" ]; then
    echo
    progress "capture figures from bench/capture.sh"
    bash "$script" --build "$build" --runs "$capture_runs"
  fi
}
capture_figures
