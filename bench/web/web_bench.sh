#!/usr/bin/env bash
# Figures of the browser build, each measured against the native build in the same run:
#   - the site's size, without and with the archives
#   - the whole show in the log mode: headless Chromium's time in the program, node's CPU time
#     for the same WebAssembly (log_node.js), and the native capture's, as ratios
#   - opening the page on a local server to the start card
#   - with --realtime: the real-time show in headless Chromium for 60 s (retraces shown per
#     second of audio, frame and audio underruns)
#
#   bench/web/web_bench.sh [--realtime]        (after scripts/web.sh; builds log_node.js)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
site=$here/build-web/bench-site
"$here/scripts/web.sh" "$site" >/dev/null
cmake --build "$here/build-web" --target log_node >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$site"/tavik*.dat "$work/"

code=$(du -cb "$site/index.html" "$site/page.js" "$site"/*.js "$site/tavik.wasm" | tail -1 | cut -f1)
all=$(du -cb "$site"/* | tail -1 | cut -f1)
echo "site: $code bytes of page, script and wasm ($(du -b "$site/tavik.wasm" | cut -f1) wasm), $all with the archives"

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
if [ "${1:-}" = --realtime ]; then
  node browser_test.mjs "$site" "$here/tests/golden/show.log" --only realtime-60s | grep figure || true
fi
