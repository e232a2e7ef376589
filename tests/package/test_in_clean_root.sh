#!/bin/sh
# The tests of debian/tests/control, each in a fresh copy of the clean root
# ROOTS/clean (scripts/clean-root): the packages of DEB_DIR served to apt from
# a local repository, the test's Depends installed with apt-get as a user
# would, then the test run from a copy of the source tree.  A test fails on
# its exit status, and on standard error unless it allows it (allow-stderr),
# as autopkgtest judges; it runs as the user nobody unless it needs root.  Downloaded packages are kept in ROOTS/apt-archives
# for the next test and run.  Needs root.
#
#   tests/package/test_in_clean_root.sh DEB_DIR ROOTS
set -eu
if [ $# -ne 2 ]; then
    echo "usage: tests/package/test_in_clean_root.sh DEB_DIR ROOTS" >&2
    exit 2
fi
debs=$(cd "$1" && pwd)
roots=$(mkdir -p "$2" && cd "$2" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "test_in_clean_root: $*" >&2; exit 1; }

"$top/scripts/clean-root" "$roots/clean"
repo=$roots/local-debs
rm -rf "$repo"
mkdir -p "$repo" "$roots/apt-archives"
cp "$debs"/*.deb "$repo/"
(cd "$repo" && dpkg-scanpackages . > Packages 2> /dev/null)
[ -s "$repo/Packages" ] || fail "no packages in $debs"

# One line per test: NAME|DEPENDS|RESTRICTIONS.
tests=$(awk '
    function flush() { if (name != "") print name "|" depends "|" restrictions; name = depends = restrictions = "" }
    /^#/ { next }
    /^$/ { flush(); field = ""; next }
    /^Tests:/ { sub(/^Tests: */, ""); name = $0; field = ""; next }
    /^Depends:/ { sub(/^Depends: */, ""); depends = $0; field = "d"; next }
    /^Restrictions:/ { sub(/^Restrictions: */, ""); restrictions = $0; field = "r"; next }
    /^[ \t]/ { if (field == "d") depends = depends " " $0; else if (field == "r") restrictions = restrictions " " $0; next }
    END { flush() }' "$top/debian/tests/control")
[ -n "$tests" ] || fail "debian/tests/control has no tests"

source_tree() {
    (cd "$top" && git ls-files -z --cached --others --exclude-standard |
        tar --null -T - --ignore-failed-read -cf -) | tar -xf - -C "$1"
}

echo "$tests" | while IFS='|' read -r name depends restrictions; do
    start=$(date +%s)
    testbed=$roots/testbed
    rm -rf "$testbed"
    cp -a "$roots/clean" "$testbed"
    cp -al "$roots/apt-archives/." "$testbed/var/cache/apt/archives/"
    mkdir -p "$testbed/srv/local-debs" "$testbed/src"
    cp "$repo"/* "$testbed/srv/local-debs/"
    echo "deb [trusted=yes] file:/srv/local-debs ./" > "$testbed/etc/apt/sources.list.d/local-debs.list"
    source_tree "$testbed/src"
    packages=$(echo "$depends" | tr ',' ' ')
    restrictions=" $(echo "$restrictions" | tr ',' ' ') "
    log=$roots/test-$name
    "$top/scripts/in-root" "$testbed" sh -c "apt-get update -qq && apt-get install -y -q $packages" > "$log.install" 2>&1 ||
        { cat "$log.install"; fail "$name: apt-get install $packages failed"; }
    cp -n "$testbed"/var/cache/apt/archives/*.deb "$roots/apt-archives/" 2> /dev/null || true
    # As autopkgtest does, a test runs as a user unless it needs root.
    case "$restrictions" in
        *" needs-root "*) user="" ;;
        *) user="setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env" ;;
    esac
    status=0
    # shellcheck disable=SC2086
    "$top/scripts/in-root" "$testbed" $user sh -c "cd /src && AUTOPKGTEST_TMP=\$(mktemp -d) exec debian/tests/$name" \
        > "$log.out" 2> "$log.err" || status=$?
    cat "$log.out" "$log.err"
    [ "$status" -eq 0 ] || fail "$name failed (status $status)"
    case "$restrictions" in
        *" allow-stderr "*) ;;
        *) [ ! -s "$log.err" ] || fail "$name wrote to standard error" ;;
    esac
    echo "test_in_clean_root: $name passed ($(($(date +%s) - start)) s)"
done
rm -rf "$roots/testbed"
echo "test_in_clean_root: every test passed"
