#!/usr/bin/env bash
# Set-up, build and run in one place; the README's commands call this.
#   ./dev.sh demo    install what is missing, build, render the built-in demo
#   ./dev.sh test    install what is missing, build (the Windows module too), run every test
#   ./dev.sh build   install what is missing and build
#   ./dev.sh install [--system]
#                    build, then copy the VST3 and LV2 bundles to ~/.vst3 and ~/.lv2 and the
#                    CLAP module to ~/.clap (--system: /usr/local/lib/vst3, /usr/local/lib/lv2
#                    and /usr/lib/clap)
#   ./dev.sh windows cross-build the Windows module and its host tests (run under Wine by `test`)
#   ./dev.sh arm64   cross-build the 64-bit ARM Linux plug-ins, render tool, tests and
#                    benchmarks, then run the tests (and each benchmark once) under qemu
#                    (`test` runs the tests, `install` and `package` carry the files)
#   ./dev.sh package build both, then write the release files into dist/: the Debian
#                    package, the Windows installer, the archives and SHA256SUMS
#                    (with the arm64 cross build's package and archive)
#   ./dev.sh bench   build, run every benchmark and print their figures
#                    (further arguments go to each benchmark program, e.g. --details)
#   ./dev.sh drums [--kit NAME]... [--detector kick|peak]
#                    build and run the real-drum detector benchmark on Hydrogen's kits
#   ./dev.sh pluginval
#                    build, then run pluginval at strictness 10 over the VST3 bundle (part of `test`)
#   ./dev.sh ardour  build, then run the Ardour session tests alone (part of `test`) in the
#                    installed headless Ardour (ardour7-lua on Debian 12, ardour8-lua on Debian 13)
#   ./dev.sh sanitize
#                    build with clang's sanitizers and run the tests there (part of `test`):
#                    AddressSanitizer + UndefinedBehaviorSanitizer for the unit, host and
#                    editor tests and the fuzz targets' corpus replays and short runs,
#                    ThreadSanitizer for the threading tests
#   ./dev.sh debian13
#                    the Debian 13 stage of `test` on its own (needs `./dev.sh package` first):
#                    in a fresh Debian 13 root, the Debian 12 package's demo render against
#                    this build's, the README's build, the Ardour session tests in Ardour 8
#                    and the sanitizer builds and their tests
#   QUILLFEN_JOBS=N  caps the parallel jobs of the builds and test runs (default: every core)
#   ./dev.sh pictures
#                    build the render tool and the VST3, then make every picture the README and
#                    docs/user-guide.md show again with the command printed beside it
#   ./dev.sh fuzz [seconds]
#                    build the fuzz targets and run each for a bounded time (default 60 s)
#   ./dev.sh fuzz --long [seconds] [target...]
#                    the long run: the targets at once on every core with libFuzzer's -fork
#                    (default an hour; QUILLFEN_FUZZ_CORES caps the cores), going on past
#                    findings; prints inputs run, coverage and findings per target
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# ccache hashes paths under the clone relative to it, so a fresh clone elsewhere
# reuses what another clone compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
build="${QUILLFEN_BUILD_DIR:-$here/build}"
jobs="${QUILLFEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"
windows_build="${QUILLFEN_WINDOWS_BUILD_DIR:-$here/build-win}"
arm64_build="${QUILLFEN_ARM64_BUILD_DIR:-$here/build-arm64}"

# Debian 12 (bookworm) and 13 (trixie) name a few packages differently. Other
# releases are given Debian 12's names.
release="$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")" || release=""
case "$release" in
    trixie)
        clang_runtime=libclang-rt-19-dev   # Debian 13's clang is clang 19
        qemu_user=qemu-user                # statically linked; qemu-user-static is a transitional name there
        ;;
    *)
        clang_runtime=libclang-rt-14-dev
        qemu_user=qemu-user-static
        ;;
esac

