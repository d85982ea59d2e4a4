#!/bin/sh
# Runs sound_latency on an Xvfb server of its own (a window for the keys and
# the frames), with SDL's disk audio driver at its own real-time pace.
#
#   bench/latency/run.sh [SOUND_LATENCY [ROUNDS]]
#
# SOUND_LATENCY defaults to build/release/bench/latency/sound_latency; ROUNDS
# to 9. With LOAD=N, N busy loops run beside it for its whole run (a machine
# busy with other work).
set -eu
program=$(realpath "${1:-build/release/bench/latency/sound_latency}")
rounds=${2:-9}
command -v Xvfb >/dev/null || { echo "run.sh: Xvfb is needed" >&2; exit 2; }
[ -x "$program" ] || { echo "run.sh: no $program" >&2; exit 2; }

display=:$(( $$ % 500 + 300 ))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
loads=
trap 'kill $xvfb $loads 2>/dev/null || true' EXIT
i=0
while [ $i -lt 50 ] && [ ! -e "/tmp/.X11-unix/X${display#:}" ]; do sleep 0.1; i=$((i + 1)); done
i=0
while [ $i -lt "${LOAD:-0}" ]; do
    timeout 600 sh -c 'while :; do :; done' &
    loads="$loads $!"
    i=$((i + 1))
done
DISPLAY=$display SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null "$program" "$rounds"
