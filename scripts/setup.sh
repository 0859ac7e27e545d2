#!/usr/bin/env bash
# Installs what is missing, with apt-get. Safe to run again.
#
#   scripts/setup.sh          everything: building, every test, the browser build and its test,
#                             the benchmarks and the release (scripts/test.sh, scripts/release.sh)
#   scripts/setup.sh --show   only what building and running the show needs (scripts/play.sh):
#                             the compiler, cmake, SDL2, zlib and libpng
#   scripts/setup.sh --release  the show's set, the WebAssembly toolchain and dpkg-dev
#                             (scripts/release.sh)
set -euo pipefail
show_only=0
case ${1:-} in
  --show|--release) show_only=1 ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--show | --release]" >&2; exit 2 ;;
esac
# The show: a compiler, the build tools and the three libraries it links.
packages=(g++ cmake ninja-build zlib1g-dev libpng-dev libsdl2-dev)
# The release: the site's program, and the package's dependencies (dpkg-shlibdeps).
[ "${1:-}" = --release ] && packages+=(emscripten dpkg-dev)
if ((!show_only)); then
  packages+=(
    clang pkg-config make git
    libgtest-dev libgmock-dev libbenchmark-dev
    ffmpeg libopenmpt-dev libxmp-dev
    xvfb xauth xdotool imagemagick libclang-rt-14-dev
    # the real-time benchmark keeps the other core busy with it (bench/realtime.sh)
    stress-ng time
    # the browser build and its test: the WebAssembly toolchain, headless Chromium, node for the driver
    emscripten chromium nodejs
    # real tracker modules for the player's comparison tests (MOD, S3M, XM)
    tecnoballz-data gweled pekka-kana-2-data
    # the release (scripts/release.sh): the package's dependencies, its check; the release test's
    # fresh Debian roots (scripts/releasetest.sh)
    dpkg-dev lintian debootstrap
  )
fi
missing=()
# npm comes with some node packages; Debian's own node needs the npm package beside it.
((show_only)) || command -v npm >/dev/null || missing+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
((show_only)) && exit 0

# The browser test's driver (puppeteer-core, pinned by its lock file; it downloads no browser).
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$here/web/test/node_modules/puppeteer-core" ]; then
  echo "setup: installing the browser test's driver (npm ci)" >&2
  (cd "$here/web/test" && npm ci --no-audit --no-fund >/dev/null)
fi
