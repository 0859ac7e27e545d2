#!/usr/bin/env bash
# The release as a user gets it, inside a fresh Debian 12 root (run there by scripts/releasetest.sh
# through fresh-debian.sh, with the release's files in FILES; tests/release/other_debian.sh runs
# the tarball's part in other Debian releases):
#
#   tests/release/in_root.sh deb FILES       apt-get install ./tavik_*.deb, the checks below, then
#                                            apt-get remove tavik and nothing of it left
#   tests/release/in_root.sh tarball FILES   only the runtime libraries (SDL2, libpng, zlib), the
#                                            tarball unpacked in a folder of its own, the checks
#
# The checks, from a folder that holds no archive: `tavik-capture --retraces 700 --log` against
# the golden log's first lines; `tavik` under xvfb-run with DEMO_STATS for five seconds, ended
# with a key. Each step prints "ok ..." or "FAIL ..."; the exit status is the count of failures.
set -uo pipefail
mode=$1
files=$2
golden=$(cd "$(dirname "$0")/../golden" && pwd)/show.log
failures=0
ok() { echo "ok $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
t0=$SECONDS
step() { echo "== $* (+$((SECONDS - t0)) s)"; }
export DEBIAN_FRONTEND=noninteractive
apt() { apt-get -y -qq -o=Dpkg::Use-Pty=0 --no-install-recommends "$@" >/tmp/apt.log 2>&1 || { tail -20 /tmp/apt.log; return 1; }; }

step "apt-get update"
apt update || exit 100

# capture's log of the first 700 retraces, from a folder with no archive, equals the golden one's
check_capture() {  # PROGRAM
  local dir
  dir=$(mktemp -d /tmp/elsewhere.XXXXXX)
  if ! (cd "$dir" && "$1" --quiet --retraces 700 --log capture.log) >"$dir/out" 2>&1; then
    fail "capture: $(head -3 "$dir/out")"
    return
  fi
  awk '$1 <= 700' "$golden" >"$dir/golden.log"
  if cmp -s "$dir/capture.log" "$dir/golden.log"; then
    ok "capture --retraces 700 --log: $(wc -l <"$dir/capture.log") lines equal to the golden log"
  else
    fail "capture --retraces 700 --log differs from the golden log: $(diff "$dir/golden.log" "$dir/capture.log" | head -3 | tr '\n' ' ')"
  fi
}

# the show for five seconds under Xvfb, a key ends it: exit 0, its counters written
check_show() {  # PROGRAM
  local dir
  dir=$(mktemp -d /tmp/show.XXXXXX)
  cat >"$dir/run.sh" <<RUN
#!/bin/bash
cd "$dir"
DEMO_STATS="$dir/stats" "$1" </dev/null >"$dir/out" 2>&1 &
pid=\$!
sleep 5
xdotool key --window "\$(timeout 10 xdotool search --sync --name tavik | head -1)" space 2>/dev/null || kill \$pid
wait \$pid
echo \$? >"$dir/rc"
RUN
  chmod +x "$dir/run.sh"
  timeout 60 xvfb-run -a -s '-screen 0 1280x1024x24' "$dir/run.sh" >/dev/null 2>&1
  local rc stats frames
  rc=$(cat "$dir/rc" 2>/dev/null || echo none)
  stats=$(cat "$dir/stats" 2>/dev/null || echo none)
  frames=$(sed -n 's/^frames=\([0-9]*\).*/\1/p' "$dir/stats" 2>/dev/null)
  if [ "$rc" = 0 ] && [ "${frames:-0}" -ge 200 ] && grep -q '^Initializing\.\.\.$' "$dir/out"; then
    ok "show for 5 s under Xvfb, ended by a key: $stats"
  else
    fail "show: exit $rc, stats $stats, output: $(head -20 "$dir/out" | tr '\n' '|')"
  fi
}

case $mode in
  deb)
    deb=$(ls "$files"/tavik_*_amd64.deb)
    step "apt-get install ./${deb##*/}"
    apt install "$deb" || { fail "apt-get install ${deb##*/}"; exit 100; }
    ok "apt-get install ./${deb##*/}"
    dpkg -L tavik >/tmp/tavik.files
    for p in tavik tavik-capture tavik-advert tavik-datatool tavik-gmconv tavik-gmplay; do
      command -v "$p" >/dev/null || fail "$p is not on PATH"
    done
    [ -f /usr/share/tavik/tavik1.dat ] && [ -f /usr/share/tavik/tavik2.dat ] || fail "no archives in /usr/share/tavik"
    [ -f /usr/share/applications/tavik.desktop ] || fail "no desktop entry"
    tavik-capture --version
    step "capture"
    check_capture tavik-capture
    step "the show"
    apt install xvfb xauth xdotool || fail "apt-get install xvfb xauth xdotool"
    check_show tavik
    step "apt-get remove tavik"
    apt remove tavik || fail "apt-get remove tavik"
    left=$(find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /root -o -path /tmp \) -prune \
             -o -name '*tavik*' -print)
    files_left=$(while read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done </tmp/tavik.files)
    state=$(dpkg-query -W -f='${db:Status-Abbrev}' tavik 2>/dev/null || true)
    if [ -z "$left" ] && [ -z "$files_left" ] && { [ -z "$state" ] || [ "${state:0:2}" = un ]; }; then
      ok "apt-get remove tavik: nothing left ($(wc -l </tmp/tavik.files) paths checked, no file named *tavik*)"
    else
      fail "after apt-get remove: package state '$state', left: $left $files_left"
    fi
    ;;
  tarball)
    tarball=$(ls "$files"/tavik-*-linux-x86_64.tar.gz)
    step "the runtime libraries"
    # (libpng16-16t64 from Debian 13 on, after the 64-bit time transition)
    png=libpng16-16
    apt-cache show libpng16-16t64 >/dev/null 2>&1 && png=libpng16-16t64
    apt install libsdl2-2.0-0 "$png" zlib1g || { fail "apt-get install the runtime libraries"; exit 100; }
    mkdir -p /opt/unpacked && tar -C /opt/unpacked -xzf "$tarball"
    folder=$(ls -d /opt/unpacked/tavik-*)
    ok "unpacked ${tarball##*/} into $folder: $(ls "$folder" | tr '\n' ' ')"
    missing=$(for p in "$folder"/tavik*; do [ -x "$p" ] && ldd "$p" | grep 'not found'; done | sort -u)
    [ -z "$missing" ] && ok "every program finds its libraries" || fail "missing libraries: $missing"
    "$folder/tavik-capture" --version
    step "capture"
    check_capture "$folder/tavik-capture"
    step "the show"
    apt install xvfb xauth xdotool || fail "apt-get install xvfb xauth xdotool"
    check_show "$folder/tavik"
    ;;
  *) echo "usage: in_root.sh deb|tarball FILES" >&2; exit 100 ;;
esac
step "done: $failures failed"
exit "$failures"
