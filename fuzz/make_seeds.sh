#!/bin/sh
# Remakes the starting inputs in fuzz/seeds/ with ImageMagick, netpbm, sox and the
# converters. Usage: fuzz/make_seeds.sh <build dir with imgpack and audpack>
# The seeds are kept in the tree; run this only to change them. Seeds named
# found_* are inputs a fuzzer once broke a decoder with, kept as they were.
set -eu
build=${1:?usage: fuzz/make_seeds.sh <build dir with imgpack and audpack>}
here=$(cd "$(dirname "$0")" && pwd)
seeds=$here/seeds
imgpack=$build/imgpack/imgpack
audpack=$build/audpack/audpack
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$seeds/pcx" "$seeds/grp" "$seeds/snd" "$seeds/voc" "$seeds/text" "$seeds/utf8" "$seeds/draw"

# PCX: ImageMagick (odd widths padded to even rows), netpbm, a flat picture
# with long runs, colours above 191 that need run pairs.
convert -size 17x9 gradient:red-blue -colors 200 -type palette "PCX:$seeds/pcx/magick_gradient_17x9.pcx"
convert -size 32x6 xc:gray50 -fill white -draw 'rectangle 3,1 28,4' "$work/flat.ppm"
ppmtopcx -8bit "$work/flat.ppm" > "$seeds/pcx/netpbm_flat_32x6.pcx" 2>/dev/null
convert -seed 7 -size 12x12 plasma:fractal -colors 250 -type palette "PCX:$seeds/pcx/magick_plasma_12x12.pcx"
convert -size 13x7 gradient:black-white -depth 8 "$work/grey.ppm"
ppmtopcx -8bit "$work/grey.ppm" > "$seeds/pcx/netpbm_grey_13x7.pcx" 2>/dev/null
convert -size 70x3 xc:'rgb(250,10,10)' -fill blue -draw 'point 69,2' "$work/run.ppm"
ppmtopcx -8bit "$work/run.ppm" > "$seeds/pcx/netpbm_run_70x3.pcx" 2>/dev/null

# Group files: one, two and three pictures.
"$imgpack" C "$work/one.grp" "$seeds/pcx/magick_gradient_17x9.pcx" >/dev/null
cp "$work/one.grp" "$seeds/grp/one.grp"
"$imgpack" A "$work/one.grp" "$seeds/pcx/netpbm_flat_32x6.pcx" >/dev/null
cp "$work/one.grp" "$seeds/grp/two.grp"
"$imgpack" A "$work/one.grp" "$seeds/pcx/netpbm_run_70x3.pcx" >/dev/null
cp "$work/one.grp" "$seeds/grp/three.grp"

# VOC: 8-bit unsigned mono from sox, and the refused kinds (16-bit, stereo).
sox -n -r 8000 -b 8 -e unsigned-integer -c 1 "$seeds/voc/tone_8bit.voc" synth 0.05 sine 440
sox -n -r 11025 -b 8 -e unsigned-integer -c 1 "$seeds/voc/noise_8bit.voc" synth 0.02 whitenoise
sox -n -r 8000 -b 16 -e signed-integer -c 1 "$seeds/voc/tone_16bit.voc" synth 0.01 sine 440
sox -n -r 8000 -b 8 -e unsigned-integer -c 2 "$seeds/voc/tone_stereo.voc" synth 0.01 sine 440

# Sound banks: one and two entries.
"$audpack" C "$work/bank.snd" "$seeds/voc/tone_8bit.voc" >/dev/null
cp "$work/bank.snd" "$seeds/snd/one.snd"
"$audpack" A "$work/bank.snd" "$seeds/voc/noise_8bit.voc" >/dev/null
cp "$work/bank.snd" "$seeds/snd/two.snd"

# UTF-8: the output size byte, then text (ASCII, Hangul, a refused character).
printf '\100Hello, world' > "$seeds/utf8/ascii"
printf '\100\352\260\200\355\236\243 \355\225\234\352\270\200' > "$seeds/utf8/hangul"
printf '\020ab\303\251cd' > "$seeds/utf8/refused"
printf '\004\355\225\234\352\270\200' > "$seeds/utf8/too_long"

# Text: the 19-byte head of fuzz_text.cpp, text, then a font file. The font
# files themselves come from the build (fuzz/run.sh adds them); these use a
# made-up pattern.
head19() { printf "$1\000\017\000\010\020\020\012\000\012\000\000\000\000\000\077\001\307\000"; }
{ head19 '\000'; printf '\013Hello World'; head -c 4096 /dev/zero | tr '\000' '\125'; } > "$seeds/text/english"
{ head19 '\005'; printf '\006\210\141\262\245AB'; head -c 11520 /dev/zero | tr '\000' '\063'; } > "$seeds/text/hangul"

# Drawing: operation bytes and their arguments.
printf '\002\012\000\024\000\310\000\226\000\007\004\005\000\005\000\050\000\050\000\011' > "$seeds/draw/line_box"
printf '\000\024\000\024\000\054\001\264\000\005\240\000\144\000\120\000\003\006\012\000\012\000\016' \
    > "$seeds/draw/clip_circle_fill"
printf '\007\000\000\000\000\077\037\050\000\050\000\000\011\020\010\040\002\001\002\003\004' > "$seeds/draw/blocks"
