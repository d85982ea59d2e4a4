#!/bin/sh
# Whole runs of the converters as processes, each beside its peer or its
# floor on the same files, timed with hyperfine.
#
#   bench/process/run.sh [BUILD_DIR [WORK_DIR]]
#
# BUILD_DIR holds imgpack/imgpack and audpack/audpack (default build/release).
# The files are made in a fresh folder under WORK_DIR (default $TMPDIR or
# /tmp) with ImageMagick and sox, and every tool writes its output to a file
# in that same folder; the peers are also timed writing to /dev/null. On a
# disk the converters' syncs before and after the header count in their
# times; on tmpfs (/dev/shm) they cost nothing.
#
# The commands are timed in ROUNDS rounds (default 40), each command RUNS
# times a round (default 3) after WARMUP runs (default 1), one command after
# another within a round, so that the runs compared lie close together in
# time. A ratio is formed within each round from that round's medians; the
# table gives the median over the rounds of the times and of the ratios,
# and the range of the middle half of the rounds' ratios.
set -eu

build=${1:-build/release}
base=${2:-${TMPDIR:-/tmp}}
rounds=${ROUNDS:-40}
runs=${RUNS:-3}
warmup=${WARMUP:-1}

imgpack=$(realpath "$build/imgpack/imgpack")
audpack=$(realpath "$build/audpack/audpack")
for tool in hyperfine convert sox pcxtoppm python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 2; }
done
[ -x "$imgpack" ] && [ -x "$audpack" ] || { echo "run.sh: no converters in $build" >&2; exit 2; }

work=$(mktemp -d "$base/zl-process-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# A photo-like picture (a plasma) and one of flat areas, 320 x 200 in 256
# colours; one second of 8-bit sound at 22,050 Hz.
convert -size 320x200 -seed 1 plasma:fractal -colors 256 -type Palette pcx:photo.pcx
convert -size 320x200 xc:navy -fill gold -draw 'circle 160,100 160,160' \
        -fill firebrick -draw 'rectangle 10,10 120,70' -fill seagreen -draw 'rectangle 200,130 310,190' \
        -colors 256 -type Palette pcx:flat.pcx
sox -n -r 22050 -b 8 -e unsigned-integer -c 1 s.voc synth 1 sine 440 vol 0.5

# Group files of 1 and 250 photo-like pictures to append to; each append
# starts from a fresh copy, put on the device first as a file kept there
# would be (or the append's sync would pay for writing out the copy).
"$imgpack" C one.grp photo.pcx >/dev/null
"$imgpack" C many.grp photo.pcx >/dev/null
i=1
while [ $i -lt 250 ]; do "$imgpack" A many.grp photo.pcx >/dev/null; i=$((i + 1)); done

# time NAME [hyperfine options...] -- COMMAND...: one hyperfine invocation,
# its JSON kept as NAME.<round>.json.
time_it() {
    name=$1
    shift
    if ! hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$name.$round.json" "$@" \
        >/dev/null 2>hyperfine.log; then
        cat hyperfine.log >&2
        exit 1
    fi
}

round=1
while [ $round -le "$rounds" ]; do
    echo "round $round of $rounds" >&2
    time_it imgpack_c_photo "$imgpack C out.grp photo.pcx"
    time_it pcxtoppm_photo_file --output=./out.ppm "pcxtoppm photo.pcx"
    time_it pcxtoppm_photo_null "pcxtoppm photo.pcx"
    time_it imgpack_c_flat "$imgpack C out.grp flat.pcx"
    time_it pcxtoppm_flat_file --output=./out.ppm "pcxtoppm flat.pcx"
    time_it pcxtoppm_flat_null "pcxtoppm flat.pcx"
    time_it imgpack_a_1 --prepare "sh -c 'cp one.grp a1.grp && sync a1.grp'" "$imgpack A a1.grp photo.pcx"
    time_it imgpack_a_250 --prepare "sh -c 'cp many.grp a250.grp && sync a250.grp'" "$imgpack A a250.grp photo.pcx"
    time_it cat_250 "cat many.grp"
    time_it audpack_c "$audpack C out.snd s.voc"
    time_it sox_file "sox s.voc -t raw out.raw"
    time_it sox_null "sox s.voc -t raw /dev/null"
    round=$((round + 1))
done

python3 - "$rounds" "$(ls -l many.grp | awk '{print $5}')" "$(df -T . | awk 'NR == 2 {print $2}')" <<'PY'
import json, statistics, sys

rounds = int(sys.argv[1])
many_bytes, fs = int(sys.argv[2]), sys.argv[3]


def result(name, r):
    with open(f"{name}.{r}.json") as f:
        return json.load(f)["results"][0]


def median(name, r):
    return result(name, r)["median"]


def fastest(name):
    return min(min(result(name, r)["times"]) for r in range(1, rounds + 1))


def per_round(name):
    return [median(name, r) for r in range(1, rounds + 1)]


def ms(name):
    return f"{statistics.median(per_round(name)) * 1000:.2f}"


def ratio(top, bottom):
    rs = sorted(t / b for t, b in zip(top, bottom))
    quarter = len(rs) // 4
    return f"{statistics.median(rs):.2f} ({rs[quarter]:.2f}-{rs[len(rs) - 1 - quarter]:.2f})"


def row(job, ours, theirs, goal=""):
    """ours and theirs: lists of command names whose times add up."""
    top = [sum(t) for t in zip(*(per_round(n) for n in ours))]
    bottom = [sum(t) for t in zip(*(per_round(n) for n in theirs))]
    best = sum(fastest(n) for n in ours) / sum(fastest(n) for n in theirs)
    rows.append((job, f"{statistics.median(top) * 1000:.2f}", f"{statistics.median(bottom) * 1000:.2f}",
                 ratio(top, bottom), f"{best:.2f}", goal))


rows = []
for pic in ("photo", "flat"):
    goal = "<= 0.6" if pic == "photo" else ""
    row(f"`imgpack C out.grp {pic}.pcx` / `pcxtoppm {pic}.pcx > out.ppm`", [f"imgpack_c_{pic}"],
        [f"pcxtoppm_{pic}_file"], goal)
    row(f"`imgpack C out.grp {pic}.pcx` / `pcxtoppm {pic}.pcx > /dev/null`", [f"imgpack_c_{pic}"],
        [f"pcxtoppm_{pic}_null"], goal)
row("`imgpack A` onto 250 images / onto 1 image", ["imgpack_a_250"], ["imgpack_a_1"])
row(f"`imgpack A` onto 250 images / (onto 1 + `cat` of the {many_bytes / 1e6:.1f} MB file > /dev/null)",
    ["imgpack_a_250"], ["imgpack_a_1", "cat_250"], "<= 2")
row("`audpack C out.snd s.voc` / `sox s.voc -t raw out.raw`", ["audpack_c"], ["sox_file"], "<= 0.4")
row("`audpack C out.snd s.voc` / `sox s.voc -t raw /dev/null`", ["audpack_c"], ["sox_null"], "<= 0.4")

print(f"Whole runs in {rounds} rounds, files on {fs}. Times: medians over the rounds of each round's median;")
print("ratio: median (and middle half) of the rounds' ratios; fastest: ratio of the fastest runs.")
print()
print("| job | ours ms | peer or floor ms | ratio | fastest | goal |")
print("|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY
