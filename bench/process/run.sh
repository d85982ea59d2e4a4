#!/bin/sh
# Whole runs of the converters and tools as processes, each beside its peer
# or its floor on the same files, timed with hyperfine; one table row per
# comparison, with its goal beside it.
#
#   bench/process/run.sh [BUILD_DIR [DISK_DIR [WEB_BUILD_DIR]]]
#
# BUILD_DIR holds imgpack/imgpack, audpack/audpack, grptool and sndtool
# (default build/release). The files are made with ImageMagick and sox in two
# fresh folders: one under DISK_DIR (default $TMPDIR or /tmp; a disk, where
# syncs cost what they cost) and one under /dev/shm (tmpfs, where they cost
# nothing). Every tool writes its output to a file in that same folder. On
# the disk the converters wait until the device holds what they wrote, and
# their creates are set beside two more: the peer made as durable, paying
# its own fsync of its output in its own process (fsync_at_exit.c, preloaded),
# and the create's floor, a static program making exactly the system calls
# that strace lists for the create (syscall_floor.c) over its own older file.
# The append onto 250 images is set beside the floor of its pass to the end
# as well: a static program that maps a fresh copy of the same file, reads a
# byte of each page and unmaps it (map_floor.c), which is what reading the
# file through a mapping costs before the walk does anything with a byte;
# (onto 1 + that) / (onto 1 + `cat`) is the least ratio such a walk reaches.
# With
# WEB_BUILD_DIR (an emscripten build, cmake --preset web), the table of
# bench/page/run.sh, the page's loops natively and in node, follows.
#
# The commands are timed in ROUNDS rounds (default 20), each command RUNS
# times a round (default 3) after WARMUP runs (default 1), one command after
# another within a round, so that the runs compared lie close together in
# time. A ratio is formed within each round from that round's medians; the
# table gives the median over the rounds of the times and of the ratios,
# and the range of the middle half of the rounds' ratios.
set -eu

build=$(realpath "${1:-build/release}")
base=${2:-${TMPDIR:-/tmp}}
web_build=${3:+$(realpath "$3")}
rounds=${ROUNDS:-20}
runs=${RUNS:-3}
warmup=${WARMUP:-1}

imgpack=$(realpath "$build/imgpack/imgpack")
audpack=$(realpath "$build/audpack/audpack")
grptool=$(realpath "$build/grptool")
sndtool=$(realpath "$build/sndtool")
for tool in hyperfine convert sox pcxtoppm pnmtopng pngtopnm gcc python3 strace; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is needed" >&2; exit 2; }
done
for program in "$imgpack" "$audpack" "$grptool" "$sndtool"; do
    [ -x "$program" ] || { echo "run.sh: no $program in $build" >&2; exit 2; }
done
[ -d /dev/shm ] || { echo "run.sh: no /dev/shm (tmpfs) here" >&2; exit 2; }
script_dir=$(cd "$(dirname "$0")" && pwd)

disk=$(mktemp -d "$base/zl-process-bench.XXXXXX")
shm=$(mktemp -d /dev/shm/zl-process-bench.XXXXXX)
trap 'rm -rf "$disk" "$shm"' EXIT

# The pictures and sounds, made once and copied to both folders: a
# photo-like picture (a plasma) and one of flat areas, 320 x 200 in 256
# colours; one second of 8-bit sound at 22,050 Hz; 20 more plasmas for the
# extraction; 50 seconds of 16-bit stereo CD sound, one a file.
cd "$disk"
convert -size 320x200 -seed 1 plasma:fractal -colors 256 -type Palette pcx:photo.pcx
convert -size 320x200 xc:navy -fill gold -draw 'circle 160,100 160,160' \
        -fill firebrick -draw 'rectangle 10,10 120,70' -fill seagreen -draw 'rectangle 200,130 310,190' \
        -colors 256 -type Palette pcx:flat.pcx
sox -n -r 22050 -b 8 -e unsigned-integer -c 1 s.voc synth 1 sine 440 vol 0.5
mkdir plasmas wav
i=1
while [ $i -le 20 ]; do
    convert -size 320x200 -seed $((i + 1)) plasma:fractal -colors 256 -type Palette "pcx:plasmas/$i.pcx"
    i=$((i + 1))
done
i=1
while [ $i -le 50 ]; do
    sox -n -r 44100 -b 16 -c 2 "wav/$i.wav" synth 1 sine $((200 + i * 37)) sine $((900 + i * 11)) gain -6
    i=$((i + 1))
