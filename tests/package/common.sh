# Shared by the package tests: verdicts, skips and the file lists the packages
# must hold, worked out from what the builds made.

failures=0
skip_code=77

skip() {
    echo "SKIPPED: $*"
    exit "$skip_code"
}

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

check() {
    local what="$1"
    shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# same_list WHAT EXPECTED ACTUAL: two newline-separated lists, order ignored.
same_list() {
    local what="$1" difference
    difference="$(diff <(LC_ALL=C sort <<< "$2") <(LC_ALL=C sort <<< "$3"))" && { echo "ok: $what"; return; }
    fail "$what (< expected, > actual):"
    echo "$difference" >&2
}

# files_under DIR PREFIX: every file in DIR, as PREFIX/relative-path.
files_under() {
    (cd "$1" && find . -type f -printf '%P\n') | sed "s|^|$2/|"
}

artefacts_of() { echo "$1/QuillfenSidechain_artefacts/Release"; }

readonly vst3_name="Quillfen Sidechain.vst3"
readonly lv2_name="Quillfen Sidechain.lv2"
readonly clap_name="Quillfen Sidechain.clap"
readonly lv2_uri="https://quillfen.example/plugins/sidechain"

# The plug-ins a Linux build made, as they sit under a prefix (lib/vst3, lib/lv2,
# and lib/clap when the build makes a CLAP plug-in), with ROOT before each path.
linux_plugin_files() {
    local artefacts root="$2"
    artefacts="$(artefacts_of "$1")"
    files_under "$artefacts/VST3/$vst3_name" "$root/lib/vst3/$vst3_name"
    files_under "$artefacts/LV2/$lv2_name" "$root/lib/lv2/$lv2_name"
    if [ -e "$artefacts/CLAP/$clap_name" ]; then
        if [ -d "$artefacts/CLAP/$clap_name" ]; then
            files_under "$artefacts/CLAP/$clap_name" "$root/lib/clap/$clap_name"
        else
            echo "$root/lib/clap/$clap_name"
        fi
    fi
}

# The Windows build's plug-ins as they sit under Common Files, with ROOT before each.
windows_plugin_files() {
    local artefacts root="$2"
    artefacts="$(artefacts_of "$1")"
    files_under "$artefacts/VST3/$vst3_name" "$root/VST3/$vst3_name"
    [ -e "$artefacts/CLAP/$clap_name" ] && echo "$root/CLAP/$clap_name"
    return 0
}

# Runs a program built for a Debian architecture: arm64 through qemu's statically
# linked user-mode emulator (qemu-aarch64-static on Debian 12, qemu-aarch64 on
# Debian 13), called explicitly (CI registers no binfmt handler).
run_for() {
    local arch="$1" qemu=qemu-aarch64-static
    shift
    if [ "$arch" = arm64 ]; then
        command -v "$qemu" > /dev/null || qemu=qemu-aarch64
        "$qemu" -L / "$@"
    else
        "$@"
    fi
}

# Renders the built-in demo with the given tool and options into OUT.
render_demo() {
    local tool="$1" out="$2"
    shift 2
    "$tool" "$@" --out "$out" > "$out.log" 2>&1 || { cat "$out.log" >&2; return 1; }
}

# The user guide and its pictures as every package places them, side by side in one
# folder, with ROOT before each name (payload.sh lists them).
guide_files() {
    local root="$1" source_dir="$2"
    (source "$source_dir/tools/package/payload.sh" && payload_docs) | sed "s|^.*/|$root/|"
}

# same_guide WHAT FOLDER SOURCE_DIR: the guide and its pictures in FOLDER are the source's, byte for byte.
same_guide() {
    local what="$1" folder="$2" source_dir="$3" file ok=0
    while IFS= read -r file; do
        cmp -s "$source_dir/$file" "$folder/$(basename "$file")" || ok=1
    done < <(source "$source_dir/tools/package/payload.sh" && payload_docs)
    check "$what" test "$ok" -eq 0
}

# The same for a tool built for a Debian architecture (run_for).
render_demo_on() {
    local arch="$1" tool="$2" out="$3"
    shift 3
    run_for "$arch" "$tool" "$@" --out "$out" > "$out.log" 2>&1 || { cat "$out.log" >&2; return 1; }
}
