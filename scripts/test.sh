#!/usr/bin/env bash
# Builds and runs every test: once optimised, the web page in headless Chromium, once under
# AddressSanitizer and UndefinedBehaviorSanitizer. Then every fuzz harness for a minute (clang, ASan + UBSan), the five
# programs over damaged data, the ThreadSanitizer run of the sound kit's real-time clock, and the
# release test (scripts/releasetest.sh: the release made, the package and the tarball tried in
# fresh Debian 12 roots, the one-file page opened from disk).
# FUZZ_SECONDS changes the minute (0 leaves the harnesses out).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

echo "== optimised build"
# (the tests and benchmarks on, with debug information: scripts/play.sh may have made this tree
# without them)
"$here/scripts/build.sh" "$here/build" -DTAVIK_TESTS=ON -DTAVIK_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$here/build" --output-on-failure -j "$jobs"

echo "== the web page in headless Chromium"
"$here/scripts/webtest.sh"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
"$here/scripts/build.sh" "$here/build-asan" -DTAVIK_SANITIZE=ON -DTAVIK_BENCH=OFF
ctest --test-dir "$here/build-asan" --output-on-failure -j "$jobs"

seconds=${FUZZ_SECONDS:-60}
if ((seconds > 0)); then
  echo "== fuzz harnesses, $seconds s each"
  "$here/scripts/fuzz.sh" --seconds "$seconds" --jobs "$jobs"
fi

echo "== damaged data given to the programs"
"$here/scripts/badinput.sh"

echo "== ThreadSanitizer: the real-time clock"
"$here/scripts/tsan.sh" --jobs "$jobs"

echo "== the release, where a user would be"
"$here/scripts/releasetest.sh"
