#!/bin/sh
# Runs every fuzz target for a bounded time on its seeds, all at once.
#   fuzz/run.sh [seconds]            (default 30 seconds a target)
# Environment: ZL_FUZZ_BUILD (default build/fuzz, made by
# `cmake --workflow --preset fuzz`), ZL_FUZZ_RUNS (stop each target after
# that many executions instead, the time still being the limit),
# ZL_FUZZ_TARGETS (a subset, e.g. "pcx grp"), ZL_FUZZ_WORKERS (processes
# per target in libFuzzer's fork mode, for long runs; default 1, no fork).
# A finding fails the script; its reproducer is left in <build>/artefacts/
# and the target's log in <build>/logs/. The corpus each run grows is kept in
# <build>/corpus/ and used again by the next run. Each target's executions a
# second are given by the clock and per second of the CPU time it used.
set -u
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZL_FUZZ_BUILD:-$root/build/fuzz}
targets=${ZL_FUZZ_TARGETS:-"pcx grp snd voc text utf8 draw"}
mkdir -p "$build/artefacts" "$build/logs" "$build/corpus"

# The font target's seeds from the generated fonts: the head of
# fuzz_text.cpp (English flags 0, Hangul flags 5), some text, the font file.
fonts=$build/corpus/text-fonts
mkdir -p "$fonts"
head19() { printf "$1\000\017\000\010\020\020\012\000\012\000\000\000\000\000\077\001\307\000"; }
if [ -f "$build/fonts/english.fnt" ]; then
    { head19 '\000'; printf '\013Hello World'; cat "$build/fonts/english.fnt"; } > "$fonts/english"
fi
if [ -f "$build/fonts/hangul.fnt" ]; then
    { head19 '\005'; printf '\006\210\141\262\245AB'; cat "$build/fonts/hangul.fnt"; } > "$fonts/hangul"
fi

pids=""
for t in $targets; do
    program=$build/fuzz/fuzz_$t
    if [ ! -x "$program" ]; then
        echo "fuzz/run.sh: $program not built (cmake --workflow --preset fuzz)" >&2
        exit 2
    fi
    mkdir -p "$build/corpus/$t"
    set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artefacts/$t-"
    [ -n "${ZL_FUZZ_RUNS:-}" ] && set -- "$@" -runs="$ZL_FUZZ_RUNS"
    [ "${ZL_FUZZ_WORKERS:-1}" -gt 1 ] && set -- "$@" -fork="$ZL_FUZZ_WORKERS"
    [ -f "$root/fuzz/dict/$t.dict" ] && set -- "$@" -dict="$root/fuzz/dict/$t.dict"
    set -- "$@" "$build/corpus/$t" "$root/fuzz/seeds/$t"
    [ "$t" = text ] && set -- "$@" "$fonts"
    # The CPU time the target used (its processes' user and system time, from
    # the shell's `times`), so that a busy machine can be allowed for.
    ( "$program" "$@"; s=$?; times > "$build/logs/$t.cpu"; exit $s ) > "$build/logs/$t.log" 2>&1 &
    pids="$pids $t:$!"
done

status=0
for entry in $pids; do
    t=${entry%%:*}
    if wait "${entry#*:}"; then result=ok; else result=FAILED; status=1; fi
    log=$build/logs/$t.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    if [ -z "$runs" ]; then  # fork mode: the last "#runs: ... time: Ns" line
        last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1)
        runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
        time=$(echo "$last" | sed -n 's/.* time: \([0-9]*\)s.*/\1/p')
        [ -n "$runs" ] && [ "${time:-0}" -gt 0 ] && speed=$((runs / time))
    fi
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
    cpu=$(sed -n 2p "$build/logs/$t.cpu" 2>/dev/null |
        awk -v runs="${runs:-0}" '{ t = 0; for (i = 1; i <= 2; ++i) { split($i, p, "m"); t += p[1] * 60 + p[2] }
                                     if (t > 0 && runs > 0) printf "%d", runs / t }')
    printf '%-6s %-6s %12s runs %8s/s %8s/s of CPU time  %s\n' "$t" "$result" "${runs:-?}" "${speed:-?}" \
        "${cpu:-?}" "$cov"
    if [ "$result" = FAILED ]; then
        grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$log" | head -n 5 | sed 's/^/    /'
    fi
done
exit $status
