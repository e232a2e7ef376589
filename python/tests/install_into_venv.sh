#!/bin/sh
# pip-installs the package into a fresh virtual environment and imports it
# there, offline: nothing is fetched (--no-index); the venv's own setuptools
# builds it (--no-build-isolation), with wheel added from Debian's
# python3-wheel-whl (/usr/share/python-wheels).
#   install_into_venv.sh PYTHON PACKAGE_DIR WORK_DIR   (MORVANE_LIBRARY set)
set -eu
python=$1 package=$2 work=$3

rm -rf "$work"
mkdir -p "$work"
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --find-links /usr/share/python-wheels wheel
# Straight from the source tree, as the README does it: what the build leaves
# there (build/, *.egg-info) must not show as a change of the tracked tree.
before=$(git -C "$package" status --porcelain -- . 2>/dev/null || true)
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$package"
after=$(git -C "$package" status --porcelain -- . 2>/dev/null || true)
if [ "$before" != "$after" ]; then
    echo "pip install changed the source tree:" >&2
    echo "$after" >&2
    exit 1
fi
cd "$work"
version=$("$work/venv/bin/python" -c "import morvane; print(morvane.version())")
echo "morvane.version() in the venv: $version"
[ "$version" = "1.0.0" ]
"$work/venv/bin/python" -c "import morvane, pathlib; assert (pathlib.Path(morvane.__file__).parent / 'py.typed').is_file()"
