#!/usr/bin/env bash
# Builds the show's web site: the page, its script, the WebAssembly program and the two archives.
#
#   scripts/web.sh OUTDIR     builds the site into OUTDIR (copy it to any static web host)
#   scripts/web.sh --serve    builds into build-web/site and serves it on http://127.0.0.1:8080
#
# The archives come from the native build (build/, configured and built as far as the archives
# need); the program from the WebAssembly build in build-web/ (Debian's emscripten).
# WEB_NATIVE_BUILD and WEB_BUILD in the environment name other trees (scripts/release.sh's).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
serve=0
if [ "${1:-}" = --serve ]; then
  serve=1
  out=$here/build-web/site
elif [ $# -eq 1 ] && [ "${1:0:1}" != - ]; then
  out=$1
else
  echo "usage: scripts/web.sh OUTDIR | --serve" >&2
  exit 2
fi
# Debian's emscripten runs its tools on node and finds their modules here.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)

native=${WEB_NATIVE_BUILD:-$here/build}
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$native" "${gen[@]}" >/dev/null
fi
cmake --build "$native" --target archives -j "$(nproc)" >/dev/null

web=${WEB_BUILD:-$here/build-web}
if [ ! -f "$web/CMakeCache.txt" ]; then
  emcmake cmake -S "$here" -B "$web" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$web" --target tavik -j "$(nproc)" >/dev/null

mkdir -p "$out"
cp "$web/bin/index.html" "$here/web/page.js" "$here/web/audio.js" "$here/web/worker.js" "$web/bin/tavik.js" "$web/bin/tavik.wasm" \
   "$native/bin/tavik1.dat" "$native/bin/tavik2.dat" "$out/"
echo "web: site in $out ($(du -cb "$out"/* | tail -1 | cut -f1) bytes)"

if ((serve)); then
  echo "web: serving on http://127.0.0.1:8080/ (Ctrl+C ends)"
  exec python3 -m http.server 8080 --bind 127.0.0.1 --directory "$out"
fi
