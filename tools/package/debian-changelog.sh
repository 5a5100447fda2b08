#!/usr/bin/env bash
# Writes the Debian changelog entry of one version from CHANGELOG.md, whose
# sections read "## VERSION (YYYY-MM-DD)" followed by "- " items:
#   debian-changelog.sh CHANGELOG.md VERSION PACKAGE MAINTAINER
set -euo pipefail

changelog="${1:?usage: $0 CHANGELOG.md VERSION PACKAGE MAINTAINER}"
version="$2" package="$3" maintainer="$4"

heading="$(grep -m1 -E "^## ${version//./\\.} \([0-9]{4}-[0-9]{2}-[0-9]{2}\)$" "$changelog")" ||
    { echo "$changelog has no section for $version" >&2; exit 1; }
day="$(sed -E 's/.*\((.*)\)$/\1/' <<< "$heading")"

echo "$package ($version) unstable; urgency=medium"
echo
# Each item joined onto one line, then wrapped to Debian's 80 columns.
awk -v heading="$heading" '
    $0 == heading { inside = 1; next }
    inside && /^## / { exit }
    inside && /^- / { if (item != "") print item; item = substr($0, 3); next }
    inside && /^  +[^ ]/ { sub(/^ +/, ""); item = item " " $0 }
    END { if (item != "") print item }
' "$changelog" | while IFS= read -r item; do
    fold -s -w 74 <<< "$item" | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
done
echo
echo " -- $maintainer  $(LC_ALL=C date -u -R -d "$day 12:00")"
