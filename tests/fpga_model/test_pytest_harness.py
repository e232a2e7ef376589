"""The pytest plugin's results per test: sessions of tests around the unruly
test model (plain memory without reset(); a read of 0x80 aborts as $fatal
does), run as a user runs them, read back from their JUnit report and their
terminal output."""

import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SESSION = '''
def test_remembers(fpga_board):
    fpga_board.write_register(0x10, 5)
    assert fpga_board.read_register(0x10) == 5


def test_starts_afresh(fpga_board):
    assert fpga_board.read_register(0x10) == 0


def test_model_fails(fpga_board):
    fpga_board.read_register(0x80)


def test_after_the_failure(fpga_board):
    assert fpga_board.read_register(0x10) == 0


def test_without_the_board():
    pass
'''


def run_session(folder: Path, *options: str) -> tuple[subprocess.CompletedProcess[str], dict[str, ElementTree.Element]]:
    tests = folder / "test_session.py"
    tests.write_text(SESSION)
    report = folder / "report.xml"
    run = subprocess.run([sys.executable, "-m", "pytest", "-rA", "-p", "no:cacheprovider",
                          "-p", "morvane.pytest_plugin", *options, f"--junitxml={report}", str(tests)],
                         capture_output=True, text=True, timeout=100, cwd=folder)
    cases = {case.get("name", ""): case for case in ElementTree.parse(report).iter("testcase")} \
        if report.exists() else {}
    return run, cases


def section_of(output: str, test: str) -> str:
    """The text pytest prints under a test's heading ("___ test ___")."""
    start = output.index(f"_ {test} _")
    end = output.find("\n____", start + 1)
    return output[start:end]


def test_a_failed_model_fails_its_test_and_stops_those_after_it(tmp_path: Path) -> None:
    run, cases = run_session(tmp_path, "--fpga-model", os.environ["MORVANE_UNRULY_MODEL"] + ":session")
    assert run.returncode == 124, run.stdout + run.stderr
    assert set(cases) == {"test_remembers", "test_starts_afresh", "test_model_fails", "test_after_the_failure",
                          "test_without_the_board"}, run.stdout
    # A model without reset() is made anew between tests.
    assert cases["test_remembers"].find("failure") is None, run.stdout
    assert cases["test_starts_afresh"].find("failure") is None, run.stdout
    failure = cases["test_model_fails"].find("failure")
    assert failure is not None, run.stdout
    assert "the FPGA model failed during this test: morvane-sim: board 0: FPGA model 'unruly' crashed (signal 6): " \
           "%Error: unruly.v:7: Assertion failed" in failure.get("message", ""), run.stdout
    skipped = cases["test_after_the_failure"].find("skipped")
    assert skipped is not None, run.stdout
    assert "not run: the FPGA model failed during test_session.py::test_model_fails" in skipped.get("message", "")
    assert cases["test_without_the_board"].find("failure") is None, run.stdout
    assert "No board" not in run.stdout + run.stderr
    # Each test's model lines are in its own report.
    assert "FPGA model: unruly: read at 0x00000010" in section_of(run.stdout, "test_remembers"), run.stdout
    assert "read at 0x00000080" not in section_of(run.stdout, "test_remembers"), run.stdout
    assert "FPGA model: unruly: read at 0x00000080" in section_of(run.stdout, "test_model_fails"), run.stdout


def test_the_board_without_a_model_is_a_usage_error(tmp_path: Path) -> None:
    run, cases = run_session(tmp_path)
    assert run.returncode == 4, run.stdout + run.stderr  # pytest's usage error
    assert "test_session.py::test_remembers uses fpga_board, which needs an FPGA model: run pytest with " \
           "--fpga-model PATH.so[:ARGS]" in run.stderr
    assert cases == {}
