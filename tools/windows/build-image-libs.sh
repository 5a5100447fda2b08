#!/usr/bin/env bash
# Builds static mingw-w64 copies of libjpeg-turbo and libpng for the Windows module.
# Debian's JUCE links the system image libraries instead of its bundled copies, and
# Debian has no mingw package of either, so they are built from Debian 12's own
# source packages.
#   build-image-libs.sh WORK_DIR TOOLCHAIN_FILE
# Installs into WORK_DIR/prefix (include/, lib/libjpeg.a, lib/libpng.a); a stamp
# there makes a second run a no-op.
#
# apt-get source runs with a private apt configuration inside WORK_DIR whose
# source entries are derived from this machine's own apt sources at run time:
# the system's configuration is left alone.
set -euo pipefail

work="$(mkdir -p "${1:?usage: $0 WORK_DIR TOOLCHAIN_FILE}" && cd "$1" && pwd)"
toolchain="$(realpath "${2:?usage: $0 WORK_DIR TOOLCHAIN_FILE}")"
jobs="${QUILLFEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Debian 12 (bookworm) versions; Debian revisions may move with security updates.
jpeg_source=libjpeg-turbo jpeg_version=2.1.5
png_source=libpng1.6 png_version=1.6.39

prefix="$work/prefix"
stamp="$prefix/.built-$jpeg_version-$png_version"
[ -f "$stamp" ] && exit 0

#---------------------------------------------------------------------------------
# A private apt: deb-src twins of every enabled deb entry of the machine.
apt_dir="$work/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/preferences.d"
rm -f "$apt_dir/sources.list.d/"*

if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list.d/machine.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt_dir/sources.list.d/$(basename "$f")"
done
: > "$apt_dir/sources.list"

apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::Etc::Preferences=$apt_dir/preferences"
    -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
)
# As root apt downloads as the _apt user, which cannot write into a build folder.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o "APT::Sandbox::User=root")

echo "Fetching Debian sources of $jpeg_source $jpeg_version and $png_source $png_version" >&2
apt-get "${apt_options[@]}" -qq update >&2

sources="$work/sources"
rm -rf "$sources"
mkdir -p "$sources"

# Newest Debian revision of the pinned upstream version that can be downloaded:
# a fresh security upload may be listed before its files reach every mirror.
fetch_source() {
    local package="$1" upstream="$2" version
    local versions
    versions="$(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' \
                | grep -E "^([0-9]+:)?${upstream//./\\.}-" | sort -u -r -V)"
    for version in $versions; do
        if (cd "$sources" && apt-get "${apt_options[@]}" -qq source "$package=$version" >&2); then
            echo "Using $package $version" >&2
            return 0
        fi
        rm -rf "$sources/$package"[-_]*
    done
    echo "no downloadable source of $package $upstream (listed: ${versions:-none})" >&2
    return 1
}

fetch_source "$jpeg_source" "$jpeg_version"
fetch_source "$png_source" "$png_version"

# The unpacked folders are named SOURCE-UPSTREAMVERSION; anything else is not Debian 12's.
jpeg_src="$sources/$jpeg_source-$jpeg_version"
png_src="$sources/$png_source-$png_version"
for d in "$jpeg_src" "$png_src"; do
    [ -d "$d" ] || { echo "expected $d; apt-get source gave: $(ls "$sources")" >&2; exit 1; }
done

rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib"

cmake_common=(
    -DCMAKE_TOOLCHAIN_FILE="$toolchain"
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
)

#---------------------------------------------------------------------------------
# libjpeg-turbo: the static library only, without the SIMD code (it needs nasm,
# and the editor decodes no JPEG on any hot path).
cmake -S "$jpeg_src" -B "$work/build-jpeg" "${cmake_common[@]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >&2
cmake --build "$work/build-jpeg" --target jpeg-static -j "$jobs" >&2

cp "$work/build-jpeg/libjpeg.a" "$prefix/lib/libjpeg.a"
cp "$work/build-jpeg/jconfig.h" "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$prefix/include/"
# JUCE includes jpeglib.h with JPEG_INTERNALS, which pulls in jpegint.h.
cp "$jpeg_src/jpegint.h" "$prefix/include/"

# JUCE includes jpeglib.h inside a namespace after windows.h, so the guard that
# skips jconfig.h's `boolean` typedef when rpcndr.h came first leaves the
# namespace without one. Declare it unconditionally; it is the same type.
python3 - "$prefix/include/jconfig.h" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path).read()
guarded = re.compile(r"#ifndef __RPCNDR_H__[^\n]*\ntypedef unsigned char boolean;\n#endif\n")
if not guarded.search(text):
    sys.exit("jconfig.h: the boolean guard has changed; check the fix-up")
open(path, "w").write(guarded.sub("typedef unsigned char boolean;\n", text))
PY

#---------------------------------------------------------------------------------
# libpng, against Debian's mingw zlib.
cmake -S "$png_src" -B "$work/build-png" "${cmake_common[@]}" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF >&2
cmake --build "$work/build-png" --target png_static -j "$jobs" >&2

cp "$work/build-png/libpng16.a" "$prefix/lib/libpng.a"
cp "$png_src/png.h" "$png_src/pngconf.h" "$work/build-png/pnglibconf.h" "$prefix/include/"

touch "$stamp"
echo "Image libraries ready in $prefix" >&2
