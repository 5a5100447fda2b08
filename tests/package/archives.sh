#!/usr/bin/env bash
# The archives for installing by hand unpack to the layout hosts expect (bundles
# whole, under lib/vst3, lib/lv2 and lib/clap of a prefix; VST3\ and CLAP\ as under
# Common Files), what they hold works from where it unpacked, and SHA256SUMS
# covers and verifies every release file.
# When the arm64 cross build is there, its package and archive are release files
# too, and the arm64 tool renders the demo under qemu, from where it unpacked, to the
# same bits as the x86-64 build.
#   archives.sh DIST_DIR BUILD_DIR WINDOWS_BUILD_DIR SOURCE_DIR [ARM64_BUILD_DIR]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dist="$1" build="$2" windows_build="$3" source_dir="$4" arm64_build="${5:-}"
version="$(head -n 1 "$source_dir/VERSION")"
linux="quillfen-sidechain-$version-linux-x86_64"
windows="quillfen-sidechain-$version-windows-x86_64"
linux_arm64="quillfen-sidechain-$version-linux-aarch64"
arm64_files=()
if [ -n "$arm64_build" ] && [ -d "$(artefacts_of "$arm64_build")/VST3/$vst3_name" ]; then
    arm64_files=("quillfen-sidechain_${version}_arm64.deb" "$linux_arm64.tar.gz")
fi
[ -f "$dist/SHA256SUMS" ] || skip "no $dist/SHA256SUMS (./dev.sh package makes the release files)"
command -v lv2info > /dev/null || skip "lv2info is not installed (./dev.sh test installs lilv-utils)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$dist" && sha256sum --check --strict SHA256SUMS) > "$work/sums.log" 2>&1
status=$?
cat "$work/sums.log"
check "SHA256SUMS verifies" test "$status" -eq 0
same_list "SHA256SUMS covers every other file in the release folder, and only those" \
    "$(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n')" \
    "$(sed -E 's/^[0-9a-f]{64} [ *]//' "$dist/SHA256SUMS")"
same_list "the release folder holds the package, the installer and the two archives (and the arm64 ones)" \
    "$(printf '%s\n' "quillfen-sidechain_${version}_amd64.deb" "$windows-setup.exe" "$linux.tar.gz" "$windows.zip" \
        "${arm64_files[@]}")" \
    "$(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n')"

# Linux: a prefix under one folder.
mkdir "$work/linux"
check "the Linux archive unpacks" tar -xzf "$dist/$linux.tar.gz" -C "$work/linux"
top="$work/linux/$linux"
same_list "the Linux archive holds the plug-ins, the tool, the licence, the changelog and the user guide" \
    "$(linux_plugin_files "$build" "$top"; printf '%s\n' "$top/bin/quillfen-render" "$top/LICENSE" "$top/CHANGELOG.md"
       guide_files "$top" "$source_dir")" \
    "$(find "$work/linux" -type f)"
same_guide "the Linux archive's user guide and its pictures are the source's" "$top" "$source_dir"
check "the unpacked tool renders the demo (through the bundle beside it)" \
    render_demo "$top/bin/quillfen-render" "$work/unpacked.wav"
check "the built tool renders the demo" render_demo "$build/tools/quillfen-render" "$work/built.wav"
check "both renders are the same, sample for sample" cmp "$work/unpacked.wav" "$work/built.wav"
# A broken module beside the tool must fail the render: the one beside it is what it took.
module="$top/lib/vst3/$vst3_name/Contents/x86_64-linux/Quillfen Sidechain.so"
cp "$module" "$work/module.so" && : > "$module"
render_demo "$top/bin/quillfen-render" "$work/broken.wav" 2> /dev/null
check "... taking the bundle beside it, not the build's (a broken one fails)" test $? -ne 0
cp "$work/module.so" "$module"

env LV2_PATH="$top/lib/lv2" lv2info "$lv2_uri" > "$work/lv2info" 2>&1
check "lilv finds the unpacked LV2 plug-in by its URI" \
    grep -qE "^\s*Bundle:\s*file://$(sed 's/ /%20/g' <<< "$top")/lib/lv2/Quillfen%20Sidechain.lv2/\s*$" "$work/lv2info"

# arm64 Linux: the same prefix layout; its tool runs under qemu.
if [ ${#arm64_files[@]} -gt 0 ]; then
    mkdir "$work/linux-arm64"
    check "the arm64 Linux archive unpacks" tar -xzf "$dist/$linux_arm64.tar.gz" -C "$work/linux-arm64"
    top="$work/linux-arm64/$linux_arm64"
    same_list "the arm64 Linux archive holds the plug-ins, the tool, the licence, the changelog and the user guide" \
        "$(linux_plugin_files "$arm64_build" "$top"
           printf '%s\n' "$top/bin/quillfen-render" "$top/LICENSE" "$top/CHANGELOG.md"
           guide_files "$top" "$source_dir")" \
        "$(find "$work/linux-arm64" -type f)"
    same_guide "the arm64 Linux archive's user guide and its pictures are the source's" "$top" "$source_dir"
    check "the arm64 bundle holds an aarch64-linux module" \
        test -f "$top/lib/vst3/$vst3_name/Contents/aarch64-linux/Quillfen Sidechain.so"
    check "the unpacked arm64 tool renders the demo under qemu (through the bundle beside it)" \
        render_demo_on arm64 "$top/bin/quillfen-render" "$work/arm64.wav"
    check "the arm64 render is the x86-64 render, bit for bit" cmp "$work/arm64.wav" "$work/built.wav"
fi

# Windows: the Common Files layout under one folder.
mkdir "$work/windows"
check "the Windows archive unpacks" unzip -q "$dist/$windows.zip" -d "$work/windows"
top="$work/windows/$windows"
same_list "the Windows archive holds the bundle (and the CLAP plug-in when built), the licence, the changelog and the user guide" \
    "$(windows_plugin_files "$windows_build" "$top"; printf '%s\n' "$top/LICENSE" "$top/CHANGELOG.md"
       guide_files "$top" "$source_dir")" \
    "$(find "$work/windows" -type f)"
same_guide "the Windows archive's user guide and its pictures are the source's" "$top" "$source_dir"
check "the unpacked Windows module is the built one, byte for byte" \
    cmp "$(artefacts_of "$windows_build")/VST3/$vst3_name/Contents/x86_64-win/$vst3_name" \
        "$top/VST3/$vst3_name/Contents/x86_64-win/$vst3_name"

finish
