#!/usr/bin/env bash
# Copies the built Linux plug-in bundles where hosts look for them.
#   install-plugins.sh ARTEFACTS_DIR            ~/.vst3, ~/.lv2 and ~/.clap
#   install-plugins.sh ARTEFACTS_DIR --system   /usr/local/lib/vst3, /usr/local/lib/lv2 and /usr/lib/clap
# (CLAP hosts search ~/.clap and /usr/lib/clap, not /usr/local.)
# ARTEFACTS_DIR is the build's QuillfenSidechain_artefacts/Release folder.
# QUILLFEN_ARM64_ARTEFACTS, the arm64 cross build's, adds its module to the VST3
# bundle (Contents/aarch64-linux beside Contents/x86_64-linux), so the installed
# bundle loads on either machine.
set -euo pipefail

artefacts="${1:?usage: $0 ARTEFACTS_DIR [--system]}"
scope="${2:-user}"

case "$scope" in
    user)     vst3_dir="$HOME/.vst3";         lv2_dir="$HOME/.lv2";         clap_dir="$HOME/.clap" ;;
    --system) vst3_dir=/usr/local/lib/vst3;   lv2_dir=/usr/local/lib/lv2;   clap_dir=/usr/lib/clap ;;
    *)        echo "usage: $0 ARTEFACTS_DIR [--system]" >&2; exit 2 ;;
esac

as_owner() {
    if [ "$scope" = --system ] && [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# A bundle is replaced whole, so files dropped from a newer build do not linger.
install_bundle() {
    local bundle="$1" dest_dir="$2"
    [ -d "$bundle" ] || { echo "not built: $bundle" >&2; exit 1; }
    as_owner mkdir -p "$dest_dir"
    as_owner rm -rf "$dest_dir/$(basename "$bundle")"
    as_owner cp -R "$bundle" "$dest_dir/"
    echo "installed $dest_dir/$(basename "$bundle")"
}

install_bundle "$artefacts/VST3/Quillfen Sidechain.vst3" "$vst3_dir"

arm64_module_dir="${QUILLFEN_ARM64_ARTEFACTS:-}/VST3/Quillfen Sidechain.vst3/Contents/aarch64-linux"
if [ -n "${QUILLFEN_ARM64_ARTEFACTS:-}" ]; then
    [ -d "$arm64_module_dir" ] || { echo "not built: $arm64_module_dir (./dev.sh arm64)" >&2; exit 1; }
    as_owner cp -R "$arm64_module_dir" "$vst3_dir/Quillfen Sidechain.vst3/Contents/"
    echo "installed $vst3_dir/Quillfen Sidechain.vst3/Contents/aarch64-linux"
fi

install_bundle "$artefacts/LV2/Quillfen Sidechain.lv2" "$lv2_dir"

# A CLAP module on Linux is a single file.
clap_module="$artefacts/CLAP/Quillfen Sidechain.clap"
[ -f "$clap_module" ] || { echo "not built: $clap_module" >&2; exit 1; }
as_owner mkdir -p "$clap_dir"
as_owner cp "$clap_module" "$clap_dir/"
echo "installed $clap_dir/$(basename "$clap_module")"