done
printf 'int main(void) { return 0; }\n' >empty.c
gcc -O2 -static empty.c -o empty
gcc -O2 -static "$script_dir/syscall_floor.c" -o floor
gcc -O2 -static "$script_dir/map_floor.c" -o map_floor
gcc -O2 -shared -fPIC "$script_dir/fsync_at_exit.c" -o fsync_at_exit.so
cp -r photo.pcx flat.pcx s.voc plasmas wav empty map_floor "$shm/"

# In both folders: group files of 1 and 250 photo-like pictures to append
# to (each append starts from a fresh copy, put on the device first as a
# file kept there would be, or the append's sync would pay for writing out
# the copy); on tmpfs, one of 100 plasmas (each 5 times) to extract, the
# same pictures as PPM for pnmtopng, and the loops of the peers.
for dir in "$disk" "$shm"; do
    cd "$dir"
    "$imgpack" C one.grp photo.pcx >/dev/null
    "$imgpack" C many.grp photo.pcx >/dev/null
    i=1
    while [ $i -lt 250 ]; do "$imgpack" A many.grp photo.pcx >/dev/null; i=$((i + 1)); done
done
# The creates' floors on the disk: each create's system calls after two runs
# (so that it writes over its own older file, as in the timed runs), made by
# the floor over a copy of that file.
cd "$disk"
trace_floor() {  # NAME OUTPUT FLOOR_OUTPUT COMMAND...
    name=$1 out=$2 floor_out=$3
    shift 3
    "$@" >/dev/null
    "$@" >/dev/null
    strace -o "trace_$name.txt" "$@" >/dev/null
    cp "$out" "$floor_out"
    sync "$floor_out"
    python3 "$script_dir/floor_words.py" "trace_$name.txt" "$out" "$floor_out" >"floor_$name.words"
}
trace_floor imgpack_photo out_photo.grp floor_photo.grp "$imgpack" C out_photo.grp photo.pcx
trace_floor imgpack_flat out_flat.grp floor_flat.grp "$imgpack" C out_flat.grp flat.pcx
trace_floor audpack out.snd floor.snd "$audpack" C out.snd s.voc

