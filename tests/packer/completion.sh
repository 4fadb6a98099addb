#!/usr/bin/env bash
# completion.sh WORKDIR SCRIPT VELPACK: the generated bash completion run as
# bash runs it (COMP_WORDS, COMP_CWORD). After each command it offers every
# long option that velpack's parser takes for that command, and no other:
# which ones it takes is asked of velpack itself, option by option, from the
# options its --help names (and --level). Also the commands, and the values:
# levels, folders, files, nothing for a pattern.
set -uo pipefail
work=$1 script=$2 velpack=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$script" || { echo "FAIL: $script does not load"; exit 1; }
complete -p velpack >/dev/null 2>&1 || fail "no completion is set for velpack"

# The candidates for the words given, the last one being completed; sorted.
candidates() {
    COMP_WORDS=(velpack "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _velpack
    printf '%s\n' "${COMPREPLY[@]}" | grep -v '^$' | sort
}

# The help shows --level as "-1 ... -9"; the parser reads "--level=N" too.
options=$( ("$velpack" --help | grep -o -- '--[a-z0-9-]*'; echo --level) | sort -u)
commands=$("$velpack" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z]*\) .*/\1/p' | sort -u)
[ -n "$commands" ] || fail "no commands in --help"

diff <(candidates '') <(printf '%s\n' $commands --help --version | sort) >first.diff ||
    fail "first word: $(cat first.diff)"

for command in $commands; do
    : >"taken.$command"
    for option in $options; do
        "$velpack" "$command" "$option" </dev/null >/dev/null 2>"err.txt"
        grep -qF "unknown option '$option'" err.txt || echo "$option" >>"taken.$command"
    done
    sort -o "taken.$command" "taken.$command"
    candidates "$command" -- | grep '^--' >"offered.$command"
    diff "taken.$command" "offered.$command" >"$command.diff" ||
        fail "$command: options taken (<) and offered (>) differ: $(cat "$command.diff")"
done

mkdir files && cd files && mkdir folder && : >file.txt && : >'two words.txt' || exit 1
expect() {
    local want=$1
    shift
    local got
    got=$(candidates "$@" | tr '\n' '|')
    [ "$got" = "$want" ] || fail "velpack $*: offered '$got', not '$want'"
}
expect '1|2|3|4|5|6|7|8|9|' pack --level ''
expect '1|2|3|4|5|6|7|8|9|' pack --level = ''
expect 'folder|' extract -C fo
expect 'folder|' extract --directory = fo
expect 'file.txt|' pack --output fi
expect 'file.txt|' pack -o fi
expect 'two words.txt|' pack -o tw
expect 'file.txt|' pack --files-from = fi
expect 'file.txt|folder|two words.txt|' pack --store ''
expect '' pack --exclude ''
expect '--file-version|--files-from|--follow-links|' pack --f
expect '' nothing --

[ "$failures" -eq 0 ] && echo "completion: all checks passed"
[ "$failures" -eq 0 ]
