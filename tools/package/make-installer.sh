#!/usr/bin/env bash
# Builds the Windows x86-64 installer (NSIS, 64-bit stub) from a Windows build:
#   make-installer.sh WINDOWS_BUILD_DIR VERSION OUT_FILE
# VERSION is MAJOR.MINOR.PATCH; the tests build an older one to check upgrades.
set -euo pipefail

package_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$package_dir/../.." && pwd)"
build="$(cd "${1:?usage: $0 WINDOWS_BUILD_DIR VERSION OUT_FILE}" && pwd)"
version="${2:?usage: $0 WINDOWS_BUILD_DIR VERSION OUT_FILE}"
out="${3:?usage: $0 WINDOWS_BUILD_DIR VERSION OUT_FILE}"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "version must be MAJOR.MINOR.PATCH: $version" >&2; exit 1; }

source "$package_dir/payload.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage_payload windows "$build" "$work/stage"

# Install and remove each item of each staged folder (a folder under Common Files
# holding bundles or plug-in files): the uninstaller removes exactly these, and the
# host folders only when that leaves them empty.
{
    echo '!macro QuillfenInstallPayload'
    for folder in "$work/stage"/*; do
        for item in "$folder"/*; do
            target="\$COMMONFILES64\\$(basename "$folder")"
            echo "  SetOutPath \"$target\""
            if [ -d "$item" ]; then
                echo "  File /r \"$item\""
            else
                echo "  File \"$item\""
            fi
        done
    done
    echo '!macroend'
    echo '!macro QuillfenRemovePayload'
    for folder in "$work/stage"/*; do
        for item in "$folder"/*; do
            path="\$COMMONFILES64\\$(basename "$folder")\\$(basename "$item")"
            if [ -d "$item" ]; then echo "  RMDir /r \"$path\""; else echo "  Delete \"$path\""; fi
        done
    done
    echo '!macroend'
    # The guide and its pictures beside the uninstaller, in the installer's own folder.
    stage_docs "$source_dir" "$work/docs"
    echo '!macro QuillfenInstallDocs'
    echo '  SetOutPath "$INSTDIR"'
    for item in "$work/docs"/*; do echo "  File \"$item\""; done
    echo '!macroend'
    echo '!macro QuillfenRemoveDocs'
    for item in "$work/docs"/*; do echo "  Delete \"\$INSTDIR\\$(basename "$item")\""; done
    echo '!macroend'
    echo '!macro QuillfenRemoveEmptyFolders'
    for folder in "$work/stage"/*; do
        echo "  RMDir \"\$COMMONFILES64\\$(basename "$folder")\""
    done
    echo '!macroend'
} > "$work/payload.nsh"

size_kb="$(du -sk "$work/stage" | cut -f1)"
mkdir -p "$(dirname "$out")"
makensis -V2 -NOCD \
    -DVERSION="$version" -DSIZE_KB="$size_kb" \
    -DPAYLOAD="$work/payload.nsh" -DLICENSE_FILE="$source_dir/LICENSE" \
    -DOUT_FILE="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")" \
    "$package_dir/installer.nsi" >&2
echo "$out"
