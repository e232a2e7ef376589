#!/bin/sh
# Every ELF file built in BUILD_DIR: no empty element in its RUNPATH or RPATH.
# An empty element is the current directory, from which the loader would
# then take any library planted there.
set -u
build=$1
checked=0
bad=0
for file in $(find "$build" -type f \( -name '*.so*' -o -perm -u+x \) ! -path '*/CMakeFiles/*'); do
    [ "$(head -c 4 "$file" 2>/dev/null | od -An -c | tr -d ' ')" = "177ELF" ] || continue
    paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*: \[\(.*\)\]$/\2/p')
    checked=$((checked + 1))
    for path in $paths; do
        case ":$path:" in
        *::*)
            echo "$file: empty element in '$path'"
            bad=$((bad + 1))
            ;;
        esac
    done
done
if [ "$checked" -eq 0 ]; then
    echo "no ELF file found in $build"
    exit 1
fi
echo "$checked ELF files checked, $bad with an empty RUNPATH element"
[ "$bad" -eq 0 ]
