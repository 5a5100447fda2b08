#!/usr/bin/env bash
# The Debian 13 stage: makes a fresh Debian 13 ("trixie") root with mmdebstrap from
# Debian's archive (the one this machine's apt sources name), and inside it
#   1. installs the Debian 12 package from DIST_DIR with apt-get and checks that its
#      render tool renders the demo to the same bits as BUILD_DIR's tool does here;
#   2. runs the README's build (./dev.sh demo: dev.sh installs its packages itself),
#      whose demo render must be the same bits too;
#   3. runs the Ardour session tests in that build against Debian 13's Ardour 8
#      (./dev.sh ardour installs it);
#   4. runs the sanitizer builds and their tests with Debian 13's clang (./dev.sh sanitize).
# The root lives in a temporary folder that is removed on exit, whatever happens.
#   stage.sh SOURCE_DIR BUILD_DIR DIST_DIR
# Needs root (mmdebstrap's root mode, chroot, mounts). QUILLFEN_JOBS passes through;
# QUILLFEN_DEBIAN13_CACHE (default ~/.cache/quillfen-debian13) keeps the downloaded
# packages and the root's ccache (Debian 13's compilers, its own) for the next run; QUILLFEN_DEBIAN13_SKIP="demo ardour sanitize" leaves steps out.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "${1:?usage: $0 SOURCE_DIR BUILD_DIR DIST_DIR}" && pwd)"
build="$(cd "${2:?usage: $0 SOURCE_DIR BUILD_DIR DIST_DIR}" && pwd)"
dist="$(cd "${3:?usage: $0 SOURCE_DIR BUILD_DIR DIST_DIR}" && pwd)"
jobs="${QUILLFEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cache="${QUILLFEN_DEBIAN13_CACHE:-${HOME:-/root}/.cache/quillfen-debian13}"
skip="${QUILLFEN_DEBIAN13_SKIP:-}"
suite=trixie

