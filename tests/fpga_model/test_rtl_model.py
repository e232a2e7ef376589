"""The Verilated example design (examples/fpga-model) behind a virtual board,
from Python.  Runs under morvane-sim --fpga-model with the example's library
and MORVANE_LIBRARY naming the library that was built."""

import struct

import pytest

import morvane

ID, SCRATCH, STATUS, SEED, FIFO = 0x00, 0x04, 0x08, 0x0C, 0x10
PATTERN_WINDOW = 0x10000
DESIGN_ID, FIFO_EMPTY = 0x4D565201, 0x0BADF1F0
STATUS_EMPTY = 1 << 8


def words(data):
    return list(struct.unpack(f"<{len(data) // 4}I", data))


@pytest.fixture
def board():
    with morvane.Board() as b:
        b.reset_fpga()  # the design's state does not carry from test to test
        yield b


def test_registers(board):
    assert board.read_register(ID) == DESIGN_ID
    board.write_register(SCRATCH, 0x600DF00D)
    assert board.read_register(SCRATCH) == 0x600DF00D
    board.write_register(ID, 1)  # read only
    assert board.read_register(ID) == DESIGN_ID


def test_fifo_fills_and_drains(board):
    board.write_block(FIFO, struct.pack("<4I", 1, 2, 3, 4), fixed=True)
    assert board.read_register(STATUS) == 4
    assert words(board.read_block(FIFO, 24, fixed=True)) == [1, 2, 3, 4, FIFO_EMPTY, FIFO_EMPTY]
    assert board.read_register(STATUS) == STATUS_EMPTY


def test_pattern_block_fills_a_buffer_in_place(board):
    board.write_register(SEED, 5000)
    target = bytearray(64 * 1024)
    assert board.read_block_into(PATTERN_WINDOW, target) == len(target)
    assert words(target) == list(range(5000, 5000 + len(target) // 4))


def test_undecoded_address_raises(board):
    with pytest.raises(morvane.Error, match="LIBUSB_ERROR_PIPE"):
        board.read_register(0x20)
    assert board.read_register(ID) == DESIGN_ID
