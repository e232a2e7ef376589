"""pytest plugin: host-side tests of an FPGA design through a virtual board.

Installed with the binding (entry point ``pytest11``); in a source tree load
it with ``-p morvane.pytest_plugin``.  Given a model, pytest runs once more as
the command of ``morvane-sim``, so every test sees a virtual board whose FPGA
is that model::

    pytest --fpga-model build/examples/fpga-model/libmorvane-fpga-example.so tests/

    def test_design_id(fpga_board):
        assert fpga_board.read_register(0x0) == 0x4D565201

Options (each also from the environment variable in brackets)::

  --fpga-model PATH.so[:ARGS]   the model (MORVANE_FPGA_MODEL)
  --fpga-wave FILE              its waveform, .vcd or .fst (MORVANE_FPGA_WAVE)
  --morvane-sim PATH            the launcher (MORVANE_SIM; default: morvane-sim
                                on PATH)

The ``fpga_board`` fixture yields an open ``morvane.Board`` on the first
board, its FPGA reset, so the design's state does not carry from test to test;
it is closed after the test.  The session's exit status is pytest's, or the
launcher's own (124: the model crashed or hung; see morvane-sim --help).
"""

from __future__ import annotations

import os
import subprocess
import sys
from typing import TYPE_CHECKING, Iterator

import pytest

if TYPE_CHECKING:
    from .board import Board

_UNDER_LAUNCHER = "MORVANE_PYTEST_UNDER_LAUNCHER"


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("morvane", "FPGA models on a virtual board")
    group.addoption("--fpga-model", default=os.environ.get("MORVANE_FPGA_MODEL"),
                    help="run the session under morvane-sim with this FPGA model (PATH.so[:ARGS])")
    group.addoption("--fpga-wave", default=os.environ.get("MORVANE_FPGA_WAVE"),
                    help="the model's waveform file (.vcd or .fst), on the pcap trace's clock")
    group.addoption("--morvane-sim", default=os.environ.get("MORVANE_SIM", "morvane-sim"),
                    help="the launcher to run the session under (default: morvane-sim on PATH)")


# Plugins are asked before pytest's own session runner, which answers last.
def pytest_cmdline_main(config: pytest.Config) -> int | None:
    """Runs the session again as the launcher's command, once."""
    model = config.getoption("fpga_model")
    if not model or os.environ.get(_UNDER_LAUNCHER):
        return None
    command = [config.getoption("morvane_sim"), "--fpga-model", model]
    wave = config.getoption("fpga_wave")
    if wave:
        command += ["--wave", wave]
    command += ["--", sys.executable, "-m", "pytest", *config.invocation_params.args]
    try:
        return subprocess.call(command, env={**os.environ, _UNDER_LAUNCHER: "1"})
    except OSError as error:
        raise pytest.UsageError(f"cannot run {command[0]}: {error.strerror}; install the launcher (Debian "
                                "package morvane-tools) or give it with --morvane-sim") from error


@pytest.fixture
def fpga_board() -> Iterator[Board]:
    """The first virtual board with the session's FPGA model, its FPGA reset."""
    if not os.environ.get(_UNDER_LAUNCHER):
        pytest.skip("no FPGA model: run pytest with --fpga-model PATH.so")
    from .board import Board  # loaded when used: every pytest session loads the plugin

    with Board() as board:
        board.reset_fpga()
        yield board
