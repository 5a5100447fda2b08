#!/usr/bin/env bash
# Builds the Debian package from a Linux build:
#   make-deb.sh BUILD_DIR VERSION OUT_DIR [ARCH]
# gives OUT_DIR/quillfen-sidechain_VERSION_ARCH.deb; ARCH is the build's Debian
# architecture, amd64 (the default) or arm64 (the cross build). Depends comes from
# the binaries' own shared-library needs (dpkg-shlibdeps, for that architecture).
set -euo pipefail

package_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$package_dir/../.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR VERSION OUT_DIR}" && pwd)"
version="${2:?usage: $0 BUILD_DIR VERSION OUT_DIR}"
out="$(mkdir -p "${3:?usage: $0 BUILD_DIR VERSION OUT_DIR}" && cd "$3" && pwd)"
arch="${4:-amd64}"
name=quillfen-sidechain
maintainer="Quillfen <packages@quillfen.example>"

source "$package_dir/payload.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
root="$work/root"
doc="$root/usr/share/doc/$name"
mkdir -p "$root/usr" "$doc" "$root/usr/share/man/man1" "$root/DEBIAN"

stage_payload linux "$build" "$root/usr"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*
strip_linux_binaries "$root/usr" "$arch"

# The man page is the tool's own --help, so it cannot drift from it. help2man runs
# the program it is given; a foreign architecture's tool runs through its emulator.
render_tool="$root/usr/bin/quillfen-render"
if [ "$arch" != amd64 ]; then
    mkdir -p "$work/run"
    printf '#!/usr/bin/env bash\n. "%s"\nlinux_run %s "%s" "$@"\n' "$package_dir/payload.sh" "$arch" "$render_tool" \
        > "$work/run/quillfen-render"
    chmod 0755 "$work/run/quillfen-render"
    render_tool="$work/run/quillfen-render"
fi
help2man --no-info --no-discard-stderr --version-string="$version" --section=1 \
    --name="render audio offline through the Quillfen Sidechain plug-in" \
    "$render_tool" > "$work/quillfen-render.1"
gzip -9n < "$work/quillfen-render.1" > "$root/usr/share/man/man1/quillfen-render.1.gz"

"$package_dir/debian-changelog.sh" "$source_dir/CHANGELOG.md" "$version" "$name" "$maintainer" |
    gzip -9n > "$doc/changelog.gz"
cp "$package_dir/copyright" "$doc/copyright"
chmod 0644 "$doc"/* "$root/usr/share/man/man1"/*
stage_docs "$source_dir" "$doc"

# dpkg-shlibdeps reads the package names from a debian/control beside it.
mkdir -p "$work/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: %s\n' "$name" "$name" "$arch" > "$work/src/debian/control"
mapfile -d '' binaries < <(linux_binaries "$root/usr")
depends="$(cd "$work/src" && dpkg-architecture -a "$arch" -c dpkg-shlibdeps -O -e "${binaries[@]}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size="$(du -sk --exclude=DEBIAN "$root" | cut -f1)"
sed -e "s|@VERSION@|$version|" -e "s|@DEPENDS@|$depends|" -e "s|@INSTALLED_SIZE@|$installed_size|" \
    -e "s|@MAINTAINER@|$maintainer|" -e "s|^Architecture: amd64$|Architecture: $arch|" \
    "$package_dir/control.in" > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

# Same bytes from the same build: fixed times (dpkg-deb fixes owners and order).
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >&2
echo "$deb"
