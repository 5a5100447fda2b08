#!/usr/bin/env bash
# The Debian package as built: lintian has nothing worse than informational tags,
# it holds exactly the plug-ins, the tool, its man page, the licence and the
# changelog, and Depends names exactly the packages whose libraries the binaries need.
#   deb-contents.sh DIST_DIR BUILD_DIR SOURCE_DIR [ARCH]
# ARCH is the build's Debian architecture: amd64 (the default), or arm64 for the
# cross build, whose libraries are its :arm64 packages.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dist="$1" build="$2" source_dir="$3" arch="${4:-amd64}"
version="$(head -n 1 "$source_dir/VERSION")"
deb="$dist/quillfen-sidechain_${version}_${arch}.deb"
[ -f "$deb" ] || skip "no $deb (./dev.sh package makes it)"
command -v lintian > /dev/null || skip "lintian is not installed (./dev.sh test installs it)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# lintian warns about running as root on stderr; the tags go to stdout.
lintian --fail-on error,warning --display-info --pedantic "$deb" > "$work/lintian" 2> /dev/null
status=$?
cat "$work/lintian"
check "lintian reports no error or warning" test "$status" -eq 0
# Built with Debian's hardening flags: lintian's informational hardening tags stay away too.
check "lintian finds every binary hardened (no hardening-* tags)" test -z "$(grep -E ' hardening-' "$work/lintian")"

doc=/usr/share/doc/quillfen-sidechain
expected="$(linux_plugin_files "$build" /usr
            printf '%s\n' /usr/bin/quillfen-render /usr/share/man/man1/quillfen-render.1.gz \
                "$doc/copyright" "$doc/changelog.gz"
            guide_files "$doc" "$source_dir")"
dpkg-deb --fsys-tarfile "$deb" > "$work/data.tar"
actual="$(tar -tvf "$work/data.tar" | grep -v '^d' | sed -E 's|^([^ ]+ +){5}\./|/|')"
same_list "the package holds exactly the plug-ins, the tool, its man page, licence, changelog and the user guide" \
    "$expected" "$actual"

check "every entry belongs to root" test -z "$(tar -tvf "$work/data.tar" | awk '$2 != "root/root"')"
modes="$(tar -tvf "$work/data.tar" | grep -v '^d' | sed -E 's|^([^ ]+) +([^ ]+ +){4}\./|\1 /|')"
check "only the tool is executable" \
    test "$(grep '^-..x' <<< "$modes" | cut -d' ' -f2-)" = /usr/bin/quillfen-render

field() { dpkg-deb -f "$deb" "$1"; }
check "Package, Version and Architecture" \
    test "$(field Package) $(field Version) $(field Architecture)" = "quillfen-sidechain $version $arch"
# The description names every plug-in format the package holds.
description="$(field Description)"
for format in VST3 LV2 CLAP; do
    check "the summary names the $format plug-in" grep -q "$format" <<< "$(head -n 1 <<< "$description")"
    check "the long description names the $format plug-in" grep -q "$format" <<< "$(tail -n +2 <<< "$description")"
done

# Every library a binary loads comes from some package; Depends must name exactly those.
# The arm64 libraries are the multiarch ones (the build machine's loader cache lists
# only its own).
case "$arch" in
    arm64) objdump=aarch64-linux-gnu-objdump ;;
    *)     objdump=objdump ;;
esac
library_path() {
    if [ "$arch" = arm64 ]; then
        ls /lib/aarch64-linux-gnu/"$1" /usr/lib/aarch64-linux-gnu/"$1" 2> /dev/null | head -n 1
    else
        ldconfig -p | awk -v so="$1" '$1 == so && /x86-64/ { print $NF; exit }'
    fi
}
mkdir "$work/root"
tar -xf "$work/data.tar" -C "$work/root"
same_guide "the user guide and its pictures are the source's" "$work/root$doc" "$source_dir"
case "$arch" in
    arm64) machine=AArch64 ;;
    *)     machine="Advanced Micro Devices X86-64" ;;
esac
machines="$(find "$work/root/usr" -type f \( -name '*.so' -o -name '*.clap' -o -path '*/usr/bin/*' \) \
    -exec readelf -h {} \; | sed -n 's/^ *Machine: *//p' | sort -u)"
check "every binary is built for $arch ($machine)" test "$machines" = "$machine"
needed_packages="$(find "$work/root/usr" -type f \( -name '*.so' -o -name '*.clap' -o -path '*/usr/bin/*' \) \
        -exec "$objdump" -p {} \; | awk '$1 == "NEEDED" { print $2 }' | sort -u |
    while read -r soname; do
        path="$(library_path "$soname")"
        [ -n "$path" ] || { echo "unresolved:$soname"; continue; }
        dpkg -S "$path" 2> /dev/null || dpkg -S "$(readlink -f "$path")" 2> /dev/null ||
            dpkg -S "${path#/usr}" 2> /dev/null || echo "unowned:$soname"
    done | cut -d: -f1 | sort -u)"
depends_packages="$(field Depends | tr ',' '\n' | sed -E 's/^ *([^ ]+).*/\1/' | sort -u)"
same_list "Depends names the packages of exactly the libraries the binaries need" \
    "$needed_packages" "$depends_packages"
check "Depends gives versions (from the libraries' symbols files)" grep -q 'libc6 (>= ' <<< "$(field Depends)"

check "the copyright file is machine-readable and points at the GPL-3 text" \
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$work/root$doc/copyright"
check "the copyright file names the licence" grep -q '^License: GPL-3+$' "$work/root$doc/copyright"
check "the copyright file refers to /usr/share/common-licenses/GPL-3" \
    grep -q '/usr/share/common-licenses/GPL-3' "$work/root$doc/copyright"
check "the changelog starts with this version" \
    test "$(zcat "$work/root$doc/changelog.gz" | head -n 1)" = "quillfen-sidechain ($version) unstable; urgency=medium"

# The man page is the tool's --help: every option the tool takes is in it.
manual="$(MANWIDTH=100 man -l "$work/root/usr/share/man/man1/quillfen-render.1.gz" 2> /dev/null)"
check "the man page is named for the tool" grep -q '^NAME' <<< "$manual"
for option in $(run_for "$arch" "$build/tools/quillfen-render" --help | grep -oE '^  --[a-z-]+' | sort -u); do
    grep -q -- "$option" <<< "$manual" || fail "the man page lacks $option"
done

finish
