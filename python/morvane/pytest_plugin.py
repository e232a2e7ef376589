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
  --fpga-time traffic|wall      the model's time (MORVANE_FPGA_TIME; default
                                traffic: the same waves, messages and results
                                every run; see morvane-sim --time)

The ``fpga_board`` fixture yields an open ``morvane.Board`` on the first
board, its FPGA reset, so the design's state does not carry from test to test
(a model without ``reset()`` is made anew by that reset); it is closed after
the test.  A session that uses it without a model is refused (a usage error).

Results per test: what the model printed during a test (``$display``, its
error lines) is attached to that test's report, as the section "FPGA model".
A model that fails (a crash, ``$fatal``, ``$finish``, a hang past the
launcher's watchdog) fails the test during which it failed, with the
launcher's cause (the RTL's file:line after ``$fatal``); the tests after it
that use ``fpga_board`` are skipped, naming that test and the cause.  The
session's exit status is pytest's, or the launcher's own (124: the model
failed; see morvane-sim --help).
"""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
from typing import IO, TYPE_CHECKING, Any, Generator, Iterator

import pytest

if TYPE_CHECKING:
    from .board import Board

_UNDER_LAUNCHER = "MORVANE_PYTEST_UNDER_LAUNCHER"
_MODEL_LOG = "MORVANE_PYTEST_MODEL_LOG"
# How the launcher ends the line of a model that failed.
_LEFT_THE_BUS = "; the board left the bus"


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("morvane", "FPGA models on a virtual board")
    group.addoption("--fpga-model", default=os.environ.get("MORVANE_FPGA_MODEL"),
                    help="run the session under morvane-sim with this FPGA model (PATH.so[:ARGS])")
    group.addoption("--fpga-wave", default=os.environ.get("MORVANE_FPGA_WAVE"),
                    help="the model's waveform file (.vcd or .fst), on the pcap trace's clock")
    group.addoption("--morvane-sim", default=os.environ.get("MORVANE_SIM", "morvane-sim"),
                    help="the launcher to run the session under (default: morvane-sim on PATH)")
    group.addoption("--fpga-time", choices=("traffic", "wall"), default=os.environ.get("MORVANE_FPGA_TIME", "traffic"),
                    help="the model's time: traffic (the default: the same waves and messages every run) "
                         "or wall (the wall clock); see morvane-sim --help")


# Plugins are asked before pytest's own session runner, which answers last.
def pytest_cmdline_main(config: pytest.Config) -> int | None:
    """Runs the session again as the launcher's command, once."""
    model = config.getoption("fpga_model")
    if not model or os.environ.get(_UNDER_LAUNCHER):
        return None
    # The launcher copies its lines about the model into a file of a private
    # folder, which the session reads as each test ends; it runs the session
    # on after a failed model, so that the tests after it are reported.
    with tempfile.TemporaryDirectory(prefix="morvane-pytest-") as folder:
        log = os.path.join(folder, "model.log")
        command = [config.getoption("morvane_sim"), "--fpga-model", model, "--time", config.getoption("fpga_time"),
                   "--keep-command", "--model-log", log]
        wave = config.getoption("fpga_wave")
        if wave:
            command += ["--wave", wave]
        command += ["--", sys.executable, "-m", "pytest", *config.invocation_params.args]
        try:
            return subprocess.call(command, env={**os.environ, _UNDER_LAUNCHER: "1", _MODEL_LOG: log})
        except OSError as error:
            raise pytest.UsageError(f"cannot run {command[0]}: {error.strerror}; install the launcher (Debian "
                                    "package morvane-tools) or give it with --morvane-sim") from error


def pytest_collection_modifyitems(config: pytest.Config, items: list[pytest.Item]) -> None:
    """Refuses a session whose tests need a model it was not given."""
    if os.environ.get(_UNDER_LAUNCHER):
        return
    for item in items:
        if "fpga_board" in getattr(item, "fixturenames", ()):
            raise pytest.UsageError(f"{item.nodeid} uses fpga_board, which needs an FPGA model: "
                                    "run pytest with --fpga-model PATH.so[:ARGS] (or set MORVANE_FPGA_MODEL)")


class _ModelLog:
    """The launcher's lines about the model, taken as each test phase ends."""

    def __init__(self, path: str) -> None:
        self._file: IO[bytes] = open(path, "rb")  # open for the whole session
        self._partial = b""
        self.failure: str | None = None   # the launcher's line about the failed model
        self.failed_in: str | None = None  # the test during which it failed

    def take(self) -> list[str]:
        """The whole lines written since the last call."""
        text = self._partial + self._file.read()
        *lines, self._partial = text.split(b"\n")
        return [line.decode(errors="replace") for line in lines]


def _model_log(config: pytest.Config) -> _ModelLog | None:
    log: _ModelLog | None = getattr(config, "_morvane_model_log", None)
    path = os.environ.get(_MODEL_LOG)
    if log is None and path and os.environ.get(_UNDER_LAUNCHER):
        log = _ModelLog(path)
        setattr(config, "_morvane_model_log", log)
    return log


@pytest.hookimpl(hookwrapper=True)  # type: ignore[misc]  # pluggy 1.0 has no annotations
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo[None]) -> Generator[None, Any, None]:
    """Attaches the model's lines to the test during which they were printed,
    and fails the test during which the model failed."""
    log = _model_log(item.config)
    lines = log.take() if log else []
    if lines:
        item.add_report_section(call.when, "FPGA model", "\n".join(lines))
    failure = next((line for line in lines if line.endswith(_LEFT_THE_BUS)), None)
    if log and failure and log.failure is None:
        log.failure, log.failed_in = failure, item.nodeid
    outcome = yield
    if failure:
        report: pytest.TestReport = outcome.get_result()
        said = f"\n\n{report.longrepr}" if report.failed else ""
        report.outcome = "failed"
        report.longrepr = f"the FPGA model failed during this test: {failure}{said}"


@pytest.fixture
def fpga_board(request: pytest.FixtureRequest) -> Iterator[Board]:
    """The first virtual board with the session's FPGA model, its FPGA reset."""
    log = _model_log(request.config)
    if log and log.failure:
        pytest.skip(f"not run: the FPGA model failed during {log.failed_in}: {log.failure}")
    from .board import Board  # loaded when used: every pytest session loads the plugin

    with Board() as board:
        board.reset_fpga()
        yield board
