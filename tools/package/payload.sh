# What the release packages carry, sourced by the packaging scripts; the one list.
# Each line: artefact (relative to the build's QuillfenSidechain_artefacts/Release,
# or tool:NAME for a program in the build's tools/), where it goes inside the staged
# tree, and whether the build always makes it. A staged Linux tree is laid out as
# under /usr (bin/, lib/vst3/, lib/lv2/, lib/clap/); a staged Windows tree as under
# Common Files (VST3\, CLAP\).

payload_linux() {
    cat <<'LIST'
VST3/Quillfen Sidechain.vst3	lib/vst3	required
LV2/Quillfen Sidechain.lv2	lib/lv2	required
CLAP/Quillfen Sidechain.clap	lib/clap	optional
tool:quillfen-render	bin	required
LIST
}

payload_windows() {
    cat <<'LIST'
VST3/Quillfen Sidechain.vst3	VST3	required
CLAP/Quillfen Sidechain.clap	CLAP	optional
LIST
}

# The user guide and the pictures it shows, relative to the source tree; every
# package puts them side by side in its documentation folder (the Debian package's
# /usr/share/doc/quillfen-sidechain, the installer's folder, the archives' top).
payload_docs() {
    cat <<'LIST'
docs/user-guide.md
docs/guide-demo-plot.png
docs/guide-editor.png
docs/guide-pattern-plot.png
LIST
}

# stage_docs SOURCE_DIR DEST: copies the guide and its pictures into DEST, each 0644.
stage_docs() {
    local source="$1" dest="$2" file
    mkdir -p "$dest"
    while IFS= read -r file; do
        install -m 0644 "$source/$file" "$dest/"
    done < <(payload_docs)
}

# stage_payload linux|windows BUILD_DIR DEST: copies every artefact the build made
# into DEST at its place; fails on a missing required one.
stage_payload() {
    local platform="$1" build="$2" dest="$3" artefact place need source
    while IFS=$'\t' read -r artefact place need; do
        case "$artefact" in
            tool:*) source="$build/tools/${artefact#tool:}" ;;
            *)      source="$build/QuillfenSidechain_artefacts/Release/$artefact" ;;
        esac
        if [ ! -e "$source" ]; then
            [ "$need" = optional ] && continue
            echo "not built: $source" >&2
            return 1
        fi
        mkdir -p "$dest/$place"
        cp -R "$source" "$dest/$place/"
    done < <("payload_$platform")
}

# strip_linux_binaries DIR [ARCH]: the staged programs and modules without their symbols
# or the compiler's notes. Plug-in modules are loaded, never run: no execute bit.
# ARCH is the Debian architecture of the build (default amd64).
strip_linux_binaries() {
    local binaries=()
    mapfile -d '' binaries < <(linux_binaries "$1")
    "$(linux_tool_prefix "${2:-amd64}")strip" --strip-unneeded --remove-section=.comment --remove-section=.note "${binaries[@]}"
    find "$1" -type f \( -name '*.so' -o -name '*.clap' \) -exec chmod 0644 {} +
}

# linux_tool_prefix ARCH: the binutils prefix for a Debian architecture's binaries.
linux_tool_prefix() {
    case "$1" in
        amd64) echo "" ;;
        arm64) echo "aarch64-linux-gnu-" ;;
        *)     echo "no binutils known for $1" >&2; return 1 ;;
    esac
}

# linux_run ARCH PROGRAM [ARGS...]: runs a program of that architecture here; arm64
# through qemu's statically linked user-mode emulator (qemu-aarch64-static on Debian
# 12, qemu-aarch64 on Debian 13; called explicitly: no binfmt registration).
linux_run() {
    local arch="$1" qemu=qemu-aarch64-static
    shift
    command -v "$qemu" > /dev/null || qemu=qemu-aarch64
    case "$arch" in
        amd64) "$@" ;;
        arm64) "$qemu" -L / "$@" ;;
        *)     echo "cannot run $arch programs" >&2; return 1 ;;
    esac
}

# linux_binaries DIR: the staged ELF files, NUL-separated.
linux_binaries() {
    find "$1" -type f \( -name '*.so' -o -name '*.clap' -o -path '*/bin/*' \) -print0
}
