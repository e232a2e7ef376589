"""The binding's pytest plugin: a session started with --fpga-model runs under
morvane-sim, and fpga_board is a board whose FPGA is that model."""

import os
import time

ID, COUNTER, RATE, PSTATUS = 0x00, 0x14, 0x18, 0x1C
DESIGN_ID = 0x4D565201


def test_board_has_the_model(fpga_board):
    assert fpga_board.read_register(ID) == DESIGN_ID


def test_design_clock_runs_between_accesses(fpga_board):
    before = fpga_board.read_register(COUNTER)
    time.sleep(0.0001)
    assert (fpga_board.read_register(COUNTER) - before) % 2**32 >= 100 * 100  # 100 us at 100 MHz


def test_each_test_starts_from_reset(fpga_board):
    assert fpga_board.read_register(RATE) == 0
    fpga_board.write_register(RATE, 5)


def test_session_runs_under_the_launcher():
    # Without the plugin's restart the fixture would skip the tests above.
    assert "umockdev-preload" in os.environ.get("LD_PRELOAD", "")
