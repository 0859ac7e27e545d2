#!/usr/bin/env bash
# The release tarball in another Debian release: a minimal root of SUITE made with debootstrap
# from this machine's Debian mirror (kept in /tmp/tavik-roots/SUITE.tar for the next run), a
# copy of it unpacked, and tests/release/in_root.sh's tarball part run inside it (only SDL2,
# libpng and zlib installed, capture against the golden log, the show under Xvfb).
#
#   tests/release/other_debian.sh SUITE FILES     e.g. trixie build-release/out
#
# Needs root. The root's copy is deleted at the end; its mounts live in a namespace of their own.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
suite=$1
files=$(cd "$2" && pwd)
mirror=http://deb.debian.org/debian
cache=/tmp/tavik-roots
mkdir -p "$cache"
if [ ! -s "$cache/$suite.tar" ]; then
  echo "other_debian: debootstrap $suite (once)" >&2
  b=$(mktemp -d "$cache/make.XXXXXX")
  unshare --mount -- debootstrap --variant=minbase "$suite" "$b" "$mirror" >"$cache/$suite.log" 2>&1 ||
    { tail -5 "$cache/$suite.log" >&2; rm -rf "$b"; exit 1; }
  tar --numeric-owner -C "$b" -cf "$cache/$suite.tar" . && rm -rf "$b"
fi
root=$(mktemp -d "$cache/run.XXXXXX")
trap 'rm -rf --one-file-system "$root"' EXIT
tar --numeric-owner -C "$root" -xf "$cache/$suite.tar"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/root/project/tests" "$root/root/files"
cp -r "$here/tests/release" "$here/tests/golden" "$root/root/project/tests/"
cp "$files"/tavik-*-linux-x86_64.tar.gz "$root/root/files/"
echo "other_debian: $suite $(cat "$root/etc/debian_version")" >&2
unshare --mount --pid --fork -- bash -c '
  r=$1
  mount -t proc proc "$r/proc" && mount --bind /dev "$r/dev" && mount --bind /dev/pts "$r/dev/pts" &&
    mount -t tmpfs shm "$r/dev/shm" || exit 125
  chroot "$r" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    bash /root/project/tests/release/in_root.sh tarball /root/files' _ "$root"
