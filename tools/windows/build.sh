#!/usr/bin/env bash
# Cross-builds the Windows x86-64 module with mingw-w64, and the host tests that
# check it under Wine (tools/windows/run-host-tests.sh):
#   build.sh BUILD_DIR
# gives BUILD_DIR/QuillfenSidechain_artefacts/Release/VST3/Quillfen Sidechain.vst3
# (the DLL in Contents/x86_64-win/) and BUILD_DIR/tools/windows/quillfen_host_tests.exe.
# Later runs rebuild only what changed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(mkdir -p "${1:?usage: $0 BUILD_DIR}" && cd "$1" && pwd)"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
jobs="${QUILLFEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# The host's JUCE package: its CMake files and its Linux juceaide serve the cross
# build too, but the package search does not look in the multiarch folder then.
juce_dir="$(ls -d /usr/lib/*/cmake/JUCE-7.0.5 2>/dev/null | head -n 1)"
[ -n "$juce_dir" ] || { echo "JUCE 7.0.5 CMake package not found (Debian juce-modules-source)" >&2; exit 1; }

"$here/tools/windows/build-image-libs.sh" "$build/deps" "$toolchain"

cmake -S "$here" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DJUCE_DIR="$juce_dir" \
    -DQUILLFEN_MINGW_PREFIX="$build/deps/prefix" >&2
cmake --build "$build" -j "$jobs" >&2
