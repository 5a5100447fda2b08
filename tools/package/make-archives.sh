#!/usr/bin/env bash
# Builds the archives for installing by hand:
#   make-archives.sh BUILD_DIR WINDOWS_BUILD_DIR VERSION OUT_DIR [ARM64_BUILD_DIR]
# quillfen-sidechain-VERSION-linux-x86_64.tar.gz: one folder laid out as a prefix
# (bin/, lib/vst3/, lib/lv2/, lib/clap/), so it unpacks into /usr/local as it is;
# quillfen-sidechain-VERSION-windows-x86_64.zip: one folder holding VST3\ (and
# CLAP\) as under C:\Program Files\Common Files; with ARM64_BUILD_DIR also
# quillfen-sidechain-VERSION-linux-aarch64.tar.gz, laid out as the x86-64 one.
set -euo pipefail

usage="usage: $0 BUILD_DIR WINDOWS_BUILD_DIR VERSION OUT_DIR"
package_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$package_dir/../.." && pwd)"
build="$(cd "${1:?$usage}" && pwd)"
windows_build="$(cd "${2:?$usage}" && pwd)"
version="${3:?$usage}"
out="$(mkdir -p "${4:?$usage}" && cd "$4" && pwd)"
arm64_build="${5:+$(cd "$5" && pwd)}"

source "$package_dir/payload.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Same bytes from the same build: fixed owner, order and times.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}"

linux="quillfen-sidechain-$version-linux-x86_64"
stage_payload linux "$build" "$work/$linux"
strip_linux_binaries "$work/$linux"
cp "$source_dir/LICENSE" "$source_dir/CHANGELOG.md" "$work/$linux/"
stage_docs "$source_dir" "$work/$linux"
tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$linux" |
    gzip -9n > "$out/$linux.tar.gz"
echo "$out/$linux.tar.gz"

if [ -n "$arm64_build" ]; then
    linux_arm64="quillfen-sidechain-$version-linux-aarch64"
    stage_payload linux "$arm64_build" "$work/$linux_arm64"
    strip_linux_binaries "$work/$linux_arm64" arm64
    cp "$source_dir/LICENSE" "$source_dir/CHANGELOG.md" "$work/$linux_arm64/"
    stage_docs "$source_dir" "$work/$linux_arm64"
    tar -C "$work" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$linux_arm64" |
        gzip -9n > "$out/$linux_arm64.tar.gz"
    echo "$out/$linux_arm64.tar.gz"
fi

windows="quillfen-sidechain-$version-windows-x86_64"
stage_payload windows "$windows_build" "$work/$windows"
cp "$source_dir/LICENSE" "$source_dir/CHANGELOG.md" "$work/$windows/"
stage_docs "$source_dir" "$work/$windows"
find "$work/$windows" -exec touch -h -d "@$epoch" {} +
rm -f "$out/$windows.zip"
(cd "$work" && find "$windows" | LC_ALL=C sort | zip -q -X -@ "$out/$windows.zip")
echo "$out/$windows.zip"
