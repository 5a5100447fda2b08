#!/usr/bin/env bash
# Prints apt sources (deb822) for Debian release SUITE, derived from this machine's
# own Debian entries at run time: every enabled "deb" entry whose suites are the
# machine's release (bookworm, bookworm-updates, bookworm-security, ...) is given
# again with SUITE in place of that release, same archive, components and key.
#   archive-sources.sh SUITE
# Other repositories (those not named after the release) are left out. Fails when
# the machine has no such entry.
set -euo pipefail

suite="${1:?usage: $0 SUITE}"
# shellcheck disable=SC1091
release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$release" ] || { echo "no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }

# One-line entries: "deb [options] URI SUITE COMPONENT...".
one_line() {
    awk -v release="$release" -v suite="$suite" '
        /^[[:space:]]*deb[[:space:]]/ {
            sub(/#.*/, "")
            i = 2; options = ""
            if ($2 ~ /^\[/) {
                while ($i !~ /\]$/) { options = options " " $i; i++ }
                options = options " " $i; i++
                gsub(/^ *\[ *| *\] *$/, "", options)
            }
            uri = $i; dist = $(i + 1)
            if (dist != release && index(dist, release "-") != 1) next
            sub("^" release, suite, dist)
            components = ""
            for (j = i + 2; j <= NF; j++) components = components " " $j
            printf "Types: deb\nURIs: %s\nSuites: %s\nComponents:%s\n", uri, dist, components
            n = split(options, kv, " ")
            for (k = 1; k <= n; k++)
                if (sub(/^signed-by=/, "", kv[k])) printf "Signed-By: %s\n", kv[k]
            print ""
        }' "$@"
}

# deb822 stanzas: kept when their Types hold "deb", they are not disabled and their
# suites are the release's; the suites are renamed, comments dropped.
deb822() {
    awk -v release="$release" -v suite="$suite" '
        function flush(   j, n, s, t, keep, out) {
            if (nlines == 0) return
            keep = 0
            n = split(suites, s, " ")
            for (j = 1; j <= n; j++)
                if (s[j] == release || index(s[j], release "-") == 1) {
                    sub("^" release, suite, s[j]); out = out " " s[j]; keep = 1
                }
            if (keep && types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
                for (j = 1; j <= nlines; j++) {
                    if (lines[j] ~ /^Types:/) print "Types: deb"
                    else if (lines[j] ~ /^Suites:/) print "Suites:" out
                    else if (lines[j] !~ /^Enabled:/) print lines[j]
                }
                print ""
            }
            nlines = 0; suites = ""; types = ""; enabled = ""
        }
        /^[[:space:]]*#/ { next }
        /^[[:space:]]*$/ { flush(); next }
        {
            lines[++nlines] = $0
            if (sub(/^Suites:[[:space:]]*/, "")) suites = $0
            else if (sub(/^Types:[[:space:]]*/, "")) types = $0
            else if (sub(/^Enabled:[[:space:]]*/, "")) enabled = $0
        }
        END { flush() }' "$@"
}

out="$(
    [ ! -f /etc/apt/sources.list ] || one_line /etc/apt/sources.list
    for f in /etc/apt/sources.list.d/*.list; do [ ! -f "$f" ] || one_line "$f"; done
    for f in /etc/apt/sources.list.d/*.sources; do [ ! -f "$f" ] || { deb822 "$f"; echo; }; done
)"
if ! grep -q '^URIs:' <<< "$out"; then
    echo "this machine's apt sources name no archive of its release ($release) to derive $suite's from" >&2
    exit 1
fi
printf '%s\n' "$out" | cat -s
