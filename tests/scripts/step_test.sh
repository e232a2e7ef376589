#!/bin/sh
# scripts/step, the quiet step of the Makefile: it must keep the command's exit
# status (or CI would pass a failed build), hide the output of a step that
# succeeds and show the whole log of one that fails.
#   step_test.sh PATH-TO-scripts/step
set -u
step=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

out=$("$step" "quiet" "$dir/quiet.log" sh -c 'echo to-stdout; echo to-stderr >&2')
status=$?
[ "$status" -eq 0 ] || fail "a step that succeeds gave status $status"
[ "$out" = "== quiet ... done" ] || fail "a step that succeeds printed: $out"
grep -q to-stdout "$dir/quiet.log" && grep -q to-stderr "$dir/quiet.log" || fail "the log lacks the output"

out=$(STEP_SUMMARY='^total' "$step" "summed up" "$dir/sum.log" sh -c 'echo detail; echo "total: 3 passed"')
[ "$out" = "== summed up ... done
total: 3 passed" ] || fail "a step with a summary printed: $out"

out=$("$step" "failing" "$dir/new/folder/failing.log" sh -c 'echo first; echo reason >&2; exit 7')
status=$?
[ "$status" -eq 7 ] || fail "a step that fails with 7 gave status $status"
case $out in
    "== failing ... FAILED"*first*reason*) ;;
    *) fail "a failing step printed: $out" ;;
esac

out=$(STEP_VERBOSE=1 "$step" "verbose" "$dir/verbose.log" sh -c 'echo shown; exit 3')
status=$?
[ "$status" -eq 3 ] || fail "a verbose step that fails with 3 gave status $status"
[ "$out" = "== verbose
shown" ] || fail "a verbose step printed: $out"

"$step" "missing command" "$dir/x.log" 2> /dev/null
[ $? -eq 2 ] || fail "a call without a command is not a usage error"
echo "scripts/step: all cases passed"
