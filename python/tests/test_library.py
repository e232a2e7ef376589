"""Finding the library, and a clean interpreter exit with boards left open."""

import os
import pathlib
import shutil
import subprocess
import sys
import tomllib

import pytest

from conftest import PACKAGE_ROOT, child_environment, run_python

PRINT_VERSION = "import morvane; print(morvane.version())"


def test_not_found_names_every_place_tried(tmp_path):
    env = child_environment(MORVANE_LIBRARY=str(tmp_path / "missing.so"))
    env.pop("LD_LIBRARY_PATH", None)
    done = run_python(PRINT_VERSION, env)
    assert done.returncode != 0
    message = done.stderr
    assert "LibraryNotFoundError" in message
    for place in ("$MORVANE_LIBRARY", "missing.so", "next to the package",
                  "the system's library search path", "libmorvane-1.0.so.0"):
        assert place in message


def test_found_next_to_the_package(tmp_path):
    shutil.copytree(PACKAGE_ROOT / "morvane", tmp_path / "morvane")
    shutil.copy(os.environ["MORVANE_LIBRARY"], tmp_path / "morvane" / "libmorvane-1.0.so.0")
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    env.pop("MORVANE_LIBRARY")
    done = run_python("import morvane, morvane._library as l; print(morvane.version(), l.library()._name)",
                      env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["1.0.0", str(tmp_path / "morvane" / "libmorvane-1.0.so.0")]


@pytest.mark.parametrize("layout", ["build tree", "installed"])
def test_companion_found_beside_the_driver_morvane_library_names(tmp_path, layout):
    driver = pathlib.Path(os.environ["MORVANE_LIBRARY"])
    companion = pathlib.Path(os.environ["MORVANE_UTIL_LIBRARY"])
    if layout == "build tree":
        expected = companion.parent / "libmorvane-util-1.0.so.0"
    else:
        shutil.copy(driver, tmp_path / "libmorvane-1.0.so.0")
        shutil.copy(companion, tmp_path / "libmorvane-util-1.0.so.0")
        driver, expected = tmp_path / "libmorvane-1.0.so.0", tmp_path / "libmorvane-util-1.0.so.0"
    env = child_environment(MORVANE_LIBRARY=str(driver))
    env.pop("MORVANE_UTIL_LIBRARY")
    done = run_python("import morvane._util as u; print(u.util()._name)", env)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(expected)


def test_import_needs_no_library():
    env = child_environment(MORVANE_LIBRARY="")
    done = run_python("import morvane; help(morvane.Board)", env)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("leave", [
    "board = morvane.Board(0)",
    "board = morvane.Board(0); board.cycle = board; del board",
    "boards = [morvane.Board(0), morvane.Board(1)]",
], ids=["held", "in a cycle", "two held"])
def test_exit_with_boards_left_open_is_clean(leave):
    done = run_python(f"import morvane\nmorvane.set_log_level(1)\n{leave}\nprint('end')")
    assert (done.returncode, done.stdout, done.stderr) == (0, "end\n", "")


@pytest.mark.parametrize("level, lines", [(None, ""), (2, "WRN:    Device with V:P 04b4:00f1 already in use.\n")],
                         ids=["unless asked", "asked for"])
def test_library_lines_reach_standard_output_only_when_asked(level, lines):
    # Opening a second board lists the first one, held, as in use.
    ask = "" if level is None else f"morvane.set_log_level({level})\n"
    done = run_python(f"import morvane\n{ask}first = morvane.Board(0)\nsecond = morvane.Board(1)\nprint('end')")
    assert (done.returncode, done.stdout) == (0, lines + "end\n"), done.stderr


def test_plugin_named_by_p_and_by_its_entry_point_is_one_plugin(tmp_path):
    # An installed binding (here its metadata, from pyproject.toml) beside the
    # source tree's package that -p names, as after the README's pip install.
    entry_points = tomllib.loads((PACKAGE_ROOT / "pyproject.toml").read_text())["project"]["entry-points"]
    shutil.copytree(PACKAGE_ROOT / "morvane", tmp_path / "morvane")
    metadata = tmp_path / "morvane-1.0.0.dist-info"
    metadata.mkdir()
    (metadata / "METADATA").write_text("Metadata-Version: 2.1\nName: morvane\nVersion: 1.0.0\n")
    (metadata / "entry_points.txt").write_text(
        "[pytest11]\n" + "".join(f"{name} = {value}\n" for name, value in entry_points["pytest11"].items()))
    (tmp_path / "test_nothing.py").write_text("def test_nothing():\n    pass\n")
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    env.pop("PYTEST_DISABLE_PLUGIN_AUTOLOAD", None)
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p",
                           "morvane.pytest_plugin", "test_nothing.py"],
                          env=env, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
