"""The identity records and settings of a board."""

import pytest

import morvane
from conftest import SERIALS


def test_identity_properties(board):
    assert board.serial_number == SERIALS[0]
    assert board.firmware_version == morvane.FirmwareVersion(major=1, minor=0, third=0)
    assert str(board.firmware_version) == "1.0.0"
    assert board.derivate_id == 1
    assert board.derivate_info == "Virtual FX3 board"


@pytest.mark.parametrize("text", ["bench 7", "", "Prüfplatz ✓", "x" * 63])
def test_user_id_round_trip(board, text):
    board.user_id = text
    assert board.user_id == text
    assert next(i for i in morvane.boards() if i.in_use).user_id == text


def test_user_id_above_63_bytes_is_the_library_error(board):
    board.user_id = "kept"
    with pytest.raises(morvane.Error, match="User id is limited to 63 bytes."):
        board.user_id = "ü" * 32
    assert board.user_id == "kept"


def test_timeout_setting(board):
    assert board.timeout == morvane.DEFAULT_TIMEOUT_MS
    board.timeout = 250
    assert board.timeout == 250
    board.close()
    board.open()
    assert board.timeout == 250


def test_library_version():
    assert morvane.version() == (1, 0, 0)
    assert str(morvane.version()) == "1.0.0"


def test_debug_lines_follow_the_log_level(board, capfd):
    try:
        morvane.set_log_level(3)
        board.reset_fpga()
        morvane.set_log_level(0)
        board.reset_fpga()
    finally:
        morvane.set_log_level(0)
    assert capfd.readouterr().out == "DBG:   Reset FPGA.\n"
