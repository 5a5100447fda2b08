#!/usr/bin/env bash
# Set-up, build and run in one place; the README's commands call this.
#   ./dev.sh demo    install what is missing, build, render the built-in demo
#   ./dev.sh test    install what is missing, build (the Windows module too), run every test
#   ./dev.sh build   install what is missing and build
#   ./dev.sh install [--system]
#                    build, then copy the VST3 and LV2 bundles to ~/.vst3 and ~/.lv2
#                    (--system: /usr/local/lib/vst3 and /usr/local/lib/lv2)
#   ./dev.sh windows cross-build the Windows module and its host tests (run under Wine by `test`)
#   ./dev.sh bench   build, run every benchmark and print their figures
#                    (further arguments go to each benchmark program, e.g. --details)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${QUILLFEN_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
windows_build="${QUILLFEN_WINDOWS_BUILD_DIR:-$here/build-win}"

packages=(
    cmake g++ make pkg-config ccache locales
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev
    libxrandr-dev libxcursor-dev libxcomposite-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    liblilv-dev
    xvfb xauth
)

# The Windows cross build (apt-get source needs dpkg-dev) and Wine to run its tests.
windows_packages=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine64)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}" >&2
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    fi
}

configure_and_build() {
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >&2
    cmake --build "$build" -j "$jobs" >&2
}

# Runs a command under a virtual X server unless a display is already there.
with_display() {
    if [ -n "${DISPLAY:-}" ] && [ "${CI:-}" != "true" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
    fi
}

cmd="${1:-demo}"
shift || true

case "$cmd" in
    build)
        install_missing "${packages[@]}"
        configure_and_build
        ;;
    demo)
        install_missing "${packages[@]}"
        configure_and_build
        out="${1:-$here/out/demo.wav}"
        mkdir -p "$(dirname "$out")"
        "$build/tools/quillfen-render" --out "$out"
        ;;
    test)
        install_missing "${packages[@]}" "${windows_packages[@]}"
        configure_and_build -DQUILLFEN_WINDOWS_BUILD_DIR="$windows_build"
        # The platform tests check the Windows module and run its host tests under Wine.
        "$here/tools/windows/build.sh" "$windows_build"
        with_display ctest --test-dir "$build" --output-on-failure -j "$jobs"
        ;;
    install)
        install_missing "${packages[@]}"
        configure_and_build
        "$here/tools/install/install-plugins.sh" "$build/QuillfenSidechain_artefacts/Release" "$@"
        ;;
    windows)
        install_missing "${packages[@]}" "${windows_packages[@]}"
        "$here/tools/windows/build.sh" "$windows_build"
        echo "Windows module: $windows_build/QuillfenSidechain_artefacts/Release/VST3/Quillfen Sidechain.vst3" >&2
        ;;
    bench)
        install_missing "${packages[@]}"
        configure_and_build
        for program in "$build"/bench/quillfen-bench-*; do
            with_display "$program" "$@"
        done
        ;;
    *)
        echo "usage: $0 {demo|test|build|install [--system]|windows|bench}" >&2
        exit 2
        ;;
esac