packages=(
    cmake g++ make pkg-config ccache locales
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev
    libxrandr-dev libxcursor-dev libxcomposite-dev
    libxdamage-dev
    zlib1g-dev libpng-dev libjpeg-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    liblilv-dev
    libjsoncpp-dev
    xvfb xauth
    fonts-b612
    dpkg-dev
)

# The LV2 bundle's checks: lilv's lv2info, sord_validate and the LV2 schemas it
# validates against.
lv2_packages=(lilv-utils sordi lv2-dev)

# The real-drum detector benchmark and its test: Hydrogen's drum kits and libsndfile
# to decode their samples.
drum_packages=(hydrogen-drumkits hydrogen-data libsndfile1-dev)

# Headless Ardour for the LV2 sessions: the package is named ardour in both releases
# and brings ardour7-lua (Ardour 7) on Debian 12, ardour8-lua (Ardour 8) on Debian 13.
ardour_packages=(ardour)

# The Windows cross build and Wine to run its tests.
windows_packages=(g++-mingw-w64-x86-64-posix wine64)

# The 64-bit ARM Linux cross build: Debian's aarch64 toolchain, the :arm64 libraries
# JUCE and the tests link (multiarch), and qemu's user-mode emulator to run it.
arm64_packages=(crossbuild-essential-arm64 "$qemu_user"
    libasound2-dev:arm64 libfreetype-dev:arm64 libfontconfig1-dev:arm64 libx11-dev:arm64
    libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64 libxcursor-dev:arm64
    libxcomposite-dev:arm64 libjpeg-dev:arm64 libpng-dev:arm64 zlib1g-dev:arm64
    libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 libjsoncpp-dev:arm64)

# The release files and their tests: the Windows installer (NSIS), the man page
# (help2man), lintian, lv2info and man for the installed package, zip.
package_packages=(nsis help2man lintian lilv-utils man-db zip unzip)
dist="${QUILLFEN_DIST_DIR:-$here/dist}"

# What pluginval's build needs beyond the packages above (ladspa.h, GL headers).
pluginval_packages=(ladspa-sdk libgl-dev)

# clang with its sanitizer and libFuzzer runtimes.
sanitizer_packages=(clang "$clang_runtime")
asan_build="${QUILLFEN_ASAN_BUILD_DIR:-$here/build-asan}"
tsan_build="${QUILLFEN_TSAN_BUILD_DIR:-$here/build-tsan}"

# On Debian 12 the test command runs the sanitizer builds in a fresh Debian 13 root
# (tools/debian13/stage.sh), which also runs the README's build there and checks the
# Debian 12 package on Debian 13; elsewhere they run here. QUILLFEN_DEBIAN13_STAGE=0
# runs them here on Debian 12 too.
debian13_packages=(mmdebstrap)
debian13_stage() {
    [ "$release" = bookworm ] && [ "${QUILLFEN_DEBIAN13_STAGE:-1}" != 0 ]
}
run_debian13_stage() {
    as_root env CI="${CI:-}" QUILLFEN_JOBS="$jobs" ${QUILLFEN_DEBIAN13_CACHE:+QUILLFEN_DEBIAN13_CACHE="$QUILLFEN_DEBIAN13_CACHE"} \
        ${QUILLFEN_DEBIAN13_SKIP:+QUILLFEN_DEBIAN13_SKIP="$QUILLFEN_DEBIAN13_SKIP"} ${CCACHE_DISABLE:+CCACHE_DISABLE="$CCACHE_DISABLE"} \
        "$here/tools/debian13/stage.sh" "$here" "$build" "$dist"
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# A freshly booted machine's automatic updates can hold the package locks for minutes.
# apt-get install waits for dpkg's lock itself; apt-get update does not wait for the
# package lists' lock, so it is tried again while another apt holds that.
apt_lock_wait=(-o DPkg::Lock::Timeout=900)

apt_update() {
    local log tries=0
    until log="$(as_root apt-get "${apt_lock_wait[@]}" update -qq 2>&1)"; do
        if ! grep -q "Could not get lock" <<< "$log" || [ "$tries" -ge 90 ]; then
            printf '%s\n' "$log" >&2
            return 1
        fi
        [ "$tries" -gt 0 ] || echo "Waiting (up to 15 minutes) for another package manager, such as the system's automatic updates, to release the package lists' lock" >&2
        tries=$((tries + 1))
        sleep 10
    done
    [ -z "$log" ] || printf '%s\n' "$log" >&2
}

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}" >&2
        apt_update
        echo "(apt-get waits up to 15 minutes for dpkg's lock if another package manager holds it)" >&2
        as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_lock_wait[@]}" install -y -qq --no-install-recommends \
            "${missing[@]}" >&2
    fi
}

