#!/usr/bin/env bash
# Makes the release from this checkout, in one run, into OUTDIR:
#
#   tavik_VERSION_amd64.deb            the Debian package (dpkg-deb, dependencies by dpkg-shlibdeps)
#   tavik-VERSION-linux-x86_64.tar.gz  the same programs and archives in one folder that runs
#                                      where it is unpacked (SDL2, libpng and zlib installed)
#   tavik-VERSION-web.zip              the web site, for any static host
#   tavik-VERSION.html                 the whole show in one page that plays from disk
#   SHA256SUMS                         over the four
#
# VERSION is the CMake project version (project(tavik VERSION ...) in CMakeLists.txt), the one
# every --version and the page show. The trees are build-release/native (the programs, built as
# Debian builds them: dpkg-buildflags, CMAKE_BUILD_TYPE=None, /usr prefix) and build-release/web.
#
#   scripts/release.sh OUTDIR
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ] || [ "${1:0:1}" = - ]; then
  echo "usage: scripts/release.sh OUTDIR" >&2
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
"$here/scripts/setup.sh" --release

version=$(sed -n 's/^project(tavik VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt's project()" >&2; exit 1; }
arch=$(dpkg --print-architecture)
# Every time stamp (changelog, files in the archives) is the last commit's: the same checkout
# gives the same files.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)}
tree=$here/build-release
native=$tree/native
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
say() { echo "release: $*" >&2; }

# -- the programs, as a Debian package build makes them ------------------------------------------
say "building the programs ($version)"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$here" -B "$native" "${gen[@]}" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
  -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$native" -j "$(nproc)" >/dev/null
stage=$tree/stage
rm -rf "$stage"
DESTDIR=$stage cmake --install "$native" >/dev/null
# As dh_strip does: no symbols, no .comment or .note sections.
for f in "$stage"/usr/bin/*; do
  strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f"
done
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/*

# -- the Debian package ---------------------------------------------------------------------------
say "the Debian package"
deb=$out/tavik_${version}_${arch}.deb
pkg=$tree/deb
rm -rf "$pkg"
cp -a "$stage" "$pkg"
mkdir -p "$pkg/DEBIAN" "$tree/shlibdeps/debian"
# dpkg-shlibdeps reads the package's name from a debian/control; the substitution file is ours.
printf 'Source: tavik\n\nPackage: tavik\nArchitecture: any\n' >"$tree/shlibdeps/debian/control"
depends=$(cd "$tree/shlibdeps" && dpkg-shlibdeps -O "$pkg"/usr/bin/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "release: dpkg-shlibdeps gave no dependencies" >&2; exit 1; }
maintainer=$(sed -n 's/^TAVIK_MAINTAINER:STRING=//p' "$native/CMakeCache.txt")
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: tavik
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --apparent-size "$stage" | cut -f1)
Depends: $depends
Recommends: ffmpeg
Section: video
Priority: optional
Description: 1990s PC real-time demo, rebuilt
 A present-day rebuild of a 1990s PC demo and its intro. tavik plays the show:
 eight full-screen 320x200 256-colour scenes set against a tracker module, the
 music flashing and fading the light of the whole picture, in a window with the
 music on the system's audio output. tavik-advert is the small intro, a striped
 torus flying behind eight lines of text.
 .
 tavik-capture writes the show frame-exact as video (with ffmpeg), PNG frames,
 WAV or a frame log; tavik-datatool, tavik-gmconv and tavik-gmplay remix its
 pictures and music.
CONTROL
(cd "$pkg" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's|^|usr/|' | xargs md5sum >DEBIAN/md5sums)
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null

# -- the folder that runs where it is unpacked ----------------------------------------------------
say "the tarball"
name=tavik-$version-linux-x86_64
folder=$tree/$name
rm -rf "$folder"
mkdir -p "$folder"
cp -a "$stage"/usr/bin/* "$stage"/usr/share/tavik/*.dat "$folder/"
cp "$here/packaging/copyright" "$folder/COPYRIGHT"
cat >"$folder/README" <<README
tavik $version: a present-day rebuild of a 1990s PC real-time demo and its intro.

  ./tavik            the show (any key ends it; any argument opens the sound set-up)
  ./tavik-advert     the intro
  ./tavik-capture    the show, frame-exact, to video (needs ffmpeg), PNG frames, WAV or a log
  ./tavik-datatool, ./tavik-gmconv, ./tavik-gmplay   the content and music tools (--help)

The programs find tavik1.dat and tavik2.dat in the working directory first, then beside
themselves, so they run from any folder. They need SDL2, libpng and zlib (on Debian and Ubuntu:
apt-get install libsdl2-2.0-0 libpng16-16 zlib1g).
README
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
  -C "$tree" -cf - "$name" | gzip -9n >"$out/$name.tar.gz"

# -- the site -------------------------------------------------------------------------------------
say "the web site"
site=$tree/tavik-$version-web
rm -rf "$site"
WEB_NATIVE_BUILD=$native WEB_BUILD=$tree/web "$here/scripts/web.sh" "$site" >/dev/null
chmod -R u=rwX,go=rX "$site"  # (emscripten leaves the wasm executable)
rm -f "$out/tavik-$version-web.zip"
(cd "$tree" && find "tavik-$version-web" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} + &&
  cmake -E tar cf "$out/tavik-$version-web.zip" --format=zip "tavik-$version-web")

# -- the page in one file -------------------------------------------------------------------------
# index.html with its script inline; before it the site's other files as base64 (the program and
# its worker, the archives, the worklet) and the loader that answers the page's fetches and the
# worklet's module from them (web/onefile.js).
say "the page in one file"
html=$out/tavik-$version.html
for f in "$site/page.js" "$here/web/onefile.js"; do
  if grep -qiE '</script|<!--' "$f"; then
    echo "release: ${f##*/} holds '</script' or '<!--' and cannot be inlined" >&2; exit 1
  fi
done
{
  sed -n '1,/<script src="page.js"><\/script>/p' "$site/index.html" | sed '$d'
  for f in tavik.wasm tavik.js worker.js tavik1.dat tavik2.dat audio.js; do
    printf '<script type="application/x-tavik-file" data-name="%s">' "$f"
    base64 -w 0 "$site/$f"
    printf '</script>\n'
  done
  printf '<script>\n'; cat "$here/web/onefile.js"; printf '</script>\n'
  printf '<script>\n'; cat "$site/page.js"; printf '</script>\n'
  sed -n '/<script src="page.js"><\/script>/,$p' "$site/index.html" | sed '1d'
} >"$html"

(cd "$out" && sha256sum "${deb##*/}" "$name.tar.gz" "tavik-$version-web.zip" "${html##*/}" >SHA256SUMS)
say "done in $out:"
(cd "$out" && ls -l "${deb##*/}" "$name.tar.gz" "tavik-$version-web.zip" "${html##*/}" SHA256SUMS) >&2
