#!/usr/bin/env bash
# Runs the cross-built host tests under Wine against the Windows module:
#   run-host-tests.sh BUILD_DIR [GTEST_ARGS...]
# Wine's prefix lives in BUILD_DIR/wine-prefix and is made on first use. Without a
# display the run goes under a virtual X server (the tests open the editor).
set -euo pipefail

build="$(cd "${1:?usage: $0 BUILD_DIR [GTEST_ARGS...]}" && pwd)"
shift

wine=/usr/lib/wine/wine64
tests="$build/tools/windows/quillfen_host_tests.exe"
[ -x "$wine" ] || { echo "Wine not installed ($wine; Debian package wine64)" >&2; exit 1; }
[ -f "$tests" ] || { echo "host tests not built: $tests (run ./dev.sh windows)" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$build" "$@"
fi

export WINEPREFIX="$build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here uses .NET or HTML, and their installers would prompt.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >&2
    "$(dirname "$wine")/wineserver" -w
fi

status=0
"$wine" "$tests" "$@" || status=$?
# The next run (or a test's clean-up) must not meet a lingering server of this prefix.
"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
exit "$status"
