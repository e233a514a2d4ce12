#!/bin/bash
# Checks q8ctl's manual page and bash completion against the program they describe:
#   check_reference.sh Q8CTL MANPAGE COMPLETION
# The page renders without a warning and has every command with every option its --help lists;
# the completion completes the commands, a command's options (with the program's own) and file
# names for an option's value. Used on the build tree's files and on the unpacked packages'.
set -euo pipefail
q8ctl=$1
page=$2
completion=$3

# The commands as q8ctl's help lists them.
mapfile -t commands < <("$q8ctl" --help | sed -n '/^Subcommands:/,/^$/{/^  [a-z]/s/^  \([a-z]*\).*/\1/p}')
((${#commands[@]} > 5)) || { echo "FAIL: no commands in q8ctl --help"; exit 1; }
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# The page: rendered wide, in ASCII, so that no option name is broken or hyphenated.
rendered=$(mktemp)
warnings=$(mktemp)
scratch=$(mktemp -d)
trap 'rm -rf "$rendered" "$warnings" "$scratch"' EXIT
MANWIDTH=250 man --warnings -E ascii -l "$page" >"$rendered" 2>"$warnings"
[[ -s $warnings ]] && fail "man reports: $(cat "$warnings")"
grep -q '^NAME' "$rendered" || fail "no NAME section"
for section in SYNOPSIS DESCRIPTION OPTIONS COMMANDS 'EXIT STATUS' ENVIRONMENT FILES EXAMPLES; do
    grep -q "^$section\$" "$rendered" || fail "no $section section"
done
grep -Eq '^ +130 +interrupted' "$rendered" || fail "EXIT STATUS lacks 130"

# The option names a --help lists (the first column of its option lines).
help_options() {
    "$q8ctl" "$@" --help | sed -nE 's/^  (-[^ ]+).*/\1/p' | tr ',' '\n'
}
# The lines of the page from a command's heading to the next one.
command_section() {
    awk -v c="$1" '/^   [a-z]+$/ { inside = ($1 == c) } inside' "$rendered"
}
has_option() {
    grep -Eq -- "(^|[ ,])$2([ ,]|\$)" <<<"$1"
}
program_options=$(sed -n '/^OPTIONS$/,/^COMMANDS$/p' "$rendered")
for name in $(help_options); do
    has_option "$program_options" "$name" || fail "page: program option $name missing"
done
for command in "${commands[@]}"; do
    section=$(command_section "$command")
    [[ -n $section ]] || { fail "page: no section for $command"; continue; }
    count=0
    for name in $(help_options "$command"); do
        has_option "$section" "$name" || fail "page: $command $name missing"
        count=$((count + 1))
    done
    ((count > 1)) || fail "$command --help listed no options"
done

# The completion, as bash runs it on <TAB>: the words on the line and the one being completed.
complete_line() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _q8ctl
             printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@"
}
expect() {
    local want=$1 got
    shift
    got=$(complete_line "$@" | tr '\n' ' ' | sed 's/ $//')
    [[ $got == "$want" ]] || fail "completion of '$*': '$got', expected '$want'"
}
bash -c 'source "$1"; complete -p q8ctl' _ "$completion" | grep -q -- '-F _q8ctl q8ctl' ||
    fail "the script registers no completion for q8ctl"
expect "$(printf '%s\n' "${commands[@]}" | sort | tr '\n' ' ' | sed 's/ $//')" q8ctl ''
expect "records restore resume" q8ctl re
expect "update" q8ctl -q upd
expect "--quiet" q8ctl --qu
expect "--restart-wait" q8ctl update --re
expect "--ca --count --csv" q8ctl watch --rate 5 --c
# A command's options with the program's, and none of another command's.
info_options=$(complete_line q8ctl info --)
for name in --json --port --all-settings --quiet --yes --help; do
    grep -qx -- "$name" <<<"$info_options" || fail "completion of 'q8ctl info --' lacks $name"
done
grep -qx -- --image <<<"$info_options" && fail "completion of 'q8ctl info --' offers --image"
# File names for a value.
touch "$scratch/firmware.bin" "$scratch/other.txt"
expect "$scratch/firmware.bin" q8ctl update --image "$scratch/fi"

exit "$failed"
