#!/usr/bin/env bash
# The show's golden references: what the show draws and plays, stored in tests/golden/.
#
#   scripts/golden.sh [--update] [BUILD_DIR]      (BUILD_DIR: build by default)
#
# Renders, with the programs of BUILD_DIR:
#   show.log      capture --log of the whole show: "retrace position crc" for every retrace
#   show.audio    SHA-256 of the whole show's audio (capture --out show.wav)
#   modules.txt   for each test module and interpolation: "module interp rows timeline audio",
#                 rows = rows played once through (gmplay --once --timeline), timeline = SHA-256
#                 of those lines, audio = SHA-256 of the rendered WAV (44100 Hz)
# and compares them with the stored ones, saying what changed. Exit 0 when equal, 1 when not.
# With --update the stored files are replaced (the commit that does it says why they changed).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
update=0
if [ "${1:-}" = --update ]; then update=1; shift; fi
build=${1:-$here/build}
bin=$build/bin
gold=$here/tests/golden
for p in capture gmplay datatool; do
  [ -x "$bin/$p" ] || { echo "golden: $bin/$p missing (build first)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The test modules: the show's own music (from the archive), and the real MOD, S3M and XM files of
# three Debian game packages. Every module plays with linear interpolation; one of each kind also
# with cubic and sinc.
"$bin/datatool" extract "$bin/tavik1.dat" 2b.gm "$work/2b.gm" >/dev/null
modules=("$work/2b.gm")
for dir in /usr/share/games/tecnoballz/musics /usr/share/sounds/gweled \
           /usr/share/games/pekka-kana-2/data/music; do
  for f in "$dir"/*.mod "$dir"/*.s3m "$dir"/*.xm; do [ -f "$f" ] && modules+=("$f"); done
done
every_interp=("2b.gm" "tecnoballz.mod" "autonom.s3m" "song05.xm")

echo "golden: the whole show on the virtual clock" >&2
"$bin/capture" --quiet --log "$work/show.log" --out "$work/show.wav" >/dev/null
sha256sum <"$work/show.wav" | cut -d' ' -f1 >"$work/show.audio"

echo "golden: ${#modules[@]} modules" >&2
: >"$work/modules.txt"
for m in "${modules[@]}"; do
  name=$(basename "$m")
  interps=(linear)
  for e in "${every_interp[@]}"; do [ "$e" = "$name" ] && interps=(linear cubic sinc); done
  for interp in "${interps[@]}"; do
    "$bin/gmplay" --once --timeline --interp "$interp" --rate 44100 --wav "$work/m.wav" "$m" \
      >"$work/m.timeline" 2>/dev/null
    rows=$(wc -l <"$work/m.timeline")
    tl=$(sha256sum <"$work/m.timeline" | cut -d' ' -f1)
    au=$(sha256sum <"$work/m.wav" | cut -d' ' -f1)
    echo "$name $interp $rows $tl $au" >>"$work/modules.txt"
  done
done

# What changed, in words.
changed=0
if [ ! -f "$gold/show.log" ]; then
  echo "golden: no stored show.log"; changed=1
elif ! cmp -s "$gold/show.log" "$work/show.log"; then
  changed=1
  old=$(wc -l <"$gold/show.log"); new=$(wc -l <"$work/show.log")
  diffs=$(paste -d' ' "$gold/show.log" "$work/show.log" | awk 'NF != 6 || $1 != $4 || $2 != $5 || $3 != $6' | wc -l)
  first=$(paste -d' ' "$gold/show.log" "$work/show.log" | awk 'NF != 6 || $1 != $4 || $2 != $5 || $3 != $6 { print; exit }')
  echo "golden: show.log differs: $diffs of $old lines (now $new); first: stored/new $first"
  # Which music positions (phases) the changed frames belong to.
  paste -d' ' "$gold/show.log" "$work/show.log" |
    awk 'NF == 6 && $3 != $6 { p = int($2 / 256); n[p]++ } END { for (k in n) printf "golden:   order %d: %d frames\n", k, n[k] }' | sort -t' ' -k3n
fi
if [ ! -f "$gold/show.audio" ] || ! cmp -s "$gold/show.audio" "$work/show.audio"; then
  echo "golden: the show's audio differs"; changed=1
fi
if [ ! -f "$gold/modules.txt" ]; then
  echo "golden: no stored modules.txt"; changed=1
else
  while read -r name interp rows tl au; do
    stored=$(awk -v n="$name" -v i="$interp" '$1 == n && $2 == i' "$gold/modules.txt")
    if [ -z "$stored" ]; then echo "golden: $name $interp: new"; changed=1; continue; fi
    read -r _ _ srows stl sau <<<"$stored"
    [ "$srows $stl" = "$rows $tl" ] || { echo "golden: $name $interp: timeline differs ($srows rows stored, $rows now)"; changed=1; }
    [ "$sau" = "$au" ] || { echo "golden: $name $interp: audio differs"; changed=1; }
  done <"$work/modules.txt"
  while read -r name interp _; do
    grep -q "^$name $interp " "$work/modules.txt" || { echo "golden: $name $interp: not rendered now (module missing?)"; changed=1; }
  done <"$gold/modules.txt"
fi

if ((update)); then
  mkdir -p "$gold"
  cp "$work/show.log" "$work/show.audio" "$work/modules.txt" "$gold/"
  echo "golden: stored in tests/golden ($(wc -l <"$gold/show.log") frames, $(wc -l <"$gold/modules.txt") module renderings)"
  exit 0
fi
if ((changed)); then exit 1; fi
echo "golden: equal ($(wc -l <"$work/show.log") frames, $(wc -l <"$work/modules.txt") module renderings)"
