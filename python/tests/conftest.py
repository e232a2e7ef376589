"""Fixtures of the binding's tests.

The tests run under the launcher with two virtual boards (MV000001 and
MV000002) and MORVANE_LIBRARY naming the library that was built.  Cases that
need a board fault start a launcher of their own (MORVANE_SIM names it).
"""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

import morvane

SERIALS = ("MV000001", "MV000002")
PACKAGE_ROOT = pathlib.Path(morvane.__file__).resolve().parent.parent


def pytest_sessionstart(session: pytest.Session) -> None:
    found = sorted(info.serial_number for info in morvane.boards())
    if found != list(SERIALS):
        pytest.exit(f"these tests need the boards {', '.join(SERIALS)}, found {found}: run them with "
                    "morvane-sim --boards 2 -- python3 -m pytest python/tests", returncode=2)


@pytest.fixture
def board():
    with morvane.Board(serial=SERIALS[0]) as b:
        yield b


@pytest.fixture
def two_boards():
    with morvane.Board(serial=SERIALS[0]) as first, morvane.Board(serial=SERIALS[1]) as second:
        yield first, second


def child_environment(**extra: str) -> dict[str, str]:
    """This process's environment, with the package importable."""
    env = dict(os.environ, **extra)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(PACKAGE_ROOT), env.get("PYTHONPATH")]))
    return env


def run_python(script: str, env: dict[str, str] | None = None, launcher: list[str] | None = None,
               cwd: pathlib.Path | None = None) -> subprocess.CompletedProcess:
    """Runs a Python script in a new interpreter, optionally under launcher."""
    command = (launcher or []) + [sys.executable, "-c", textwrap.dedent(script)]
    return subprocess.run(command, env=env if env is not None else child_environment(),
                          cwd=cwd, capture_output=True, text=True, timeout=120)


def without_umockdev_preload(preload: str) -> str:
    """LD_PRELOAD's value without the umockdev preload that a launcher put in."""
    chosen = os.environ.get("MORVANE_SIM_PRELOAD")
    return ":".join(entry for entry in preload.split(":")
                    if entry and entry != chosen and not os.path.basename(entry).startswith("libumockdev-preload"))


@pytest.fixture
def launch():
    """Runs a script under a launcher of its own: launch(script, *options) -> its JSON output.

    The script prints one JSON document last; the launcher's own emulation
    is taken out of the environment so that the new one starts clean.  Other
    preloads (a sanitizer's runtime) stay, so the new interpreter runs as
    this one does.
    """
    simulator = os.environ.get("MORVANE_SIM")
    if not simulator:
        pytest.fail("MORVANE_SIM must name the morvane-sim launcher")

    def run(script: str, *options: str):
        env = child_environment()
        env.pop("UMOCKDEV_DIR", None)
        kept = without_umockdev_preload(env.pop("LD_PRELOAD", ""))
        if kept:
            env["LD_PRELOAD"] = kept
        done = run_python(script, env, [simulator, *options, "--"])
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout.strip().splitlines()[-1])

    return run
