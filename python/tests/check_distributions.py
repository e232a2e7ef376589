"""Builds the sdist and the wheel offline and checks what they carry.

    check_distributions.py PACKAGE_DIR WORK_DIR

The build runs on a copy (LICENSE, a link, copied as the file), with the
interpreter's own setuptools: python3 -m build --no-isolation.
"""

import email.parser
import pathlib
import shutil
import subprocess
import sys
import tarfile
import zipfile


def main(package: pathlib.Path, work: pathlib.Path) -> int:
    shutil.rmtree(work, ignore_errors=True)
    source = work / "source"
    shutil.copytree(package, source, symlinks=False,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__", ".mypy_cache"))
    subprocess.run([sys.executable, "-m", "build", "--no-isolation", "--outdir", str(work / "dist"), str(source)],
                   check=True, stdout=subprocess.DEVNULL)
    (wheel,) = (work / "dist").glob("morvane-*.whl")
    (sdist,) = (work / "dist").glob("morvane-*.tar.gz")
    failures = []

    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        metadata_name = next(n for n in names if n.endswith(".dist-info/METADATA"))
        metadata = email.parser.Parser().parsestr(archive.read(metadata_name).decode())
        license_text = next((archive.read(n).decode() for n in names if n.endswith(".dist-info/LICENSE")), "")
    if metadata["License"] != "MIT":
        failures.append(f"wheel License field: {metadata['License']!r}")
    urls = dict(url.split(", ", 1) for url in metadata.get_all("Project-URL", []))
    if not {"Homepage", "Documentation", "Issues"} <= urls.keys():
        failures.append(f"wheel Project-URL fields: {urls}")
    if (package.parent / "LICENSE").read_text() != license_text:
        failures.append("the wheel's dist-info/LICENSE is not the project's LICENSE")
    description = metadata.get_payload()
    if "## Install" not in description or metadata["Description-Content-Type"] != "text/markdown":
        failures.append("the wheel's long description is not python/README.md")

    with tarfile.open(sdist) as archive:
        members = {pathlib.PurePosixPath(m.name).relative_to(pathlib.PurePosixPath(m.name).parts[0]).as_posix()
                   for m in archive.getmembers() if m.isfile()}
    for wanted in ("LICENSE", "README.md", "pyproject.toml", "morvane/py.typed"):
        if wanted not in members:
            failures.append(f"sdist lacks {wanted}")

    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"built {wheel.name} and {sdist.name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()))
