#!/bin/bash
# The man pages as man shows them: groff has nothing to warn about, no path
# of the build is named, SEE ALSO names the other pages only, and every line
# the tool's help indents (examples, the fault grammar, tables) is a line of
# its own on the page, not run into the text around it.
#   test_man_pages.sh SOURCE_DIR BINARY_DIR PAGE=TOOL...
set -euo pipefail
source_dir=$1 binary_dir=$2
shift 2
failures=0

fail()
{
    echo "$*" >&2
    failures=$((failures + 1))
}

# The lines of the section NAME (its heading flush left) of a rendered page.
section()
{
    awk -v name="$2" '/^[^ ]/ { inside = ($0 == name); next } inside' <<< "$1" | squeeze
}

# Lines with their runs of blanks made one space, none at either end.
squeeze()
{
    sed -E 's/[[:space:]]+/ /g; s/^ //; s/ $//'
}

for pair in "$@"; do
    page=${pair%%=*} tool=${pair#*=}
    name=$(basename "$page" .1)
    warnings=$(groff -man -Tascii -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "$name: groff warns: $warnings"
    for path in "$source_dir" "$binary_dir" "build/"; do
        grep -qF -- "$path" "$page" && fail "$name: names the build's path $path"
    done

    # Wide enough that no line of the help needs to wrap.
    text=$(groff -man -Tascii -P-cbou -rLL=200n "$page" 2> /dev/null)
    lines=$(squeeze <<< "$text")
    see_also=$(section "$text" "SEE ALSO")
    [[ $see_also == *"$name(1)"* ]] && fail "$name: SEE ALSO names the page itself: $see_also"
    [[ $see_also =~ [a-z-]+\(1\) ]] || fail "$name: SEE ALSO names no other page: $see_also"

    examples=$(section "$text" EXAMPLES)
    help_examples=$("$tool" --help | awk '/^Examples:$/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside && NF')
    [[ -n $help_examples ]] || fail "$name: the help has no examples"
    while read -r line; do
        grep -qxF -- "$line" <<< "$examples" || fail "$name: EXAMPLES has no line \"$line\""
    done <<< "$help_examples"

    while read -r line; do
        line=$(squeeze <<< "$line")
        grep -qxF -- "$line" <<< "$lines" || fail "$name: no line of its own for \"$line\""
    done < <("$tool" --help | awk '/^Options:/ { options = 1 } /^(Options|Subcommands):/ { next }
                                  options && /^[^ ]/ { footer = 1 } footer && /^  / { sub(/^ +/, ""); print }')
done

[[ $failures -eq 0 ]] && echo "every page renders as expected"
exit "$failures"
