#!/usr/bin/env bash
# The release test: makes the release (scripts/release.sh) and tries it where a user would be.
#
#   scripts/releasetest.sh [--files DIR]     (--files: a release already made into DIR)
#
#   lintian    the .deb: nothing worse than warnings (the warnings are printed)
#   deb        a fresh Debian 12 root (../shared/tools/fresh-debian.sh, the release in
#              /root/files): apt-get install ./tavik_VERSION_amd64.deb, tavik-capture
#              --retraces 700 --log from another folder against tests/golden/show.log, tavik
#              under xvfb-run with DEMO_STATS for five seconds, apt-get remove tavik and
#              nothing left (tests/release/in_root.sh)
#   tarball    a fresh Debian 12 root with only SDL2, libpng and zlib: the tarball unpacked,
#              the same two runs
#   onefile    tavik-VERSION.html opened from disk in headless Chromium: #log=all against the
#              golden log, and the show with music (web/test/onefile_test.mjs)
#
# The two roots run side by side. The roots hold a clone of this repository's HEAD: commit first.
# FRESH_DEBIAN names fresh-debian.sh when it is not in ../shared/tools beside the repository.
# Exit status: the number of parts that failed.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
files=
if [ "${1:-}" = --files ]; then files=$(cd "$2" && pwd); fi
fresh=${FRESH_DEBIAN:-$here/../shared/tools/fresh-debian.sh}
[ -x "$fresh" ] || { echo "releasetest: $fresh is missing (FRESH_DEBIAN names it)" >&2; exit 100; }
version=$(sed -n 's/^project(tavik VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
work=$(mktemp -d /tmp/tavik-releasetest-XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
t0=$SECONDS
took() { echo "releasetest: $1 took $(($SECONDS - $2)) s" >&2; }

if [ -z "$files" ]; then
  files=$here/build-release/out
  rm -rf "$files"
  t=$SECONDS
  "$here/scripts/release.sh" "$files" || { echo "FAIL release.sh"; exit 100; }
  took "release.sh" "$t"
fi
(cd "$files" && sha256sum --quiet -c SHA256SUMS) && echo "ok SHA256SUMS" || { echo "FAIL SHA256SUMS"; failed=$((failed + 1)); }

# The two fresh roots, in the background while lintian and the browser run here.
run_root() {  # MODE
  local t=$SECONDS rc
  FRESH_FILES=$files "$fresh" run --timeout 1200 --log "$work/$1.log" "$here" \
    "bash tests/release/in_root.sh $1 /root/files" >/dev/null 2>&1
  rc=$?
  echo "$rc $((SECONDS - t))" >"$work/$1.rc"
}
run_root deb &
deb_pid=$!
run_root tarball &
tarball_pid=$!

t=$SECONDS
lintian_out=$(lintian --allow-root --tag-display-limit 0 "$files"/tavik_*_amd64.deb 2>&1)
if echo "$lintian_out" | grep -q '^E:'; then
  echo "FAIL lintian:"; echo "$lintian_out" | sed 's/^/  /'
  failed=$((failed + 1))
else
  echo "ok lintian: no errors; $(echo "$lintian_out" | grep -c '^W:') warnings"
  echo "$lintian_out" | grep '^W:' | sed 's/^/  /'
fi
took lintian "$t"

t=$SECONDS
(cd "$here/web/test" && { [ -d node_modules/puppeteer-core ] || npm ci --no-audit --no-fund >/dev/null; } &&
  node onefile_test.mjs "$files/tavik-$version.html" "$here/tests/golden/show.log" "$version") || failed=$((failed + 1))
took "the one-file page" "$t"

for mode in deb tarball; do
  pid_var=${mode}_pid
  wait "${!pid_var}"
  read -r rc secs <"$work/$mode.rc"
  grep -E '^(ok|FAIL|==) ' "$work/$mode.log" | sed "s/^/$mode: /"
  if [ "$rc" = 0 ]; then
    echo "ok $mode: in a fresh Debian 12 root ($secs s)"
  else
    echo "FAIL $mode: exit $rc in a fresh Debian 12 root ($secs s); the log's end:"
    tail -20 "$work/$mode.log" | sed 's/^/  /'
    failed=$((failed + 1))
  fi
done
took "the release test" "$t0"
exit "$failed"
