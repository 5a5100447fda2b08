#!/bin/sh
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for a bounded time
# on a scratch copy of its committed corpus, then prints one line per target.
#   tools/fuzz/run-fuzzers.sh [seconds-per-target]
# The build goes to $QUILLFEN_FUZZ_BUILD_DIR (default <repo>/build-fuzz). Needs clang
# and libclang-rt-14-dev; this script installs nothing (./dev.sh fuzz does).
set -eu

seconds=${1:-60}
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${QUILLFEN_FUZZ_BUILD_DIR:-$repo/build-fuzz}
targets="curve state state_structured process"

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
cmake --build "$build" -j6 --target "$@"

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
