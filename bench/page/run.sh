#!/bin/sh
# The web page's decoding loops natively and in WebAssembly under node, run
# side by side: ROUNDS rounds (default 10), each running both builds of
# page_loop one after the other (the order alternating), so that the two
# runs compared lie close together in time. Besides the loop's own made-up
# pages, on real PCX files: ImageMagick's plasma (a photo-like picture,
# made as bench/process makes it), a flat picture of shapes it draws, and
# the samples' pictures. The table gives, per loop, the
# medians over the rounds of each build's time per call and of the round's
# ratio WebAssembly / native, with the middle half of the ratios.
#
#   bench/page/run.sh [NATIVE_BUILD_DIR [WEB_BUILD_DIR]]
#
# Defaults build/release and build/web; page_loop is built in both first
# (cmake --build DIR --target page_loop). Each run checks the fast paths
# against the plain rule before it times anything, and stops the script if
# they differ.
set -eu

native_dir=${1:-build/release}
web_dir=${2:-build/web}
rounds=${ROUNDS:-10}
for tool in node python3 cmake convert; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 2; }
done
cmake --build "$native_dir" --target page_loop >/dev/null
cmake --build "$web_dir" --target page_loop >/dev/null
native=$(realpath "$native_dir/bench/page/page_loop")
web=$(realpath "$web_dir/bench/page/page_loop.js")

work=$(mktemp -d "${TMPDIR:-/tmp}/zl-page-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
convert -size 320x200 -seed 1 plasma:fractal -colors 256 -type Palette "pcx:$work/plasma.pcx"
convert -size 320x200 xc:navy -fill gold -draw 'circle 160,100 160,160' \
        -fill firebrick -draw 'rectangle 10,10 120,70' -fill seagreen -draw 'rectangle 200,130 310,190' \
        -colors 256 -type Palette "pcx:$work/shapes.pcx"
set -- "$work/plasma.pcx" "$work/shapes.pcx" samples/pictures/*.pcx

round=1
while [ "$round" -le "$rounds" ]; do
    echo "round $round of $rounds" >&2
    if [ $((round % 2)) -eq 1 ]; then
        "$native" 15 "$@" >"$work/native.$round"
        node "$web" 15 "$@" >"$work/web.$round"
    else
        node "$web" 15 "$@" >"$work/web.$round"
        "$native" 15 "$@" >"$work/native.$round"
    fi
    round=$((round + 1))
done

python3 - "$work" "$rounds" <<'PY'
import statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])


def runs(kind):
    out = []
    for r in range(1, rounds + 1):
        with open(f"{work}/{kind}.{r}") as f:
            out.append({line.split()[0]: float(line.split()[1]) for line in f if line.strip()})
    return out


native, web = runs("native"), runs("web")
print(f"The page's loops in {rounds} rounds, native and WebAssembly (node) side by side. Times: medians over")
print("the rounds of each run's median ns per call; ratio: median (and middle half) of the rounds' ratios.")
print()
print("| loop | native ns | WebAssembly ns | WebAssembly / native | goal |")
print("|---|---|---|---|---|")
for loop in native[0]:
    rs = sorted(w[loop] / n[loop] for n, w in zip(native, web))
    q = len(rs) // 4
    goal = "<= 1.2" if loop.split("/")[0] in ("pcx_decode_memory", "grp_read_image") else ""
    print(f"| `{loop}` | {statistics.median(n[loop] for n in native):.0f} | "
          f"{statistics.median(w[loop] for w in web):.0f} | {statistics.median(rs):.2f} "
          f"({rs[q]:.2f}-{rs[len(rs) - 1 - q]:.2f}) | {goal} |")
PY
