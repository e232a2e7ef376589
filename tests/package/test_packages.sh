#!/bin/sh
# The Debian packages as a user gets them: unpacked into a scratch root, the
# README's first C program built against them with pkg-config alone and run
# under the packaged launcher; mvtool and the Python binding from the
# packages run there too.
#
#   tests/package/test_packages.sh DEB_DIR WORK_DIR
set -eu
debs=$(cd "$1" && pwd) work=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "test_packages: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/root"
work=$(cd "$work" && pwd) root=$work/root
for package in libmorvane-1.0-0 libmorvane-1.0-dev morvane-tools python3-morvane; do
    set -- "$debs/${package}"_*.deb
    [ -f "$1" ] || fail "no package $package in $debs"
    dpkg-deb -x "$1" "$root"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=$root/usr/lib/$multiarch

for file in usr/lib/udev/rules.d/60-morvane.rules usr/share/man/man1/mvtool.1.gz \
            usr/share/man/man1/morvane-sim.1.gz usr/share/bash-completion/completions/mvtool; do
    [ -f "$root/$file" ] || fail "$file is in no package"
done

# The README's program, with nothing but the flags of the packaged .pc file.
awk '/^## A first program/ { section = 1 } section && /^```c$/ { copy = 1; next }
     copy && /^```$/ { exit } copy' "$top/README.md" > "$work/first.c"
[ -s "$work/first.c" ] || fail "README.md: no C program under \"## A first program\""
# libusb-1.0-0-dev and zlib1g-dev (dependencies of the -dev package) come from
# the system.
flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs morvane-1.0)
case "$flags" in
    *"-I$root/usr/include "*"-L$libdir -lmorvane-1.0"*) ;;
    *) fail "pkg-config of the package gives: $flags" ;;
esac
# shellcheck disable=SC2086
cc -Wall -Wextra -Werror "$work/first.c" $flags -o "$work/first"

export LD_LIBRARY_PATH="$libdir"
out=$("$root/usr/bin/morvane-sim" --boards 2 -- "$work/first")
[ "$out" = "2 board(s), register 0x10 = 0xc0ffee" ] || fail "the README's program printed: $out"
ldd "$work/first" | grep -q "libmorvane-1.0.so.0 => $libdir/" || fail "first does not load the packaged library"

out=$("$root/usr/bin/morvane-sim" --boards 2 -- "$root/usr/bin/mvtool" list)
echo "$out" | grep -q MV000002 || fail "mvtool list printed: $out"

out=$(PYTHONPATH=$root/usr/lib/python3/dist-packages "$root/usr/bin/morvane-sim" --boards 2 -- \
      /usr/bin/python3 -c "import morvane; print(len(morvane.boards()), morvane.version())")
[ "$out" = "2 1.0.0" ] || fail "the Python binding printed: $out"
echo "test_packages: every check passed"
