#!/usr/bin/env bash
# The Debian package installed as a user installs it (apt-get install ./FILE.deb):
# the installed tool renders the demo through the installed VST3 bundle exactly as
# the build does, lilv finds the installed LV2 plug-in by its URI, man finds the
# manual; the purge leaves no file of it behind. Needs root: it installs
# system-wide, and puts the machine back as it found it.
#   deb-install.sh DIST_DIR BUILD_DIR SOURCE_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dist="$1" build="$2" source_dir="$3"
version="$(head -n 1 "$source_dir/VERSION")"
deb_name="quillfen-sidechain_${version}_amd64.deb"
[ -f "$dist/$deb_name" ] || skip "no $dist/$deb_name (./dev.sh package makes it)"
[ "$(id -u)" -eq 0 ] || skip "installing the package system-wide needs root (CI runs as root)"
command -v lv2info > /dev/null || skip "lv2info is not installed (./dev.sh test installs lilv-utils)"

# One system-wide install at a time, also against other checkouts' test runs.
exec 9> /tmp/quillfen-sidechain-package-test.lock
flock 9

# Whether this system's dpkg installs PATH: minimal images leave out manuals and
# documentation with path-exclude, and path-include takes some back; the last match wins.
dpkg_keeps() {
    local keep=0 option pattern
    while read -r option pattern; do
        [[ "$1" == $pattern ]] || continue
        case "$option" in
            path-exclude) keep=1 ;;
            path-include) keep=0 ;;
        esac
    done < <(cat /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2> /dev/null | sed -nE 's/^(path-(ex|in)clude)[ =]+/\1 /p')
    return "$keep"
}

installed() { dpkg-query -W -f='${db:Status-Abbrev}' quillfen-sidechain 2> /dev/null | grep -q '^.[^n]'; }
installed && skip "quillfen-sidechain is already installed here; the test leaves that install alone"

work="$(mktemp -d)"
apt_options=(-y -q -o DPkg::Lock::Timeout=600 -o APT::Sandbox::User=root)
echo "apt-get waits up to 10 minutes for dpkg's lock if another package manager holds it" >&2
purge() { DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" purge quillfen-sidechain > "$work/purge.log" 2>&1; }
cleanup() {
    installed && purge
    rm -rf "$work"
}
trap cleanup EXIT
# A test killed on its timeout still puts the machine back.
trap "exit 1" TERM INT HUP

# What the package owns, and which of those paths (shared folders) were there before.
mapfile -t owned < <(dpkg-deb --fsys-tarfile "$dist/$deb_name" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/$')
before="$(for path in "${owned[@]}"; do [ -e "$path" ] && echo "$path"; done)"

(cd "$dist" && DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" --no-install-recommends \
    install "./$deb_name") > "$work/install.log" 2>&1
status=$?
[ "$status" -eq 0 ] || cat "$work/install.log" >&2
check "apt-get installs ./$deb_name" test "$status" -eq 0
check "dpkg counts it installed" installed
missing="$(for path in "${owned[@]}"; do [ -e "$path" ] || ! dpkg_keeps "$path" || echo "$path"; done)"
same_list "every file of the package is in place" "" "$missing"

vst3="/usr/lib/vst3/$vst3_name"
check "the installed tool renders the demo through the installed bundle" \
    render_demo /usr/bin/quillfen-render "$work/installed.wav" --plugin "$vst3"
check "the built tool renders the demo through the built bundle" \
    render_demo "$build/tools/quillfen-render" "$work/built.wav"
check "both renders are the same, sample for sample" cmp "$work/installed.wav" "$work/built.wav"
check "without --plugin the installed tool takes the installed bundle" \
    render_demo /usr/bin/quillfen-render "$work/default.wav"
check "... and renders the same" cmp "$work/default.wav" "$work/built.wav"

# lilv's own search path (no LV2_PATH; an empty HOME, so no user-installed copy counts).
mkdir "$work/home"
env -u LV2_PATH HOME="$work/home" lv2info "$lv2_uri" > "$work/lv2info" 2>&1
head -n 12 "$work/lv2info"
check "lv2info finds the plug-in by its URI" grep -q "^$lv2_uri\$" "$work/lv2info"
check "... in the installed bundle" grep -qE "^\s*Bundle:\s*file:///usr/lib/lv2/Quillfen%20Sidechain.lv2/\s*$" "$work/lv2info"
check "... named Quillfen Sidechain" grep -qE "^\s*Name:\s*Quillfen Sidechain\s*$" "$work/lv2info"

if ! dpkg_keeps /usr/share/man/man1/quillfen-render.1.gz; then
    echo "SKIPPED: man page check: this system's dpkg leaves out manual pages (path-exclude)"
else
    check "man finds quillfen-render(1)" test "$(man -w quillfen-render 2> /dev/null)" = /usr/share/man/man1/quillfen-render.1.gz
    check "man quillfen-render shows its options" \
        grep -q -- '--plugin' <<< "$(MANPAGER=cat MANWIDTH=100 man quillfen-render 2> /dev/null)"
fi

purge
status=$?
[ "$status" -eq 0 ] || cat "$work/purge.log" >&2
check "the package purges" test "$status" -eq 0
check "dpkg knows nothing of it afterwards" test -z "$(dpkg-query -W -f='${db:Status-Abbrev}' quillfen-sidechain 2> /dev/null | tr -d ' ')"
left="$(for path in "${owned[@]}"; do [ -e "$path" ] && echo "$path"; done)"
same_list "the purge leaves nothing of it (only the shared folders that were there before)" "$before" "$left"

finish
