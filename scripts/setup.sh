#!/usr/bin/env bash
# Installs what building and testing need, with apt-get, when it is missing. Safe to run again.
set -euo pipefail
packages=(
  g++ clang cmake ninja-build pkg-config make git
  zlib1g-dev libpng-dev libsdl2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg libopenmpt-dev libxmp-dev
  xvfb xauth xdotool imagemagick libclang-rt-14-dev
  # the real-time benchmark keeps the other core busy with it (bench/realtime.sh)
  stress-ng time
  # the browser build and its test: the WebAssembly toolchain, headless Chromium, node for the driver
  emscripten chromium nodejs
  # real tracker modules for the player's comparison tests (MOD, S3M, XM)
  tecnoballz-data gweled pekka-kana-2-data
)
missing=()
# npm comes with some node packages; Debian's own node needs the npm package beside it.
command -v npm >/dev/null || missing+=(npm)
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

# The browser test's driver (puppeteer-core, pinned by its lock file; it downloads no browser).
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -d "$here/web/test/node_modules/puppeteer-core" ]; then
  echo "setup: installing the browser test's driver (npm ci)" >&2
  (cd "$here/web/test" && npm ci --no-audit --no-fund >/dev/null)
fi
