"""Register and block round trips, and buffers filled in place."""

import array
import ctypes
import tracemalloc

import pytest

import morvane
from morvane._buffers import readable

try:
    import numpy
except ImportError:
    numpy = None

needs_numpy = pytest.mark.skipif(numpy is None, reason="numpy is not installed")


@pytest.mark.parametrize("address, value", [(0x0, 0x0), (0x10, 0xCAFEBABE), (0xFFFFFFFC, 0xFFFFFFFF)])
def test_register_round_trip(board, address, value):
    board.write_register(address, value)
    assert board.read_register(address) == value


PATTERN = bytes((i * 7 + 3) & 0xFF for i in range(100_000))


@pytest.mark.parametrize("data", [
    PATTERN,
    bytearray(PATTERN),
    memoryview(PATTERN)[1000:9000],          # read-only slice
    memoryview(bytearray(PATTERN))[::2],     # strided
    array.array("I", PATTERN[:40_000]),
    b"",
], ids=["bytes", "bytearray", "memoryview-slice", "strided", "array", "empty"])
def test_block_round_trip(board, data):
    expected = bytes(data)
    board.write_block(0x4000, data)
    assert board.read_block(0x4000, len(expected)) == expected


def test_one_mebibyte_round_trip(board):
    data = bytes(range(256)) * 4096
    board.write_block(0, data)
    assert board.read_block(0, len(data)) == data


def test_fixed_address_keeps_the_last_word(board):
    board.write_block(0x100, b"AAAABBBBCCCC", fixed=True)
    assert board.read_block(0x100, 4) == b"CCCC"
    assert board.read_block(0x100, 10, fixed=True) == b"CCCCCCCCCC"


def test_read_block_into_fills_the_callers_bytearray(board):
    board.write_block(0x2000, b"0123456789")
    target = bytearray(b"-" * 20)
    window = memoryview(target)[5:15]
    assert board.read_block_into(0x2000, window) == 10
    assert target == b"-----0123456789-----"


@needs_numpy
def test_read_block_into_fills_a_numpy_array_in_place(board):
    values = numpy.arange(1, 4097, dtype="<u4").reshape(64, 64)
    board.write_block(0x8000, values)
    target = numpy.zeros((64, 64), dtype="<u4")
    board.read_block_into(0x8000, target)
    assert (target == values).all()
    column = numpy.zeros((64, 64), dtype="<u4")[:, 0]
    with pytest.raises(ValueError, match="contiguous"):
        board.read_block_into(0x8000, column)


def test_block_above_the_library_limit_is_split(board):
    # 20 MiB: two calls of the largest piece and a rest, each in its place.
    data = bytes(range(251)) * (20 * 1024 * 1024 // 251)
    board.write_block(0x1000000, data)
    assert board.read_block(0x1000000, len(data)) == data
    window = bytearray(0x10)
    board.read_block_into(0x1000000 + 0xFFE000 - 8, window)
    assert window == data[0xFFE000 - 8:0xFFE000 + 8]


@pytest.mark.parametrize("call", [
    lambda b: b.read_block(0xFFFFFFF0, 0x20),
    lambda b: b.read_block(1, 1 << 32),
    lambda b: b.read_block(0, (1 << 32) + 1),
    lambda b: b.write_block(0xFFFFFFFF, b"ab"),
], ids=["read past the end", "4 GiB from 1", "more than 4 GiB", "write past the end"])
def test_ranges_past_the_address_space_are_refused_before_allocating(board, call):
    tracemalloc.start()
    try:
        with pytest.raises(ValueError, match="32-bit address space|length must be in"):
            call(board)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 1 << 20


@needs_numpy
@pytest.mark.parametrize("make", [
    bytearray,
    lambda raw: memoryview(bytearray(raw))[16:],
    lambda raw: numpy.frombuffer(bytearray(raw), "<u4").reshape(4, 4),
], ids=["bytearray", "memoryview", "numpy"])
def test_writable_data_is_handed_over_in_place(make):
    data = make(bytes(64))
    memory, size = readable(data)
    assert ctypes.addressof(memory) == numpy.frombuffer(data, "u1").ctypes.data
    assert size == memoryview(data).nbytes


def test_bytes_are_handed_over_as_they_are():
    data = bytes(64)
    memory, size = readable(data)
    assert memory is data and size == 64
