#!/usr/bin/env bash
# Cross-builds the Windows x86-64 module with mingw-w64, and the host tests that
# check it under Wine (tools/windows/run-host-tests.sh):
#   build.sh BUILD_DIR
# gives BUILD_DIR/QuillfenSidechain_artefacts/Release/VST3/Quillfen Sidechain.vst3
# (the DLL in Contents/x86_64-win/) and BUILD_DIR/tools/windows/quillfen_host_tests.exe.
# Later runs rebuild only what changed. JUCE (third_party/JUCE) builds its helper
# juceaide for the build machine while this configures.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(mkdir -p "${1:?usage: $0 BUILD_DIR}" && cd "$1" && pwd)"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
jobs="${QUILLFEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# A build folder configured against Debian's JUCE package starts afresh.
if [ -f "$build/CMakeCache.txt" ] && grep -q '^JUCE_DIR:' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi

cmake -S "$here" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release >&2
cmake --build "$build" -j "$jobs" >&2
