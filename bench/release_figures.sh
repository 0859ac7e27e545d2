#!/usr/bin/env bash
# The figures of the README's first section: how long `scripts/play.sh` takes to the show's first
# line on a fresh Debian 12 root (../shared/tools/fresh-debian.sh: apt-get included), and again on
# the same root with the packages installed (a new build tree); and the release's file sizes.
#
#   bench/release_figures.sh [--files DIR] [--readme]
#     --files DIR   the release to measure (default build-release/out, made by scripts/release.sh)
#     --readme      write the table into README.md between the "release figures" markers
#
# The show runs with SDL's dummy video driver (a root has no display) and no sound card, as a new
# user's machine without one; it is ended a few seconds after its first line. The root holds a
# clone of this repository's HEAD.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
files=$here/build-release/out
readme=0
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$(cd "$2" && pwd); shift 2 ;;
    --readme) readme=1; shift ;;
    *) echo "usage: bench/release_figures.sh [--files DIR] [--readme]" >&2; exit 2 ;;
  esac
done
fresh=${FRESH_DEBIAN:-$here/../shared/tools/fresh-debian.sh}
work=$(mktemp -d /tmp/tavik-figures-XXXXXX)
trap 'rm -rf "$work"' EXIT

# In the root: play.sh with every output line stamped (seconds since its start), ended 3 s after
# "Initializing..."; twice, the second time with the packages there and a new build tree.
cat >"$work/timed.sh" <<'TIMED'
stamp() {  # each line with the tenths of seconds since $1 (date +%s%N)
  local line now
  while IFS= read -r line; do
    now=$(date +%s%N)
    now=$(((now - $1) / 100000000))
    printf '%d.%d %s\n' $((now / 10)) $((now % 10)) "$line"
  done
}
timed_play() {
  local log=$1 start pid
  start=$(date +%s%N)
  : >"$log"
  # The processor time of the whole run (apt-get, the build, the show's 3 s) comes last, as "== cpu".
  bash -c 'TIMEFORMAT="== cpu %U %S"; time { SDL_VIDEODRIVER=dummy scripts/play.sh & echo $! >/root/play.pid; wait; }' \
    </dev/null > >(stamp "$start" >>"$log") 2>&1 &
  pid=$!
  until grep -q ' Initializing\.\.\.$' "$log"; do
    kill -0 $pid 2>/dev/null || { cat "$log"; return 1; }
    sleep 0.2
  done
  sleep 3
  kill "$(cat /root/play.pid)" 2>/dev/null || true  # play.sh, which is the show since it exec'd it
  wait $pid || true
  sleep 0.5
}
TIMED
# Nothing is installed before play.sh: it meets the root as a new user's machine.
cmd=". /root/files/timed.sh
timed_play /root/first.log
rm -rf build
timed_play /root/again.log
for f in first again; do echo \"== \$f\"; cat /root/\$f.log; done"
mkdir -p "$work/files"
cp "$work/timed.sh" "$work/files/"
echo "figures: play.sh on a fresh Debian 12 root, twice (a few minutes)" >&2
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
FRESH_FILES=$work/files "$fresh" run --timeout 1800 --log "$work/root.log" "$here" "$cmd" >/dev/null 2>&1 ||
  { tail -30 "$work/root.log" >&2; exit 1; }
awk '/^== first$/ { f = "first" } /^== again$/ { f = "again" } f && !/^== / { print > ("'"$work"'/" f ".log") }' "$work/root.log"

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cpu() { awk '$2 == "==" && $3 == "cpu" { printf "%.0f", $4 + $5 }' "$1"; }
first_line() { awk '$2 == "Initializing..." { print $1; exit }' "$1"; }
build_start() { awk '$2 ~ /^\[1\// { print $1; exit }' "$1"; }
complaints() { awk '$2 == "Initializing..." { on = 1; next } on && $2 == "Using" { exit } on { n++ } END { print n + 0 }' "$1"; }
packages=$(sed -n 's/.*setup: installing \(.*\)/\1/p' "$work/first.log" | wc -w)
t_first=$(first_line "$work/first.log")
t_apt=$(build_start "$work/first.log")
t_again=$(first_line "$work/again.log")
n_complaints=$(complaints "$work/first.log")
targets=$(awk '$2 ~ /^\[1\// { split($2, a, "/"); sub(/]/, "", a[2]); print a[2]; exit }' "$work/first.log")

size() { stat -c %s "$1" | awk '{ printf "%.2f MB", $1 / 1e6 }'; }
deb=$(ls "$files"/tavik_*_amd64.deb)
table=$(cat <<TABLE
| what | figure |
|---|---|
| \`scripts/play.sh\` on a fresh Debian 12 root (2 cores), to the show's first line | $t_first s: apt-get ${t_apt} s ($packages packages named, with their dependencies), then $targets build steps; $(cpu "$work/first.log") s of processor time |
| the same on a machine that has the packages (a new build tree) | $t_again s; $(cpu "$work/again.log") s of processor time |
| the machine's load average (1, 5, 15 min) before / after these two runs | $load_before / $load_after |
| lines before the show's "Using No Sound" on a machine without a sound card | $n_complaints |
| \`${deb##*/}\` | $(size "$deb") ($(dpkg-deb -f "$deb" Installed-Size) KB installed) |
| \`$(cd "$files" && ls tavik-*-linux-x86_64.tar.gz)\` | $(size "$files"/tavik-*-linux-x86_64.tar.gz) |
| \`$(cd "$files" && ls tavik-*-web.zip)\` | $(size "$files"/tavik-*-web.zip) |
| \`$(cd "$files" && ls tavik-*.html)\` | $(size "$files"/tavik-*.html) |
TABLE
)
echo "$table"
if ((readme)); then
  python3 - "$here/README.md" "$table" <<'PY'
import sys
path, table = sys.argv[1], sys.argv[2]
text = open(path).read()
begin, end = '<!-- release figures: bench/release_figures.sh --readme -->', '<!-- end of release figures -->'
a, b = text.index(begin) + len(begin), text.index(end)
open(path, 'w').write(text[:a] + '\n' + table + '\n' + text[b:])
PY
  echo "figures: written into README.md" >&2
fi