# The :arm64 packages need the architecture known to dpkg before apt-get update.
install_arm64_missing() {
    dpkg --print-foreign-architectures | grep -qx arm64 || as_root dpkg --add-architecture arm64
    install_missing "${arm64_packages[@]}"
}

# The arm64 tests under qemu (CTest calls the emulator), the benchmarks among them once
# as a smoke run; the platform and package tests run in the native build only, which
# the arm64 configure step says.
run_arm64_tests() {
    with_display ctest --test-dir "$arm64_build" --output-on-failure -j "$jobs"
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

# clang builds of everything, JUCE included, with the given -fsanitize list.
sanitized_build() {
    local dir="$1" sanitizers="$2"
    shift 2
    CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILLFEN_SANITIZE="$sanitizers" "$@" >&2
}

# Any report fails the run; leaks included. clang 14's leak checker misreads the
# dynamic TLS of a module a process has loaded and unloaded again (glibc 2.36) and
# crashes at exit ("Tracer caught signal 11"); without __tls_get_addr tracking it
# leaves that TLS out of its roots, which can add a report but never hide one.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

# The threading tests: blocks on an audio thread against curve installs, saves,
# program changes, learn presses, and the host stress through the module.
tsan_tests='^(Threads|RealtimeSafety|HostStress)\.'

run_sanitized_tests() {
    # One ASan + UBSan build serves the tests and the fuzz targets (their coverage
    # instrumentation is inert outside the fuzzers).
    sanitized_build "$asan_build" address,undefined -DQUILLFEN_FUZZ=ON
    cmake --build "$asan_build" -j "$jobs" >&2
    with_display ctest --test-dir "$asan_build" --output-on-failure -j "$jobs"

    sanitized_build "$tsan_build" thread
    cmake --build "$tsan_build" -j "$jobs" --target quillfen_plugin_tests quillfen_host_tests >&2
    with_display ctest --test-dir "$tsan_build" --output-on-failure -j "$jobs" -R "$tsan_tests"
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
        if debian13_stage; then stage_packages=("${debian13_packages[@]}"); else stage_packages=("${sanitizer_packages[@]}"); fi
        install_missing "${packages[@]}" "${lv2_packages[@]}" "${ardour_packages[@]}" "${windows_packages[@]}" \
            "${package_packages[@]}" "${stage_packages[@]}" "${pluginval_packages[@]}" "${drum_packages[@]}"
        install_arm64_missing
        configure_and_build -DQUILLFEN_WINDOWS_BUILD_DIR="$windows_build" -DQUILLFEN_DIST_DIR="$dist" \
            -DQUILLFEN_ARM64_BUILD_DIR="$arm64_build"
        # The platform tests check the Windows module and run its host tests under Wine,
        # the package tests install the release files.
        "$here/tools/windows/build.sh" "$windows_build"
        "$here/tools/arm64/build.sh" "$arm64_build"
        "$here/tools/package/package.sh" "$build" "$windows_build" "$dist" "$arm64_build" >&2
        with_display ctest --test-dir "$build" --output-on-failure -j "$jobs"
        run_arm64_tests
        with_display "$here/tools/pluginval/validate.sh" "$build" "$jobs"
        if debian13_stage; then run_debian13_stage; else run_sanitized_tests; fi
        ;;
    debian13)
        install_missing "${debian13_packages[@]}"
        run_debian13_stage
        ;;
    drums)
        install_missing "${packages[@]}" "${drum_packages[@]}"
        cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
        cmake --build "$build" -j "$jobs" --target quillfen-drum-bench >&2
        "$build/tools/drums/quillfen-drum-bench" "$@"
        ;;
    pluginval)
        install_missing "${packages[@]}" "${pluginval_packages[@]}"
        configure_and_build
        with_display "$here/tools/pluginval/validate.sh" "$build" "$jobs"
        ;;
    ardour)
        install_missing "${packages[@]}" "${ardour_packages[@]}"
        cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
        cmake --build "$build" -j "$jobs" --target quillfen_platform_tests >&2
        with_display ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^ArdourSession\.'
        ;;
    sanitize)
        install_missing "${packages[@]}" "${sanitizer_packages[@]}"
        run_sanitized_tests
        ;;
    fuzz)
        install_missing "${packages[@]}" "${sanitizer_packages[@]}"
        QUILLFEN_FUZZ_BUILD_DIR="${QUILLFEN_FUZZ_BUILD_DIR:-$asan_build}" "$here/tools/fuzz/run-fuzzers.sh" "$@"
        ;;
    install)
        install_missing "${packages[@]}"
        configure_and_build
        # The arm64 cross build's VST3 module joins the bundle when it has been built.
        arm64_artefacts="$arm64_build/QuillfenSidechain_artefacts/Release"
        if [ -d "$arm64_artefacts/VST3/Quillfen Sidechain.vst3/Contents/aarch64-linux" ]; then
            export QUILLFEN_ARM64_ARTEFACTS="$arm64_artefacts"
        else
            echo "No arm64 build ($arm64_build): the VST3 bundle gets the x86-64 module only" >&2
        fi
        "$here/tools/install/install-plugins.sh" "$build/QuillfenSidechain_artefacts/Release" "$@"
        ;;
    arm64)
        install_missing "${packages[@]}"
        install_arm64_missing
        "$here/tools/arm64/build.sh" "$arm64_build"
        run_arm64_tests
        echo "arm64 plug-ins: $arm64_build/QuillfenSidechain_artefacts/Release" >&2
        ;;
    windows)
        install_missing "${packages[@]}" "${windows_packages[@]}"
        "$here/tools/windows/build.sh" "$windows_build"
        echo "Windows module: $windows_build/QuillfenSidechain_artefacts/Release/VST3/Quillfen Sidechain.vst3" >&2
        ;;
    package)
        install_missing "${packages[@]}" "${windows_packages[@]}" "${package_packages[@]}"
        install_arm64_missing
        configure_and_build -DQUILLFEN_WINDOWS_BUILD_DIR="$windows_build" -DQUILLFEN_DIST_DIR="$dist" \
            -DQUILLFEN_ARM64_BUILD_DIR="$arm64_build"
        "$here/tools/windows/build.sh" "$windows_build"
        "$here/tools/arm64/build.sh" "$arm64_build"
        "$here/tools/package/package.sh" "$build" "$windows_build" "$dist" "$arm64_build" >&2
        echo "Release files: $dist" >&2
        ;;
    pictures)
        install_missing "${packages[@]}"
        cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
        cmake --build "$build" -j "$jobs" --target quillfen-render QuillfenSidechain_VST3 >&2
        with_display "$here/tools/docs/refresh-pictures.sh" "$build"
        ;;
    bench)
        install_missing "${packages[@]}"
        configure_and_build
        for program in "$build"/bench/quillfen-bench-*; do
            with_display "$program" "$@"
        done
        ;;
    *)
        echo "usage: $0 {demo|test|build|install [--system]|windows|arm64|package|bench|pluginval|ardour|sanitize|debian13|fuzz [seconds]|pictures}" >&2
        exit 2
        ;;
esac
