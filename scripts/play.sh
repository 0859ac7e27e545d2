#!/usr/bin/env bash
# Builds the show and plays it: installs only what the show needs (scripts/setup.sh --show), builds
# only `demo`, `advert` and the two archives into build/bin, and runs `demo` with the arguments
# given (any argument opens the sound set-up dialog). scripts/test.sh builds everything else in
# the same tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
"$here/scripts/setup.sh" --show
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  # A new tree: the tests and the benchmarks off (their libraries are not installed for the show),
  # optimised as the tests' build (-O2) but without debug information, a fifth less compiling.
  cmake -S "$here" -B "$build" "${gen[@]}" -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" >/dev/null
fi
cmake --build "$build" --target demo advert archives -j "$(nproc)"
exec "$build/bin/demo" "$@"
