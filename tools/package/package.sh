#!/usr/bin/env bash
# Writes every release file into DIST_DIR, named with the version from VERSION:
#   package.sh BUILD_DIR WINDOWS_BUILD_DIR DIST_DIR [ARM64_BUILD_DIR]
# the Debian package, the Windows installer, the two archives and SHA256SUMS; with
# the arm64 cross build also its Debian package and archive.
# The builds must be done (./dev.sh package does them).
set -euo pipefail

usage="usage: $0 BUILD_DIR WINDOWS_BUILD_DIR DIST_DIR"
package_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$package_dir/../.." && pwd)"
build="${1:?$usage}" windows_build="${2:?$usage}" dist="${3:?$usage}" arm64_build="${4:-}"
version="$(head -n 1 "$source_dir/VERSION")"

# A release folder holds one release: no earlier one gets into SHA256SUMS. Only
# release files go, so a mistyped folder loses nothing else.
mkdir -p "$dist"
rm -f "$dist"/quillfen-sidechain[_-]* "$dist/SHA256SUMS"

"$package_dir/make-deb.sh" "$build" "$version" "$dist"
if [ -n "$arm64_build" ]; then
    "$package_dir/make-deb.sh" "$arm64_build" "$version" "$dist" arm64
fi
"$package_dir/make-installer.sh" "$windows_build" "$version" \
    "$dist/quillfen-sidechain-$version-windows-x86_64-setup.exe"
"$package_dir/make-archives.sh" "$build" "$windows_build" "$version" "$dist" ${arm64_build:+"$arm64_build"}

(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort |
    xargs -d '\n' sha256sum > SHA256SUMS)
echo "$dist/SHA256SUMS"
