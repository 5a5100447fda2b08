#!/usr/bin/env bash
# Cross-builds the 64-bit ARM Linux modules (VST3, LV2, CLAP), quillfen-render, the
# tests that run under qemu and the benchmarks:
#   build.sh BUILD_DIR
# gives BUILD_DIR/QuillfenSidechain_artefacts/Release/{VST3,LV2,CLAP}/... and
# BUILD_DIR/tools/quillfen-render for aarch64; `ctest --test-dir BUILD_DIR` runs the
# tests through qemu's user-mode emulator. Later runs rebuild only what changed. JUCE
# (third_party/JUCE) builds its helper juceaide for the build machine while this
# configures.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(mkdir -p "${1:?usage: $0 BUILD_DIR}" && cd "$1" && pwd)"
jobs="${QUILLFEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# A build folder configured against Debian's JUCE package starts afresh.
if [ -f "$build/CMakeCache.txt" ] && grep -q '^JUCE_DIR:' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi

cmake -S "$here" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$build" -j "$jobs" >&2