fail() {
    echo "Debian 13 stage FAILED: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "needs root (mmdebstrap, chroot and the mounts of the root)"
command -v mmdebstrap > /dev/null || fail "mmdebstrap is not installed (apt-get install mmdebstrap)"

version="$(head -n 1 "$source_dir/VERSION")"
deb="$dist/quillfen-sidechain_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb (./dev.sh package makes it)"
[ -x "$build/tools/quillfen-render" ] || fail "no render tool in $build/tools (./dev.sh build makes it)"


# Everything lives in one temporary folder. The root's mounts are made in a private
# mount namespace (below), so they end with it even if it is killed; the folder is
# removed only once nothing is mounted under it any more.
work="$(mktemp -d "${TMPDIR:-/tmp}/quillfen-debian13.XXXXXX")"
cleanup() {
    local status=$?
    if findmnt -rn -o TARGET | grep -q "^$work/"; then
        echo "Debian 13 stage: mounts are left under $work; it is not removed" >&2
    else
        rm -rf --one-file-system "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap "exit 1" TERM INT HUP
root="$work/root"

# Each step's time, and the processor time its processes took (what it would take
# on one core), for the CI's time budget.
# cpu_seconds VAR: the finished child processes' user and system time so far. `times`
# runs in this shell itself: in a pipe or $(...) it would count that subshell's only.
cpu_seconds() {
    times > "$work/times"
    printf -v "$1" '%s' "$(tail -n 1 "$work/times" \
        | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }')"
}
started=$SECONDS
step_started=$SECONDS
step_cpu=0
step() {
    echo "== Debian 13 stage: $* (after $((SECONDS - started)) s)" >&2
    step_started=$SECONDS
    cpu_seconds step_cpu
}
step_done() {
    local now
    cpu_seconds now
    echo "== Debian 13 stage: $1 took $((SECONDS - step_started)) s (processor time $((now - step_cpu)) s)" >&2
}

#---------------------------------------------------------------------------------
step "the host's demo render (Debian 12)"
reference="$work/debian12.wav"
"$build/tools/quillfen-render" --out "$reference" > "$work/debian12.log" 2>&1 \
    || { cat "$work/debian12.log" >&2; fail "the host's render tool ($build/tools/quillfen-render) did not render the demo"; }

#---------------------------------------------------------------------------------
step "making the Debian 13 root"
"$here/archive-sources.sh" "$suite" > "$work/$suite.sources" || fail "cannot derive Debian 13's archive from this machine's apt sources"
mmdebstrap --quiet --variant=apt --mode=root --format=directory \
    --include=debian-archive-keyring,ca-certificates \
    "$suite" "$root" "$work/$suite.sources" || fail "mmdebstrap could not make the Debian 13 root"
# The name of the distribution the root is: the check the build's package names go by.
grep -qx "VERSION_CODENAME=$suite" "$root/etc/os-release" || fail "the root is not Debian 13: $(grep PRETTY_NAME "$root/etc/os-release")"
step_done "making the root"

# The source as a copy (the build trees go outside it, in the root's own /build);
# the host's build trees, release files and renders stay out.
mkdir -p "$root/src/quillfen-sidechain" "$root/build" "$root/deb"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./dist --exclude=./out -cf - . \
    | tar -C "$root/src/quillfen-sidechain" -xf -
cp "$deb" "$root/deb/"
cp /etc/resolv.conf "$root/etc/resolv.conf"

# An X server's socket is abstract, shared with the machine across the chroot: the
# display xvfb-run -a picks in the root (from 99 up, the first without a lock file in
# the root's /tmp) can be one a server on the machine holds, and the root's tests would
# then draw on that server. Lock files up to 199 send the root's servers to 200 and up,
# past those the machine's own xvfb-run -a takes.
for display in $(seq 99 199); do : > "$root/tmp/.X$display-lock"; done

# Downloaded packages from earlier runs, as hard links (cheap; copied where the cache
# sits on another file system). Whatever this run downloads goes back the same way.
mkdir -p "$cache/archives" "$cache/ccache" "$root/var/cache/apt/archives"
find "$cache/archives" -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$root/var/cache/apt/archives" {} + 2>/dev/null \
    || find "$cache/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$root/var/cache/apt/archives" {} +

#---------------------------------------------------------------------------------
# The steps inside the root, each a shell command run by chroot with a clean
# environment, under the private mount namespace that has /proc, /dev and a private
# /dev/shm mounted into the root.
inside="$work/inside.sh"
cat > "$inside" << 'EOF'
set -euo pipefail
root="$1" ccache="$2" step="$3"
mounts=()
unmount() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" || umount -l "${mounts[i]}"; done
}
trap unmount EXIT
mount_into() {
    mount "$@"
    mounts+=("${!#}")
}
mount_into -t proc proc "$root/proc"
mount_into --bind /dev "$root/dev"
mount_into --bind /dev/pts "$root/dev/pts"
mount_into -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
mkdir -p "$root/root/.cache/ccache"
mount_into --bind "$ccache" "$root/root/.cache/ccache"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin \
    LANG=C.UTF-8 CI="${CI:-}" QUILLFEN_JOBS="$QUILLFEN_JOBS" ${CCACHE_DISABLE:+CCACHE_DISABLE="$CCACHE_DISABLE"} \
    CCACHE_DIR=/root/.cache/ccache CCACHE_BASEDIR=/src \
    QUILLFEN_BUILD_DIR=/build/release QUILLFEN_ASAN_BUILD_DIR=/build/asan QUILLFEN_TSAN_BUILD_DIR=/build/tsan \
    bash -euo pipefail -c "$step"
EOF
in_root() {
    QUILLFEN_JOBS="$jobs" unshare --mount --propagation private bash "$inside" "$root" "$cache/ccache" "$1"
}

keep_downloads() {
    find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$cache/archives" {} + 2>/dev/null \
        || find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$cache/archives" {} + \
        || true
}

#---------------------------------------------------------------------------------
step "installing the Debian 12 package into Debian 13 and rendering the demo with it"
in_root "apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /deb/$(basename "$deb") > /build/deb-install.log 2>&1 \
    || { cat /build/deb-install.log >&2; exit 1; }
quillfen-render --out /build/debian13.wav > /build/debian13-render.log 2>&1 \
    || { cat /build/debian13-render.log >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq --autoremove quillfen-sidechain > /build/deb-purge.log 2>&1 \
    || { cat /build/deb-purge.log >&2; exit 1; }" \
    || { keep_downloads; fail "the Debian 12 package did not install, render the demo or purge on Debian 13"; }
host_hash="$(sha256sum < "$reference" | cut -d' ' -f1)"
root_hash="$(sha256sum < "$root/build/debian13.wav" | cut -d' ' -f1)"
echo "demo render: Debian 12 host $host_hash, Debian 12 package on Debian 13 $root_hash" >&2
[ "$host_hash" = "$root_hash" ] || { keep_downloads; fail "the Debian 12 package renders the demo differently on Debian 13 ($root_hash, not $host_hash)"; }
step_done "the package check"

if [[ " $skip " != *" demo "* ]]; then
    step "the README's build in Debian 13 (./dev.sh demo)"
    in_root "cd /src/quillfen-sidechain && ./dev.sh demo /build/demo.wav" \
        || { keep_downloads; fail "./dev.sh demo failed on Debian 13"; }
    built_hash="$(sha256sum < "$root/build/demo.wav" | cut -d' ' -f1)"
    echo "demo render of the Debian 13 build: $built_hash" >&2
    [ "$built_hash" = "$host_hash" ] || { keep_downloads; fail "the Debian 13 build renders the demo differently ($built_hash, not $host_hash)"; }
    step_done "./dev.sh demo"
fi

if [[ " $skip " != *" ardour "* ]]; then
    # In the README's build tree (/build/release), which has built the platform tests.
    step "the Ardour session tests in Debian 13's Ardour 8 (./dev.sh ardour)"
    in_root "cd /src/quillfen-sidechain && ./dev.sh ardour && ardour8-lua --version >&2" \
        || { keep_downloads; fail "./dev.sh ardour failed on Debian 13 (or its Ardour is not Ardour 8)"; }
    step_done "./dev.sh ardour"
fi

if [[ " $skip " != *" sanitize "* ]]; then
    step "the sanitizer builds and their tests with Debian 13's clang (./dev.sh sanitize)"
    in_root "cd /src/quillfen-sidechain && ./dev.sh sanitize" \
        || { keep_downloads; fail "./dev.sh sanitize failed on Debian 13"; }
    step_done "./dev.sh sanitize"
fi

keep_downloads
echo "== Debian 13 stage passed in $((SECONDS - started)) s" >&2
