#!/bin/sh
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a bounded time
# on a scratch copy of its committed corpus, then prints one line per target.
#   tools/fuzz/run-fuzzers.sh [seconds-per-target]
#   tools/fuzz/run-fuzzers.sh --long [seconds] [target...]
# The long run (default an hour, every target) fuzzes the targets at once with
# libFuzzer's -fork, sharing every core between them ($QUILLFEN_FUZZ_CORES caps the
# cores), and keeps going past crashes so that it reports every finding: one line per
# target with inputs run, coverage (cov, ft), corpus size and the crashes, timeouts
# and out-of-memory inputs, kept under <build>/fuzz-run/<target>/artifacts/.
# The build goes to $QUILLFEN_FUZZ_BUILD_DIR (default <repo>/build-fuzz). Needs clang
# and libclang-rt-14-dev; this script installs nothing (./dev.sh fuzz does).
set -eu

long=0
if [ "${1:-}" = --long ]; then
    long=1
    shift
fi

seconds=${1:-$([ $long -eq 1 ] && echo 3600 || echo 60)}
[ $# -gt 0 ] && shift
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUILLFEN_FUZZ_BUILD_DIR:-$repo/build-fuzz}
targets=${*:-"curve state state_structured state_sequence process"}

case $seconds in
    ''|*[!0-9]*) echo "usage: $0 [seconds-per-target]" >&2; exit 2 ;;
esac

export CCACHE_BASEDIR="$repo" CCACHE_NOHASHDIR=true
mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLFEN_SANITIZE=address,undefined -DQUILLFEN_FUZZ=ON > "$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; exit 1; }
set --
for t in $targets; do set -- "$@" quillfen_fuzz_$t; done
cmake --build "$build" -j"${QUILLFEN_JOBS:-6}" --target "$@"

if [ $long -eq 1 ]; then
    cores=${QUILLFEN_FUZZ_CORES:-$(nproc 2>/dev/null || echo 2)}
    count=$(echo $targets | wc -w)
    forks=$((cores / count))
    [ $forks -ge 1 ] || forks=1

    for t in $targets; do
        work=$build/fuzz-run/$t
        rm -rf "$work"
        mkdir -p "$work/corpus" "$work/artifacts"
        cp "$repo/tests/fuzz/corpus/$t/"* "$work/corpus/"
        # Fork mode runs the inputs in child processes, -fork at a time, merging what
        # they find into the corpus; -ignore_crashes goes on after a finding.
        (cd "$work" && "$build/tests/fuzz/quillfen_fuzz_$t" "$work/corpus" -fork="$forks" -ignore_crashes=1 \
            -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
            -max_len=8192 -artifact_prefix="$work/artifacts/" > "$work/log.txt" 2>&1) &
    done
    wait

    status=0
    for t in $targets; do
        work=$build/fuzz-run/$t
        # Fork mode's progress lines: "#<runs>: cov: <n> ft: <n> corp: <n> exec/s <n>
        # oom/timeout/crash: <a>/<b>/<c> time: <s>s ..."
        last=$(grep -a '^#[0-9]*: cov:' "$work/log.txt" | tail -n 1)
        runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
        cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
        ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
        corp=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\).*/\1/p')
        time=$(echo "$last" | sed -n 's/.* time: \([0-9]*\)s.*/\1/p')
        # Inputs per second per core, over the whole run.
        rate=$([ -n "$runs" ] && [ "${time:-0}" -gt 0 ] && echo $((runs / time / forks)) || echo '?')
        failures=$(echo "$last" | sed -n 's/.* oom\/timeout\/crash: \([0-9/]*\).*/\1/p')
        found=$(ls "$work/artifacts" 2>/dev/null | wc -l)
        [ "$found" -eq 0 ] || status=1
        printf '%-17s %12s runs in %6ss on %s cores (%s/s per core)  cov %6s  ft %7s  corpus %6s  oom/timeout/crash %s  artifacts %s\n' \
            "$t" "${runs:-?}" "${time:-?}" "$forks" "$rate" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${failures:-?}" "$found"
    done

    [ $status -eq 0 ] || echo "findings: $build/fuzz-run/<target>/artifacts/, logs: $build/fuzz-run/<target>/log.txt" >&2
    exit $status
fi

status=0
for t in $targets; do
    work=$build/fuzz-run/$t
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$repo/tests/fuzz/corpus/$t/"* "$work/corpus/"

    if "$build/tests/fuzz/quillfen_fuzz_$t" "$work/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=20 -max_len=8192 -artifact_prefix="$work/artifacts/" -print_final_stats=1 > "$work/log.txt" 2>&1
    then
        result=ok
    else
        result=FAILED
        status=1
    fi

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log.txt" | tail -n 1)
    cov=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$work/log.txt" | tail -n 1)
    crash=$(ls "$work/artifacts" 2>/dev/null | head -n 1)
    printf '%-17s %-6s %10s runs %7s/s  cov %6s  %s\n' "$t" "$result" "${runs:-?}" "${rate:-?}" "${cov:-?}" \
        "${crash:+crash: $work/artifacts/$crash}"
done

[ $status -eq 0 ] || echo "logs: $build/fuzz-run/<target>/log.txt" >&2
exit $status
