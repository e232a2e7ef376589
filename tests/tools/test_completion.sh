#!/bin/bash
# The bash completion of mvtool and morvane-sim, sourced into bash and asked
# as bash asks it, under the launcher with two boards.  What readline then
# inserts (quoting, the "/" of a directory) is seen in an interactive bash on
# a pseudo-terminal.
#   test_completion.sh COMPLETION_DIR MVTOOL_DIR LAUNCHER_DIR
set -euo pipefail
completions=$(cd "$1" && pwd)
source "$completions/mvtool.bash"
source "$completions/morvane-sim.bash"
PATH=$(cd "$2" && pwd):$(cd "$3" && pwd):$PATH
failures=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch "my design.bin" firmware.img
mkdir images

# Completes LINE (the cursor at its end) and prints the candidates sorted.
complete_line()
{
    COMP_LINE=$1
    COMP_POINT=${#1}
    # Words as bash splits them: "=" and ":" are words of their own.
    local spaced=${1//=/ = }
    read -ra COMP_WORDS <<< "${spaced//:/ : }"
    [[ $1 == *" " || $1 == *"=" || $1 == *":" ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local function
    function=$(complete -p "${COMP_WORDS[0]}" | awk '{ print $3 }')
    "$function"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

fail()
{
    echo "$*" >&2
    failures=$((failures + 1))
}

# Every subcommand offered is one (it has a help of its own), and the known
# ones are all offered.
subcommands=$(complete_line "mvtool ")
for name in list info read-reg write-reg read write program load-fw make-fw-image bench; do
    [[ " $subcommands " == *" $name "* ]] || fail "subcommand $name not offered: $subcommands"
done
for name in $subcommands; do
    mvtool "$name" --help | grep -q "^Usage: mvtool $name " || fail "offered $name is no subcommand"
done

# LINE, then the candidates expected, sorted.
while IFS='|' read -r line expected; do
    [[ -z $line || $line == \#* ]] && continue
    got=$(complete_line "$line")
    [[ $got == "$expected" ]] || fail "\"$line\": expected [$expected], got [$got]"
done << 'TABLE'
mvtool make|make-fw-image
mvtool --t|--timeout
mvtool read --|--fixed --help --output
# -d: the indices and serials of the boards, as mvtool list shows them
mvtool -d |0 1 serial=MV000001 serial=MV000002
mvtool --device serial=|MV000001 MV000002
mvtool -d serial=MV0000|MV000001 MV000002
mvtool --pid 0x00f3 -d |
mvtool -d serial=MV000002 read --f|--fixed
# files only where a file fits
mvtool help |bench capture compress-design help info list load-fw make-fw-image program read read-reg replay-check reset-fpga set-user-id wait write write-reg
mvtool help re|read read-reg replay-check reset-fpga
mvtool help read |
mvtool capture 0 --check |
mvtool read 0 16 -o |firmware.img images my design.bin
mvtool load-fw f|firmware.img
mvtool read-reg |
# morvane-sim: options, fault operations and kinds, ctl commands
morvane-sim --bo|--boards --bootloader-boards
morvane-sim --fault bulk-o|bulk-out=
morvane-sim --fault board=1:cl|claim= clear-halt=
morvane-sim --fault bulk-in@2=ti|timeout
morvane-sim --fault board=1:claim=b|busy
morvane-sim --fault bulk-out=c|corrupt-readback cut:
morvane-sim --speed |board= high super
morvane-sim --boards |
morvane-sim --fpga-model |firmware.img images my design.bin
morvane-sim c|ctl
morvane-sim ctl |add plug unplug
morvane-sim --boards 2 -- mvt|mvtool
TABLE

# The line readline makes of LINE with one TAB, in an interactive bash with
# the completions loaded.  The line is kept as a comment (Ctrl-A, "#") and
# read back from the history.
tab_in_bash()
{
    rm -f line
    printf 'source %q; source %q\r%s\t\001#\rfc -ln -1 > line\rexit\r' \
        "$completions/mvtool.bash" "$completions/morvane-sim.bash" "$1" |
        TERM=dumb HISTFILE=/dev/null timeout 20 script -qec "bash --norc --noprofile -i" /dev/null > /dev/null || true
    sed -E 's/^[[:space:]]*#//' line 2> /dev/null || true
}
while IFS='|' read -r line expected; do
    got=$(tab_in_bash "$line")
    [[ $got == "$expected" ]] || fail "\"$line<TAB>\": expected [$expected], got [$got]"
done << 'TABLE'
mvtool program my|mvtool program my\ design.bin 
mvtool read 0 16 -o ima|mvtool read 0 16 -o images/
morvane-sim --trace ima|morvane-sim --trace images/
TABLE

[[ $failures -eq 0 ]] && echo "every completion as expected"
exit "$failures"
