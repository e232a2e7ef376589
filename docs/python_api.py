"""Writes the Python API reference from the package's docstrings (pydoc).

    python_api.py PACKAGE_PARENT OUT_DIR

One page per module of the package, index.html the package's own.  Fails,
naming them, when a public name of the package (its __all__, their public
methods and properties) has no docstring: the pages would show it bare.
"""

import contextlib
import importlib
import inspect
import io
import os
import pathlib
import pkgutil
import pydoc
import re
import sys


def missing_docstrings(package):
    missing = []
    for name in package.__all__:
        item = getattr(package, name)
        if not (inspect.isclass(item) or inspect.isfunction(item)):
            continue
        if not inspect.getdoc(item):
            missing.append(name)
        if inspect.isclass(item):
            for member, value in vars(item).items():
                if member.startswith("_") or not (inspect.isfunction(value) or isinstance(value, property)):
                    continue
                if not inspect.getdoc(value):
                    missing.append(f"{name}.{member}")
    return missing


def main(parent, out):
    sys.path.insert(0, str(parent))
    package = importlib.import_module("morvane")
    missing = missing_docstrings(package)
    if missing:
        print("no docstring: " + ", ".join(missing), file=sys.stderr)
        return 1
    out.mkdir(parents=True, exist_ok=True)
    os.chdir(out)
    names = ["morvane"] + [m.name for m in pkgutil.walk_packages(package.__path__, "morvane.")]
    with contextlib.redirect_stdout(io.StringIO()):  # pydoc's "wrote ..." lines
        for name in names:
            pydoc.writedoc(importlib.import_module(name))
    (out / "morvane.html").replace(out / "index.html")
    # The package page is index.html; the source file links would name this
    # machine's folders.
    for page in out.glob("*.html"):
        text = page.read_text().replace('href="morvane.html"', 'href="index.html"')
        page.write_text(re.sub(r'<a href="file:[^"]*">([^<]*)</a>', r"\1", text))
    return 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()))
