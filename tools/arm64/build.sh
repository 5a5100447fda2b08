#!/usr/bin/env bash
# Cross-builds the 64-bit ARM Linux modules (VST3, LV2, CLAP), quillfen-render, the
# tests that run under qemu and the benchmarks:
#   build.sh BUILD_DIR
# gives BUILD_DIR/QuillfenSidechain_artefacts/Release/{VST3,LV2,CLAP}/... and
# BUILD_DIR/tools/quillfen-render for aarch64; `ctest --test-dir BUILD_DIR` runs the
# tests through qemu's user-mode emulator. Later runs rebuild only what changed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(mkdir -p "${1:?usage: $0 BUILD_DIR}" && cd "$1" && pwd)"
jobs="${QUILLFEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# The build machine's JUCE package: its CMake files and juceaide serve the cross
# build, but the package search does not look in that multiarch folder then.
juce_dir="$(ls -d /usr/lib/*/cmake/JUCE-7.0.5 2>/dev/null | head -n 1)"
[ -n "$juce_dir" ] || { echo "JUCE 7.0.5 CMake package not found (Debian juce-modules-source)" >&2; exit 1; }

cmake -S "$here" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$juce_dir" >&2
cmake --build "$build" -j "$jobs" >&2
