#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix, run as a user or a
# deployment tool runs it (/S): it puts the bundle under Common Files\VST3 and its
# uninstaller entry in the registry, the Windows host tests load the installed
# module and process audio, a second install of the same version and an older-then-
# newer pair each leave one copy, and the silent uninstall takes away the bundle and
# the entry and nothing else.
#   windows-installer.sh DIST_DIR WINDOWS_BUILD_DIR SOURCE_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dist="$1" windows_build="$2" source_dir="$3"
version="$(head -n 1 "$source_dir/VERSION")"
installer="$dist/quillfen-sidechain-$version-windows-x86_64-setup.exe"
host_tests="$windows_build/tools/windows/quillfen_host_tests.exe"
wine=/usr/lib/wine/wine64
[ -f "$installer" ] || skip "no $installer (./dev.sh package makes it)"
[ -x "$wine" ] || skip "Wine is not installed ($wine; Debian package wine64)"
[ -f "$host_tests" ] || skip "Windows host tests not built: $host_tests (./dev.sh windows)"
command -v makensis > /dev/null || skip "makensis is not installed (Debian package nsis)"

# Wine wants an X display for the editor-less runs too.
[ -n "${DISPLAY:-}" ] || exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No Mono or Gecko: nothing here uses .NET or HTML, and their installers would prompt.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver="$(dirname "$wine")/wineserver"
trap '"$wineserver" -k 2> /dev/null; rm -rf "$work"' EXIT
trap 'exit 1' TERM INT HUP

# Runs a Windows program and waits until every process it started has ended (the
# uninstaller hands over to a copy of itself in the temp folder and returns).
run() {
    "$wine" "$@"
    local status=$?
    "$wineserver" -w
    return "$status"
}

run wineboot --init > "$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }

drive_c="$WINEPREFIX/drive_c"
common="$drive_c/Program Files/Common Files"
home_dir="$drive_c/Program Files/Quillfen/Quillfen Sidechain"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
our_key="$uninstall_key\\Quillfen Sidechain"
installed_bundle='C:\Program Files\Common Files\VST3\Quillfen Sidechain.vst3'

# The prefix as files and as the machine's software registry. The user's temp
# folder is left out: an uninstaller runs from a copy there, which Windows
# deletes at the next restart.
snapshot() {
    (cd "$drive_c" && find . ! -path './users/*/Temp*' ! -path './users/*/AppData/Local/Temp*' | LC_ALL=C sort)
    run reg export 'HKLM\Software' "$work/software.reg" /y > /dev/null 2>&1
    # Wine itself rewrites its font lists when a program starts.
    iconv -f UTF-16LE -t UTF-8 "$work/software.reg" | tr -d '\r' |
        awk '/^\[/ { keep = ($0 !~ /\\Fonts\]$/) } keep'
}

# reg query's value of NAME under our uninstaller entry, empty when there is none.
entry_value() {
    "$wine" reg query "$our_key" /v "$1" 2> /dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}

entries_naming_us() {
    "$wine" reg query "$uninstall_key" 2> /dev/null | tr -d '\r' | grep -ci quillfen
}

expect_one_install_of() {
    local want="$1" label="$2"
    check "$label: DisplayVersion $want" test "$(entry_value DisplayVersion)" = "$want"
    check "$label: one uninstaller entry" test "$(entries_naming_us)" -eq 1
    check "$label: one bundle under Common Files\\VST3" test "$(ls "$common/VST3")" = "$vst3_name"
    same_list "$label: the uninstaller and the user guide alone in its folder" \
        "$(echo "$home_dir/uninstall.exe"; guide_files "$home_dir" "$source_dir")" "$(find "$home_dir" -mindepth 1)"
    same_guide "$label: the installed user guide and its pictures are the source's" "$home_dir" "$source_dir"
    same_list "$label: the installed files are the Windows build's" \
        "$(windows_plugin_files "$windows_build" "$common")" \
        "$(find "$common/VST3" "$common/CLAP" -type f 2> /dev/null)"
    check "$label: the installed module is the built one, byte for byte" \
        cmp "$(artefacts_of "$windows_build")/VST3/$vst3_name/Contents/x86_64-win/$vst3_name" \
            "$common/VST3/$vst3_name/Contents/x86_64-win/$vst3_name"
}

uninstall() { run "$home_dir/uninstall.exe" /S; }

before="$(snapshot)"

check "a silent install succeeds" run "$installer" /S
expect_one_install_of "$version" "after the install"
check "the entry names the product" test "$(entry_value DisplayName)" = "Quillfen Sidechain"
check "the entry names the publisher" test "$(entry_value Publisher)" = "Quillfen"
check "the entry's uninstaller is the installed one" \
    test "$(entry_value UninstallString)" = '"C:\Program Files\Quillfen\Quillfen Sidechain\uninstall.exe"'
check "the entry gives a silent uninstall" \
    test "$(entry_value QuietUninstallString)" = '"C:\Program Files\Quillfen\Quillfen Sidechain\uninstall.exe" /S'

# The project's Windows host tests against the installed module; a module path
# that does not exist must fail them, so the run above used the installed one.
host_filter='ModuleIdentity.*:Depths/SidechainKicks.*:HostedModule.WithoutASidechainBus*'
QUILLFEN_TEST_VST3_BUNDLE="$installed_bundle" run "$host_tests" --gtest_filter="$host_filter" > "$work/host.log" 2>&1
status=$?
grep -E '^\[  (PASSED|FAILED) ' "$work/host.log"
[ "$status" -eq 0 ] || cat "$work/host.log" >&2
check "the host tests load the installed module and process audio through it" test "$status" -eq 0
check "... and ran tests" grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$work/host.log"
QUILLFEN_TEST_VST3_BUNDLE='C:\nowhere\Quillfen Sidechain.vst3' run "$host_tests" --gtest_filter='ModuleIdentity.*' \
    > "$work/nowhere.log" 2>&1
check "... which they take from QUILLFEN_TEST_VST3_BUNDLE (a missing module fails them)" test $? -ne 0

check "installing the same version again succeeds" run "$installer" /S
expect_one_install_of "$version" "after a second install"

check "the silent uninstall succeeds" uninstall
check "the uninstaller entry is gone" test -z "$(entry_value DisplayName)"
check "the bundle is gone" test ! -e "$common/VST3/$vst3_name"
same_list "the uninstall leaves the prefix as it was before the install" "$before" "$(snapshot)"

# An older release, then this one over it: an upgrade in place.
older="$work/quillfen-sidechain-0.9.0-windows-x86_64-setup.exe"
"$source_dir/tools/package/make-installer.sh" "$windows_build" 0.9.0 "$older" > /dev/null
check "the older version installs" run "$older" /S
expect_one_install_of 0.9.0 "after the older version"
stale="$common/VST3/$vst3_name/Contents/stale.txt"
echo "left by an older release" > "$stale"
check "this version installs over it" run "$installer" /S
expect_one_install_of "$version" "after the upgrade"
check "the upgrade replaces the bundle whole" test ! -e "$stale"

check "the silent uninstall after an upgrade succeeds" uninstall
same_list "which leaves the prefix as it was before any install" "$before" "$(snapshot)"

finish
