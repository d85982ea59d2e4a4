#!/usr/bin/env bash
# Builds the two converters and runs them on the samples the repository ships:
# a sound bank from samples/sounds/*.voc and a group file from
# samples/pictures/*.pcx, written to out/. Then shows the results: the bank is
# played on the emulated sound card into out/demo.wav, and the group file's
# picture is drawn with the library into PNG snapshots in out/showcase/, and
# English and Hangul text into out/text.png. Last, grptool and sndtool list
# and extract both files (out/extracted/), and mediaplay plays them headless
# into out/play/.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}  # the presets fix no job count
tools/packages.sh build
cmake --preset release >/dev/null
cmake --build --preset release --target audpack imgpack grptool sndtool mediaplay sbplay gfx_showcase text_sample breakout
mkdir -p out
bin=build/release

shopt -s nullglob
sounds=(samples/sounds/*.voc)
pictures=(samples/pictures/*.pcx)

option=C
for voc in "${sounds[@]}"; do
  echo "== audpack $option out/demo.snd $voc"
  "$bin/audpack/audpack" "$option" out/demo.snd "$voc"
  option=A
done
option=C
for pcx in "${pictures[@]}"; do
  echo "== imgpack $option out/demo.grp $pcx"
  "$bin/imgpack/imgpack" "$option" out/demo.grp "$pcx"
  option=A
done

echo
for f in out/demo.snd out/demo.grp; do
  [ -f "$f" ] || continue
  printf '%s: %s bytes, %s entries; header:\n' "$f" "$(stat -c %s "$f")" "$(od -An -tu1 -j15 -N1 "$f" | tr -d ' ')"
  od -An -c -N16 "$f"
done

echo
echo "== sbplay out/demo.snd out/demo.wav (emulated Sound Blaster, virtual clock)"
ZL_CLOCK=virtual "$bin/samples/sbplay/sbplay" out/demo.snd out/demo.wav
echo "out/demo.wav: $(stat -c %s out/demo.wav) bytes"
echo "== gfx_showcase out/demo.grp out/showcase (virtual clock)"
mkdir -p out/showcase
ZL_CLOCK=virtual "$bin/samples/gfx_showcase" out/demo.grp out/showcase
ls out/showcase
echo "(primitives.png: every primitive around the picture; fade_*.png: the picture at step 32 of each 64-step fade;"
echo " dissolve.png, cross_fade.png: half way; drop_wipe.png: 40 % of the way)"
echo "== text_sample out/text.png"
"$bin/samples/text_sample" out/text.png && echo "out/text.png written"

echo
echo "== grptool list out/demo.grp; sndtool list out/demo.snd"
"$bin/grptool" list out/demo.grp
"$bin/sndtool" list out/demo.snd
echo "== grptool extract out/demo.grp -o out/extracted --force; sndtool extract out/demo.snd -o out/extracted --force"
"$bin/grptool" extract out/demo.grp -o out/extracted --force
"$bin/sndtool" extract out/demo.snd -o out/extracted --force
ls out/extracted
echo "== mediaplay --headless out/play out/demo.grp out/demo.snd (on a window: drop --headless DIR)"
mkdir -p out/play
"$bin/tools/mediaplay/mediaplay" --headless out/play out/demo.grp out/demo.snd
ls out/play
echo "== breakout --headless out/breakout --keys out/breakout-keys.txt --seconds 12 (in a window: no options)"
mkdir -p out/breakout
printf '%s\n' '1200 press space' '2500 press space' '2600 down right' '3400 up right' \
  '4000 down left' '5200 up left' > out/breakout-keys.txt
"$bin/samples/breakout" --headless out/breakout --keys out/breakout-keys.txt --seconds 12
ls out/breakout/frame-000[0-2].png out/breakout/sound.wav
