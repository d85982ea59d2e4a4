#!/usr/bin/env bash
# Builds the two converters and runs them on the samples the repository ships:
# a sound bank from samples/sounds/*.voc and a group file from
# samples/pictures/*.pcx, written to out/.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/packages.sh
cmake --preset release >/dev/null
cmake --build --preset release --target audpack imgpack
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