cd "$shm"
"$imgpack" C hundred.grp plasmas/1.pcx >/dev/null
i=1
while [ $i -lt 100 ]; do "$imgpack" A hundred.grp "plasmas/$((i % 20 + 1)).pcx" >/dev/null; i=$((i + 1)); done
"$grptool" extract hundred.grp -o ppm >/dev/null
for png in ppm/*.png; do pngtopnm "$png" >"${png%.png}.ppm" && rm "$png"; done
mkdir peer_png peer_voc
cat >pnmtopng_loop.sh <<'EOF'
#!/bin/sh
for f in ppm/*.ppm; do n=${f#ppm/}; pnmtopng "$f" >"peer_png/${n%.ppm}.png"; done
EOF
cat >sox_loop.sh <<'EOF'
#!/bin/sh
for f in wav/*.wav; do n=${f#wav/}; sox "$f" -r 11025 -c 1 -b 8 -e unsigned-integer "peer_voc/${n%.wav}.voc"; done
EOF
chmod +x pnmtopng_loop.sh sox_loop.sh
wavs=$(ls wav/*.wav | sort -t/ -k2 -n | tr '\n' ' ')

# time NAME [hyperfine options...] -- COMMAND...: one hyperfine invocation in
# the current folder, its JSON kept as NAME.<round>.json in $shm; with
# PRELOAD set, the commands run with that library preloaded.
time_it() {
    name=$1
    shift
    if ! env ${PRELOAD:+LD_PRELOAD=$PRELOAD} hyperfine -N --style none --warmup "$warmup" --runs "$runs" --export-json "$shm/$name.$round.json" "$@" \
        >/dev/null 2>"$shm/hyperfine.log"; then
        cat "$shm/hyperfine.log" >&2
        exit 1
    fi
}

round=1
while [ "$round" -le "$rounds" ]; do
    echo "round $round of $rounds" >&2
    for where in shm disk; do
        if [ $where = shm ]; then cd "$shm"; else cd "$disk"; fi
        time_it ${where}_imgpack_c_photo "$imgpack C out_photo.grp photo.pcx"
        time_it ${where}_pcxtoppm_photo --output=./out.ppm "pcxtoppm photo.pcx"
        time_it ${where}_imgpack_c_flat "$imgpack C out_flat.grp flat.pcx"
        time_it ${where}_pcxtoppm_flat --output=./out.ppm "pcxtoppm flat.pcx"
        if [ $where = disk ]; then
            PRELOAD=$disk/fsync_at_exit.so time_it disk_pcxtoppm_fsync_photo --output=./out.ppm "pcxtoppm photo.pcx"
            PRELOAD=$disk/fsync_at_exit.so time_it disk_pcxtoppm_fsync_flat --output=./out.ppm "pcxtoppm flat.pcx"
            time_it disk_floor_photo "./floor $(cat floor_imgpack_photo.words)"
            time_it disk_floor_flat "./floor $(cat floor_imgpack_flat.words)"
        fi
        time_it ${where}_imgpack_a_1 --prepare "sh -c 'cp one.grp a1.grp && sync a1.grp'" "$imgpack A a1.grp photo.pcx"
        time_it ${where}_imgpack_a_250 --prepare "sh -c 'cp many.grp a250.grp && sync a250.grp'" \
            "$imgpack A a250.grp photo.pcx"
        time_it ${where}_cat_250 "cat many.grp"
        time_it ${where}_map_250 --prepare "sh -c 'cp many.grp m250.grp && sync m250.grp'" "./map_floor m250.grp"
        time_it ${where}_audpack_c "$audpack C out.snd s.voc"
        time_it ${where}_sox "sox s.voc -t raw out.raw"
        if [ $where = disk ]; then
            PRELOAD=$disk/fsync_at_exit.so time_it disk_sox_fsync --output=./out.raw "sox s.voc -t raw -"
            time_it disk_floor_audpack "./floor $(cat floor_audpack.words)"
        fi
    done
    cd "$shm"
    time_it list_250 "$grptool list many.grp"
    time_it check_250 "$grptool check many.grp"
    time_it list_1 "$grptool list one.grp"
    time_it empty_main "./empty"
    time_it extract_100 "$grptool extract hundred.grp -o ours --force"
    time_it pnmtopng_100 "./pnmtopng_loop.sh"
    time_it sndtool_pack_50 "$sndtool pack ours.snd --force --rate 11025 $wavs"
    time_it sox_50 "./sox_loop.sh"
    round=$((round + 1))
done

cd "$shm"
ours_png=$(cat ours/*.png | wc -c)
peer_png=$(cat peer_png/*.png | wc -c)
# The packed sound against sox's own conversion of the same file.
"$sndtool" pack one.snd --force --rate 11025 wav/1.wav >/dev/null
"$sndtool" extract one.snd -o one >/dev/null
sox one/001.wav -t raw ours.u8
sox wav/1.wav -D -t raw -e unsigned-integer -b 8 -c 1 sox.u8 rate 10989.010989

python3 - "$shm" "$rounds" "$(ls -l "$shm/many.grp" | awk '{print $5}')" \
    "$(df -T "$disk" | awk 'NR == 2 {print $2}')" "$ours_png" "$peer_png" <<'PY'
import json, statistics, sys

work, rounds = sys.argv[1], int(sys.argv[2])
many_bytes, disk_fs = int(sys.argv[3]), sys.argv[4]
ours_png, peer_png = int(sys.argv[5]), int(sys.argv[6])


def result(name, r):
    with open(f"{work}/{name}.{r}.json") as f:
        return json.load(f)["results"][0]


def per_round(name):
    return [result(name, r)["median"] for r in range(1, rounds + 1)]


def fastest(name):
    return min(min(result(name, r)["times"]) for r in range(1, rounds + 1))


def row(job, ours, theirs, goal, note=""):
    """ours and theirs: lists of command names whose times add up."""
    top = [sum(t) for t in zip(*(per_round(n) for n in ours))]
    bottom = [sum(t) for t in zip(*(per_round(n) for n in theirs))]
    rs = sorted(t / b for t, b in zip(top, bottom))
    q = len(rs) // 4
    best = sum(fastest(n) for n in ours) / sum(fastest(n) for n in theirs)
    rows.append((job, f"{statistics.median(top) * 1000:.2f}", f"{statistics.median(bottom) * 1000:.2f}",
                 f"{statistics.median(rs):.2f} ({rs[q]:.2f}-{rs[len(rs) - 1 - q]:.2f})", f"{best:.2f}", goal, note))


with open(f"{work}/ours.u8", "rb") as f:
    ours_u8 = f.read()
with open(f"{work}/sox.u8", "rb") as f:
    sox_u8 = f.read()
worst = max(abs(a - b) for a, b in zip(ours_u8, sox_u8)) if len(ours_u8) == len(sox_u8) else None
samples = (f"samples: {len(ours_u8)} against sox's {len(sox_u8)}" if worst is None
           else f"samples within {worst} of sox's own")

rows = []
for where, fs in (("shm", "tmpfs"), ("disk", disk_fs)):
    durable = where == "disk"
    for pic in ("photo", "flat"):
        if durable:
            row(f"`imgpack C` {pic}, {fs} / `pcxtoppm {pic}.pcx > out.ppm` with its own `fsync` of it",
                [f"disk_imgpack_c_{pic}"], [f"disk_pcxtoppm_fsync_{pic}"], "")
            row(f"`imgpack C` {pic}, {fs} / its floor: a static program making the same system calls",
                [f"disk_imgpack_c_{pic}"], [f"disk_floor_{pic}"], "<= 1.2" if pic == "photo" else "")
        row(f"`imgpack C` {pic}, {fs} / `pcxtoppm {pic}.pcx > out.ppm`", [f"{where}_imgpack_c_{pic}"],
            [f"{where}_pcxtoppm_{pic}"], "<= 0.42" if pic == "photo" and not durable else "")
    row(f"`imgpack A` onto 250 images, {fs} / (onto 1 + `cat` of the {many_bytes / 1e6:.1f} MB file)",
        [f"{where}_imgpack_a_250"], [f"{where}_imgpack_a_1", f"{where}_cat_250"], "<= 0.85")
    row(f"`imgpack A` onto 250 images, {fs} / (onto 1 + the mapped walk's floor: mapping the file, a byte a page)",
        [f"{where}_imgpack_a_250"], [f"{where}_imgpack_a_1", f"{where}_map_250"], "")
    row(f"the best a mapped walk reaches, {fs}: (onto 1 + its floor) / (onto 1 + `cat`)",
        [f"{where}_imgpack_a_1", f"{where}_map_250"], [f"{where}_imgpack_a_1", f"{where}_cat_250"], "")
    if durable:
        row(f"`audpack C`, {fs} / `sox s.voc -t raw - > out.raw` with its own `fsync` of it", ["disk_audpack_c"],
            ["disk_sox_fsync"], "")
        row(f"`audpack C`, {fs} / its floor: a static program making the same system calls", ["disk_audpack_c"],
            ["disk_floor_audpack"], "")
    row(f"`audpack C`, {fs} / `sox s.voc -t raw out.raw`", [f"{where}_audpack_c"], [f"{where}_sox"], "")
row("`grptool list`, 250 images, tmpfs / `imgpack A` onto the same file", ["list_250"], ["shm_imgpack_a_250"],
    "<= 1.5")
row("`grptool check`, 250 images, tmpfs / `imgpack A` onto the same file", ["check_250"], ["shm_imgpack_a_250"],
    "<= 1.5")
row("`grptool list` of a 1-image file / a static `int main(){return 0;}`", ["list_1"], ["empty_main"], "<= 1.5")
row("`grptool extract` 100 images to PNG / a loop of `pnmtopng` over the same pictures", ["extract_100"],
    ["pnmtopng_100"], "<= 0.5, bytes <= 1.05",
    f"PNG bytes {ours_png / peer_png:.3f} x pnmtopng's")
row("`sndtool pack` 50 WAV (16-bit stereo 44.1 kHz, 1 s) `--rate 11025` / a loop of "
    "`sox IN -r 11025 -c 1 -b 8 -e unsigned-integer OUT.voc`", ["sndtool_pack_50"], ["sox_50"],
    "<= 0.5, samples within 1 of sox's", samples)

print(f"Whole runs in {rounds} rounds, on tmpfs and on {disk_fs}. Times: medians over the rounds of each round's")
print("median; ratio: median (and middle half) of the rounds' ratios; fastest: ratio of the fastest runs.")
print()
print("| job | ours ms | peer or floor ms | ratio | fastest | goal | note |")
print("|---|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
PY

if [ -n "$web_build" ]; then
    echo
    ROUNDS=$(( rounds < 10 ? rounds : 10 )) "$script_dir/../page/run.sh" "$build" "$web_build"
fi
