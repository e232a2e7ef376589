"""The example program, run as a user would."""

import subprocess
import sys

import pytest

from conftest import PACKAGE_ROOT, SERIALS, child_environment


@pytest.mark.parametrize("serial", SERIALS)
def test_scan_lists_the_boards_and_uses_the_chosen_one(serial):
    done = subprocess.run([sys.executable, str(PACKAGE_ROOT / "examples" / "scan.py"), serial],
                          env=child_environment(), capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert sorted(line.split()[1] for line in lines[:2]) == list(SERIALS)
    assert lines[2:] == [f"{serial}: register 0x10 = 0xcafe", f"{serial}: 4096-byte block read back"]
