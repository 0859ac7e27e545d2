#!/usr/bin/env bash
# Figures of the browser build, each measured against the native build in the same run:
#   - the site's size, without and with the archives
#   - the whole show in the log mode: headless Chromium's time in the program, node's CPU time
#     for the same WebAssembly (log_node.js), and the native capture's, as ratios
#   - opening the page on a local server to the start card
#   - seeks from the page's snapshots: each phase's first picture after the click
#   - with --realtime [--seconds N] [--only NAME,...]: the real-time show in headless Chromium
#     for N seconds (60) at full speed, with the whole browser held to 50%, 33% and 25% of one
#     core by a CPU cgroup, and with Chromium's CPU throttling at 4x and 6x on the page and its
#     workers (realtime_bench.mjs): silent gaps, seconds of silence, pictures and retraces per
#     second of heard audio, the page thread's busy share; under the cgroup also the periods in
#     which it ran out of its quota and the browser's busiest threads
#
#   bench/web/web_bench.sh [--realtime [--seconds N] [--only NAME,...]]   (as root for the cgroup)
#
# The CPU cgroup: cgroup v2 (/sys/fs/cgroup/cgroup.controllers) gets a group with cpu.max
# "QUOTA 100000"; cgroup v1 (/sys/fs/cgroup/cpu) a group with cpu.cfs_quota_us QUOTA and
# cpu.cfs_period_us 100000. Chromium is started by a small wrapper that first moves itself into
# the group, so the browser and every process it starts stay in it. Without a writable cgroup
# those conditions are skipped and say so.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
site=$here/build-web/bench-site
"$here/scripts/web.sh" "$site" >/dev/null
cmake --build "$here/build-web" --target log_node >/dev/null
cmake --build "$here/build" --target capture >/dev/null
[ -d "$here/web/test/node_modules/puppeteer-core" ] || (cd "$here/web/test" && npm ci --no-audit --no-fund >/dev/null)
work=$(mktemp -d)
groups=()
cleanup() {
  for g in "${groups[@]}"; do rmdir "$g" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp "$site"/tavik*.dat "$work/"

code=$(du -cb "$site/index.html" "$site"/*.js "$site/tavik.wasm" | tail -1 | cut -f1)
all=$(du -cb "$site"/* | tail -1 | cut -f1)
echo "site: $code bytes of page, scripts and wasm ($(du -b "$site/tavik.wasm" | cut -f1) wasm), $all with the archives"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
cpu() { /usr/bin/time -f '%U %e' "$@" 2>&1 >/dev/null | tail -1; }
read -r native_cpu native_wall < <(cd "$work" && cpu "$here/build/bin/capture" --quiet --log n.log)
read -r node_cpu node_wall < <(cd "$work" && cpu node "$here/build-web/bin/log_node.js" --log all)
browser=$(cd "$here/web/test" && node browser_test.mjs "$site" "$here/tests/golden/show.log" --only log-whole-show | sed -n 's/.*(\([0-9.]*\) s in the program).*/\1/p')
echo "log mode, whole show: native capture ${native_cpu} s CPU (${native_wall} s wall);" \
     "node wasm ${node_cpu} s CPU (${node_wall} s wall, $(ratio "$node_cpu" "$native_cpu")x);" \
     "Chromium ${browser} s wall ($(ratio "$browser" "$native_wall")x native wall)"
cd "$here/web/test"
node browser_test.mjs "$site" "$here/tests/golden/show.log" --only start-card | grep figure || true
node browser_test.mjs "$site" "$here/tests/golden/show.log" --only seek-snapshots | grep figure || true

[ "${1:-}" = --realtime ] || exit 0
shift
wrappers=()
for share in 50 33 25; do
  quota=$((share * 1000))
  g=
  if [ -f /sys/fs/cgroup/cgroup.controllers ] && grep -qw cpu /sys/fs/cgroup/cgroup.controllers; then
    g=/sys/fs/cgroup/tavik-bench-$share
    mkdir -p "$g" 2>/dev/null && echo "$quota 100000" >"$g/cpu.max" 2>/dev/null || g=
  elif [ -d /sys/fs/cgroup/cpu ]; then
    g=/sys/fs/cgroup/cpu/tavik-bench-$share
    mkdir -p "$g" 2>/dev/null && echo 100000 >"$g/cpu.cfs_period_us" 2>/dev/null &&
      echo "$quota" >"$g/cpu.cfs_quota_us" 2>/dev/null || g=
  fi
  [ -n "$g" ] || continue
  groups+=("$g")
  w=$work/chromium-cpu$share
  printf '#!/bin/sh\necho $$ >%s/cgroup.procs\nexec /usr/bin/chromium "$@"\n' "$g" >"$w"
  chmod +x "$w"
  wrappers+=(--chromium-cpu$share "$w")
done
node "$here/bench/web/realtime_bench.mjs" "$site" "${wrappers[@]}" "$@"
