#!/bin/sh
# Takes the README's picture of mediaplay: the sample picture packed by
# imgpack, shown at scale 2 on an Xvfb server of its own, the window taken
# from the X server with ImageMagick's import.
#
#   tools/mediaplay/screenshot.sh [BUILD_DIR] [OUT.png]
set -eu
build=${1:-build/release}
out=${2:-docs/mediaplay.png}
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
display=:$((90 + $$ % 100))
cleanup() {
    [ -n "${ppid_:-}" ] && kill "$ppid_" 2>/dev/null && wait "$ppid_" 2>/dev/null
    [ -n "${xpid:-}" ] && kill "$xpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$build/imgpack/imgpack" C "$work/sunset.grp" "$root/samples/pictures/sunset.pcx" >/dev/null
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
sleep 1
DISPLAY=$display SDL_AUDIODRIVER=dummy "$build/tools/mediaplay/mediaplay" --scale 2 --hold 10000 \
    "$work/sunset.grp" & ppid_=$!
sleep 3  # the fade from black takes about a second
geometry=$(DISPLAY=$display xwininfo -name mediaplay |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width/{w=$2} /Height/{h=$2}
         END{print w "x" h "+" x "+" y}')
DISPLAY=$display import -window root -crop "$geometry" +repage "$out"
echo "$out: $geometry"
