#!/usr/bin/env bash
# The Windows build, as a user gets it:
#   1. the windows workflow preset (mingw-w64 cross-build, the libraries from
#      Debian's source packages built once into build/deps, the test suite
#      under Wine in a WINEPREFIX of the build's own);
#   2. the zip (cpack -G ZIP), unpacked into a fresh folder and run there in
#      a fresh WINEPREFIX: imgpack C/A, audpack C/A, grptool
#      pack/list/extract/check, sndtool pack/list/extract (from WAV, FLAC and
#      Ogg) and mediaplay --headless on the samples and the test corpus, every
#      output (files and console bytes) compared with the Linux release
#      build's byte for byte; a file named in Hangul with a space; 50 pairs of
#      concurrent appends onto one group file, every one counted.
# Needs the build and test groups of tools/packages.sh (mingw-w64, Wine, sox)
# and a built release preset (made here if missing). Ends with
# "N passed, N failed" for the comparisons.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
# Peers (sox, netpbm, ImageMagick) are Linux programs, which the Windows test
# programs cannot start: their cases skip there, saying so.
# Wine's processes are heavy: four test programs at once (ZL_WINE_TEST_JOBS).
CTEST_PARALLEL_LEVEL=${ZL_WINE_TEST_JOBS:-4} ZL_REQUIRE_PEERS=0 cmake --workflow --preset windows

version=$(sed -nE 's/^project\(zorlam_media VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
(cd build/windows && cpack -G ZIP >/dev/null)
zip=$repo/build/windows/zorlam-media-$version-win64.zip
[ -f "$zip" ] || { echo "windows-test.sh: $zip was not made" >&2; exit 1; }

if [ ! -x build/release/imgpack/imgpack ]; then
  cmake --preset release >/dev/null
fi
cmake --build build/release -j4 --target imgpack audpack grptool sndtool mediaplay >/dev/null
linux=$repo/build/release

check=$repo/build/windows/zip-check
rm -rf "$check"
mkdir -p "$check/unpacked" "$check/win" "$check/lin"
(cd "$check/unpacked" && unzip -q "$zip")
win=$check/unpacked/zorlam-media-$version-win64
export ZL_WINEPREFIX=$check/wineprefix  # fresh: made by the first run below
export NO_COLOR=1

# run SIDE PROGRAM ARGS... : in SIDE's folder, stdout and stderr to files
# named by the step (both sides' runs of one step share it), the status kept
# in a third.
step=0
run() {
  local side=$1 program=$2
  shift 2
  local name
  name=$(printf '%03d-%s' "$step" "$program")
  if [ "$side" = win ]; then
    (cd "$check/win" && set +e && "$repo/cmake/wine-run.sh" "$win/bin/$program.exe" "$@" >"../out-win/$name.out" 2>"../out-win/$name.err"; echo $? >"../out-win/$name.status")
  else
    (cd "$check/lin" && set +e && "$linux/$(program_path "$program")" "$@" >"../out-lin/$name.out" 2>"../out-lin/$name.err"; echo $? >"../out-lin/$name.status")
  fi
}
program_path() {
  case $1 in
    imgpack) echo imgpack/imgpack ;;
    audpack) echo audpack/audpack ;;
    grptool) echo grptool ;;
    sndtool) echo sndtool ;;
    mediaplay) echo tools/mediaplay/mediaplay ;;
  esac
}
mkdir -p "$check/out-win" "$check/out-lin"

# The inputs, the same names on both sides: the samples and the corpus.
pictures=() sounds=()
for f in samples/pictures/*.pcx tests/imgpack/fixtures/*.pcx fuzz/seeds/pcx/*; do
  [ -f "$f" ] || continue
  n=pic$((${#pictures[@]} + 1)).pcx
  cp "$f" "$check/win/$n"; cp "$f" "$check/lin/$n"; pictures+=("$n")
done
for f in samples/sounds/*.voc samples/game/sounds/*.voc tests/audpack/fixtures/*.voc fuzz/seeds/voc/*; do
  [ -f "$f" ] || continue
  n=snd$((${#sounds[@]} + 1)).voc
  cp "$f" "$check/win/$n"; cp "$f" "$check/lin/$n"; sounds+=("$n")
done
sox samples/sounds/tone.voc "$check/lin/tone.wav"
sox samples/sounds/tone.voc "$check/lin/tone.flac"
sox samples/sounds/chirp.voc "$check/lin/chirp.ogg"
cp "$check/lin/tone.wav" "$check/lin/tone.flac" "$check/lin/chirp.ogg" "$check/win/"
cp samples/pictures/sunset.pcx "$check/win/그림 1.pcx"; cp samples/pictures/sunset.pcx "$check/lin/그림 1.pcx"

both() {
  step=$((step + 1))
  run win "$@"
  run lin "$@"
}
# The converters on every input, one after another (refused inputs too: the
# messages must be the same bytes).
both imgpack C all.grp "${pictures[0]}"
for p in "${pictures[@]:1}"; do both imgpack A all.grp "$p"; done
for p in "${pictures[@]}"; do both imgpack C "one-$p.grp" "$p"; done
both audpack C all.snd "${sounds[0]}"
for s in "${sounds[@]:1}"; do both audpack A all.snd "$s"; done
both imgpack C "그룹 1.grp" "그림 1.pcx"
both grptool list all.grp
both grptool check all.grp
both grptool list "그룹 1.grp"
both grptool pack packed.grp "${pictures[0]}" "그림 1.pcx"
both grptool extract all.grp -o pictures-png
both grptool extract all.grp -o pictures-pcx --format pcx
both sndtool list all.snd
both sndtool pack packed.snd tone.wav tone.flac chirp.ogg "${sounds[0]}"
both sndtool list packed.snd
both sndtool extract packed.snd -o sounds
both mediaplay --headless show all.grp all.snd

# 50 pairs of appends at once onto one file: each one waits for the other's
# lock, and every one is counted.
(cd "$check/win" && "$repo/cmake/wine-run.sh" "$win/bin/imgpack.exe" C busy.grp "${pictures[0]}" >/dev/null)
for i in $(seq 50); do
  (cd "$check/win" && "$repo/cmake/wine-run.sh" "$win/bin/imgpack.exe" A busy.grp "${pictures[0]}" >/dev/null) &
  (cd "$check/win" && "$repo/cmake/wine-run.sh" "$win/bin/imgpack.exe" A busy.grp "${pictures[0]}" >/dev/null) &
  wait
done

passed=0 failed=0
compare() {  # compare WHAT LINUX WINDOWS
  local windows=$3
  case $1 in
    # The names extract prints are joined with the system's own separator;
    # no other output holds a backslash.
    *.out) windows=$check/normalised; tr '\\' / <"$3" >"$windows" ;;
  esac
  if cmp -s "$2" "$windows"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "DIFFERS: $1"
  fi
}
for f in "$check"/out-lin/*; do
  compare "$(basename "$f")" "$f" "$check/out-win/$(basename "$f")"
done
while IFS= read -r -d '' f; do
  rel=${f#"$check/lin/"}
  compare "$rel" "$f" "$check/win/$rel"
done < <(find "$check/lin" -type f -print0)
listing=$(cd "$check/win" && "$repo/cmake/wine-run.sh" "$win/bin/grptool.exe" list busy.grp)
count=${listing%%$'\n'*}
if [ "$count" = "101 images" ]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "DIFFERS: 100 concurrent appends onto busy.grp gave '$count', not 101 images"
fi
echo "windows zip: $passed passed, $failed failed"
((failed == 0))
