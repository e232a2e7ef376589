#!/bin/bash
# The bash completion of mvtool, sourced into bash and asked as bash asks it,
# under the launcher with two boards (sysfs gives their serials).
#   test_completion.sh COMPLETION_SCRIPT MVTOOL_DIR
set -euo pipefail
source "$1"
PATH=$2:$PATH
failures=0

# Completes LINE (the cursor at its end) and prints the candidates sorted.
complete_line()
{
    COMP_LINE=$1
    COMP_POINT=${#1}
    # Words as bash splits them: "=" is a word of its own.
    read -ra COMP_WORDS <<< "${1//=/ = }"
    [[ $1 == *" " || $1 == *"=" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _mvtool
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

expect()
{
    local got
    got=$(complete_line "$1")
    if [[ $got != "$2" ]]; then
        echo "\"$1\": expected [$2], got [$got]" >&2
        failures=$((failures + 1))
    fi
}

# Every subcommand offered is one (it has a help of its own), and the known
# ones are all offered.
subcommands=$(complete_line "mvtool ")
for name in list info read-reg write-reg read write program load-fw make-fw-image bench; do
    [[ " $subcommands " == *" $name "* ]] || { echo "subcommand $name not offered: $subcommands" >&2; failures=$((failures + 1)); }
done
for name in $subcommands; do
    mvtool "$name" --help | grep -q "^Usage: mvtool $name " || { echo "offered $name is no subcommand" >&2; failures=$((failures + 1)); }
done

expect "mvtool make" "make-fw-image"
expect "mvtool --t" "--timeout"
expect "mvtool read --" "--fixed --help --output"
expect "mvtool -d " "serial=MV000001 serial=MV000002"
expect "mvtool --device serial=" "MV000001 MV000002"
expect "mvtool -d serial=MV0000" "MV000001 MV000002"
expect "mvtool --pid 0x00f3 -d " ""
expect "mvtool -d serial=MV000002 read --f" "--fixed"

[[ $failures -eq 0 ]] && echo "every completion as expected"
exit "$failures"
