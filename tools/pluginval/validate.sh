#!/usr/bin/env bash
# pluginval (Tracktion's plug-in validator) at its strictest over the built Linux VST3
# bundle, editor tests included, for a list of fixed seeds and one seed drawn at random
# per run. Every seed is printed; replay one with the command printed for a failure.
#   usage: validate.sh BUILD_DIR [JOBS]
# Builds pluginval out of tree into BUILD_DIR/pluginval (with ccache when there is one)
# from its copy in third_party/pluginval, against the JUCE in third_party/JUCE, with its
# allocation functions exported (below).
# Needs an X display (dev.sh runs it under xvfb-run). QUILLFEN_PLUGINVAL_SEEDS="a b c"
# replaces the seed list. Any failure fails the run.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:?usage: validate.sh BUILD_DIR [JOBS]}" && pwd)"
parallel="${2:-$(nproc 2>/dev/null || echo 2)}"
source_dir="$root/third_party/pluginval"
bundle="$build/QuillfenSidechain_artefacts/Release/VST3/Quillfen Sidechain.vst3"
out="$build/pluginval"

if [ ! -f "$source_dir/CMakeLists.txt" ]; then
    echo "pluginval's source is not at $source_dir: the clone is incomplete" >&2
    exit 1
fi

if [ ! -d "$bundle" ]; then
    echo "no VST3 bundle at $bundle: build first" >&2
    exit 1
fi

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # JUCE's helper juceaide is configured on its own while pluginval configures; it
    # takes the launcher from the environment.
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

# pluginval counts allocations during process through its own operator new and delete,
# but it links libstdc++ statically and exports neither, so a module would keep calling
# the ones in libstdc++ and its allocations would go unseen. Exported, they take the
# module's calls too.
exported=""
for symbol in _Znwm _Znam _ZdlPv _ZdaPv _ZdlPvm _ZdaPvm; do
    exported+="${exported:+,}--export-dynamic-symbol=$symbol"
done

# A build folder configured from another copy of the sources (before they were in
# third_party/), or against Debian's JUCE package, would refuse them: it starts afresh.
if [ -f "$out/CMakeCache.txt" ] && { ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$source_dir" "$out/CMakeCache.txt" ||
                                     grep -q '^JUCE_DIR:' "$out/CMakeCache.txt"; }; then
    rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi

cmake -S "$source_dir" -B "$out" -DCMAKE_BUILD_TYPE=Release -DPLUGINVAL_FETCH_JUCE=OFF "${launcher[@]}" \
    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,$exported" >&2
cmake --build "$out" --target pluginval -j "$parallel" >&2
pluginval="$out/pluginval_artefacts/Release/pluginval"

if ! nm -D --defined-only "$pluginval" | grep -q ' _Znwm$'; then
    echo "$pluginval does not export operator new: its allocation test would not see the module" >&2
    exit 1
fi

# The seeds of the restore faults found so far, and others; then a new one each run.
read -r -a seeds <<< "${QUILLFEN_PLUGINVAL_SEEDS:-1 7 42 100 101 102 103 104 105 7777}"
if [ -z "${QUILLFEN_PLUGINVAL_SEEDS:-}" ]; then
    seeds+=("$(( (RANDOM << 15 | RANDOM) % 900000 + 100000 ))")     # never one of the fixed ones
fi

logs="$out/logs"
rm -rf "$logs"
mkdir -p "$logs"

# Tests that must run: the ones this build compiles in beyond upstream's default set,
# and the ones a restore or editor fault shows in.
required=("Allocations during process" "Process called with a larger than prepared block size"
          "Editor" "Editor stress" "Plugin state restoration" "Fuzz parameters")

validate_seed() {
    local seed="$1" log="$logs/seed-$1.log" status=0
    "$pluginval" --strictness-level 10 --random-seed "$seed" --validate "$bundle" > "$log" 2>&1 || status=$?

    for name in "${required[@]}"; do
        if ! grep -qxF "Starting tests in: pluginval / $name..." "$log"; then
            echo "!!! the test \"$name\" did not run" >> "$log"
            status=1
        fi
    done

    echo "$status" > "$logs/seed-$seed.status"
}

echo "pluginval at strictness 10 with the editor tests, seeds: ${seeds[*]}" >&2

for seed in "${seeds[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
        wait -n || true
    done
    validate_seed "$seed" &
done
wait

failed=0
for seed in "${seeds[@]}"; do
    if [ "$(cat "$logs/seed-$seed.status")" = "0" ]; then
        echo "pluginval seed $seed: passed" >&2
    else
        failed=1
        echo "pluginval seed $seed: FAILED (log: $logs/seed-$seed.log)" >&2
        grep -E '^!!!|\*\*\* FAILED' "$logs/seed-$seed.log" | head -40 >&2 || true
        echo "  replay: $pluginval --strictness-level 10 --random-seed $seed --validate \"$bundle\"" >&2
    fi
done

exit "$failed"
