#!/usr/bin/env bash
# make_man.sh VELPACK OUT: writes the manual page velpack.1 from the text of
# `velpack --help` (and --version), so that both always say the same.
# Lines ending in ":" at the left margin become sections; the rest is kept
# as it is laid out.
set -euo pipefail
velpack=$1 out=$2
help=$("$velpack" --help)
version=$("$velpack" --version)
# The summary line, "Makes and inspects ...", names the page.
summary=$(sed -n '2p' <<<"$help" | sed 's/\.$//')
summary="$(tr '[:upper:]' '[:lower:]' <<<"${summary:0:1}")${summary:1}"
usage=$(sed -n '1s/^Usage: velpack //p' <<<"$help")
# roff: a backslash is written \e, a line may not start with "." or "'",
# and "-" is \- so that options can be searched for and copied.
escape() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"; }
{
    printf '.TH VELPACK 1 "" "%s" "User Commands"\n' "$version"
    printf '.SH NAME\nvelpack \\- %s\n' "$(escape <<<"$summary")"
    printf '.SH SYNOPSIS\n.B velpack\n%s\n' "$(escape <<<"$usage")"
    printf '.SH DESCRIPTION\n%s\n.nf\n' "$(sed -n '2p' <<<"$help" | escape)"
    tail -n +3 <<<"$help" | while IFS= read -r line; do
        if [[ $line =~ ^[A-Z].*:$ ]]; then
            printf '.fi\n.SH %s\n.nf\n' "$(tr '[:lower:]' '[:upper:]' <<<"${line%:}" | escape)"
        else
            escape <<<"$line"
        fi
    done
    printf '.fi\n'
} >"$out.tmp"
mv "$out.tmp" "$out"
