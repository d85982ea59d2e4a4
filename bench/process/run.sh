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
# The commands are timed in ROUNDS rounds (default 7), each command RUNS
# times a round (default 30) after WARMUP runs (default 5), one command after
# another within a round. A ratio is formed within each round from that
# round's medians; the table gives the median over the rounds of the times
# and of the ratios.
set -eu

build=${1:-build/release}
base=${2:-${TMPDIR:-/tmp}}
rounds=${ROUNDS:-7}
runs=${RUNS:-30}
warmup=${WARMUP:-5}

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
# starts from a fresh copy.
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
    time_it imgpack_a_1 --prepare "cp one.grp a1.grp" "$imgpack A a1.grp photo.pcx"
    time_it imgpack_a_250 --prepare "cp many.grp a250.grp" "$imgpack A a250.grp photo.pcx"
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


def median(name, r):
    with open(f"{name}.{r}.json") as f:
        return json.load(f)["results"][0]["median"]


def per_round(name):
    return [median(name, r) for r in range(1, rounds + 1)]


def ms(name):
    return f"{statistics.median(per_round(name)) * 1000:.2f}"


def ratio(top, bottom):
    rs = [t / b for t, b in zip(top, bottom)]
    return f"{statistics.median(rs):.2f} ({min(rs):.2f}-{max(rs):.2f})"


rows = []
for pic in ("photo", "flat"):
    ours = per_round(f"imgpack_c_{pic}")
    rows.append((f"`imgpack C out.grp {pic}.pcx` / `pcxtoppm {pic}.pcx > out.ppm`",
                 ms(f"imgpack_c_{pic}"), ms(f"pcxtoppm_{pic}_file"), ratio(ours, per_round(f"pcxtoppm_{pic}_file")),
                 "<= 0.6" if pic == "photo" else ""))
    rows.append((f"`imgpack C out.grp {pic}.pcx` / `pcxtoppm {pic}.pcx > /dev/null`",
                 ms(f"imgpack_c_{pic}"), ms(f"pcxtoppm_{pic}_null"), ratio(ours, per_round(f"pcxtoppm_{pic}_null")),
                 "<= 0.6" if pic == "photo" else ""))
a1, a250, cat = per_round("imgpack_a_1"), per_round("imgpack_a_250"), per_round("cat_250")
floor = [x + y for x, y in zip(a1, cat)]
rows.append(("`imgpack A` onto 250 images / onto 1 image", ms("imgpack_a_250"), ms("imgpack_a_1"), ratio(a250, a1), ""))
rows.append((f"`imgpack A` onto 250 images / (onto 1 + `cat` of the {many_bytes / 1e6:.1f} MB file > /dev/null)",
             ms("imgpack_a_250"), f"{statistics.median(floor) * 1000:.2f}", ratio(a250, floor), "<= 2"))
audpack = per_round("audpack_c")
rows.append(("`audpack C out.snd s.voc` / `sox s.voc -t raw out.raw`", ms("audpack_c"), ms("sox_file"),
             ratio(audpack, per_round("sox_file")), "<= 0.4"))
rows.append(("`audpack C out.snd s.voc` / `sox s.voc -t raw /dev/null`", ms("audpack_c"), ms("sox_null"),
             ratio(audpack, per_round("sox_null")), "<= 0.4"))

print(f"Whole runs, medians of {rounds} rounds (files on {fs}); ratio: median (lowest-highest) of the rounds' ratios")
print()
print("| job | ours ms | peer or floor ms | ratio | goal |")
print("|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY
