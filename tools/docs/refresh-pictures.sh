#!/usr/bin/env bash
# Makes every picture the documentation shows again, each with the command printed
# beside it, so a picture never drifts from its command:
#   refresh-pictures.sh BUILD_DIR
# README.md's commands call build/tools/quillfen-render from the repository's root;
# docs/user-guide.md's call quillfen-render and run in docs/. Both are run with
# BUILD_DIR's tool. The editor's pictures need an X display with 24-bit colour; without
# one the script runs under xvfb-run.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
tool="$build/tools/quillfen-render"
[ -x "$tool" ] || { echo "not built: $tool" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${QUILLFEN_PICTURES_UNDER_XVFB:-}" ]; then
    exec env QUILLFEN_PICTURES_UNDER_XVFB=1 xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

# picture_commands FILE PREFIX: the command lines in FILE that start with PREFIX and
# write a picture, written as the documentation writes them (inline `...` or in a block).
picture_commands() {
    grep -oE "(^|\`)$2 [^\`]*--(plot|editor-png) [^\`]*" "$1" | sed -E 's/^`//; s/[[:space:]]+#.*$//'
}

# run_commands FOLDER PREFIX FILE: runs each picture command of FILE in FOLDER with the
# built tool in place of PREFIX; what they render besides the pictures goes to a scratch folder.
run_commands() {
    local folder="$1" prefix="$2" file="$3" line words scratch i
    scratch="$(mktemp -d)"
    while IFS= read -r line; do
        read -r -a words <<< "${line#"$prefix" }"
        for ((i = 1; i < ${#words[@]}; i++)); do
            case "${words[i - 1]}" in
                --out|--state-out) words[i]="$scratch/$(basename "${words[i]}")" ;;
            esac
        done
        echo "$line" >&2
        (cd "$folder" && "$tool" "${words[@]}" > /dev/null)
    done < <(picture_commands "$file" "$prefix")
    rm -rf "$scratch"
}

run_commands "$source_dir" build/tools/quillfen-render "$source_dir/README.md"
run_commands "$source_dir/docs" quillfen-render "$source_dir/docs/user-guide.md"
