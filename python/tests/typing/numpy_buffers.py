"""Checked by mypy --strict, not run: numpy arrays, and the other buffers,
where the binding takes a buffer."""

import array
import mmap

import numpy as np

import morvane


def numpy_arrays(board: morvane.Board) -> int:
    frame = np.zeros(1024, dtype=np.uint32)
    board.write_block(0x1000, frame)
    board.program_fpga(np.frombuffer(b"\x00" * 16, dtype=np.uint8))
    return board.read_block_into(0x1000, frame)


def standard_buffers(board: morvane.Board, mapped: mmap.mmap) -> int:
    board.write_block(0x1000, b"\x01\x02")
    board.write_block(0x1000, memoryview(bytearray(8)))
    return board.read_block_into(0x1000, array.array("I", [0] * 16)) + board.read_block_into(0, mapped)
