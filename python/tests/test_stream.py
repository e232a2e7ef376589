"""Board.stream and Board.capture: blocks from a ring without copies, a
counting FIFO model for the counter check, failures on the reader thread."""

from __future__ import annotations

import os
import threading

import pytest

import morvane
from morvane import _stream

WINDOW = bytes((i * 13 + 5) & 0xFF for i in range(8192))


def counter_bytes(start: int, count: int) -> bytes:
    return b"".join(((start + i) % (1 << 32)).to_bytes(4, "little") for i in range(count))


def counter_model(arguments: str = "") -> list[str]:
    model = os.environ.get("MORVANE_COUNTER_MODEL")
    if not model:
        pytest.fail("MORVANE_COUNTER_MODEL must name the counting FIFO model")
    return ["--fpga-model", model + (":" + arguments if arguments else "")]


def test_stream_yields_the_window_from_a_ring_of_reused_blocks(board):
    board.write_block(0x1000, WINDOW)
    blocks = _stream.ring_blocks(len(WINDOW))
    owners, count = [], 3 * blocks + 1
    for view in board.stream(0x1000, len(WINDOW), fixed=False, count=count):
        assert isinstance(view, memoryview) and view == WINDOW
        owners.append(id(view.obj))
    assert len(owners) == count
    assert len(set(owners)) == blocks
    assert owners[:blocks] * 3 == owners[:-1]


def test_a_view_is_released_when_the_next_is_asked_for(board):
    board.write_block(0x20, b"ABCD")
    views = list(board.stream(0x20, 4, count=2))
    with pytest.raises(ValueError):
        bytes(views[0])
    stream = board.stream(0x20, 4)
    first = next(stream)
    assert first == b"ABCD"
    next(stream)
    with pytest.raises(ValueError):
        first.tobytes()
    stream.close()


def test_leaving_the_loop_stops_the_reader(board):
    before = threading.active_count()
    for index, _ in enumerate(board.stream(0, 4096)):  # no count: until the loop stops
        if index == 10:
            break
    assert threading.active_count() == before
    board.write_register(0x10, 7)
    assert board.read_register(0x10) == 7


@pytest.mark.parametrize("arguments, error", [
    ({"block_size": 0}, ValueError),
    ({"block_size": 1 << 24}, ValueError),            # above one call's maximum
    ({"block_size": 4, "count": -1}, ValueError),
    ({"block_size": "4"}, TypeError),
    ({"block_size": 4, "address": 1 << 32}, ValueError),
])
def test_bad_stream_arguments_fail_before_any_read(board, arguments, error):
    with pytest.raises(error):
        board.stream(**{"address": 0, **arguments})


def test_a_failed_read_raises_after_the_blocks_before_it(launch):
    result = launch("""
        import json, morvane
        with morvane.Board() as board:
            board.timeout = 200
            got = []
            try:
                for view in board.stream(0, 65536, count=10):
                    got.append(len(view))
            except morvane.TimeoutError as error:
                got.append(str(error))
        print(json.dumps(got))
    """, "--fault", "bulk-in@3=timeout")
    assert result[:2] == [65536, 65536]
    assert "LIBUSB_ERROR_TIMEOUT" in result[2] and len(result) == 3


def test_capture_of_a_counter_is_whole_and_checked(launch, tmp_path):
    path = tmp_path / "capture.bin"
    summary = launch(f"""
        import json, morvane
        with morvane.Board() as board:
            summary = board.capture({str(path)!r}, 0x80000000, 0x10000, nbytes=0x300004, check="counter")
        print(json.dumps(summary._asdict()))
    """, *counter_model())
    data = path.read_bytes()
    assert data == counter_bytes(0, 0x300004 // 4)
    assert summary["bytes"] == len(data) and summary["reads"] == 49
    assert summary["counter_words"] == len(data) // 4


@pytest.mark.parametrize("arguments, message", [
    ("lose=1000", "word 1000 (byte 4000) is 0x000003e9 where 0x000003e8 was due: 1 word lost"),
    ("repeat=300000", "word 300000 (byte 1200000) is 0x000493df where 0x000493e0 was due: 1 word repeated"),
])
def test_a_broken_counter_raises_naming_the_first_word(launch, arguments, message):
    result = launch("""
        import io, json, morvane
        out = io.BytesIO()
        with morvane.Board() as board:
            try:
                board.capture(out, 0, 4096, nbytes=0x200000, check="counter")
            except morvane.CounterCheckError as error:
                print(json.dumps([str(error), error.breaks, error.summary.bytes, len(out.getvalue())]))
    """, *counter_model(arguments))
    assert result == ["counter check: " + message, 1, 0x200000, 0x200000]


def test_a_failed_read_in_a_capture_says_what_the_file_holds(launch, tmp_path):
    path = tmp_path / "capture.bin"
    result = launch(f"""
        import json, morvane
        with morvane.Board() as board:
            board.timeout = 200
            try:
                board.capture({str(path)!r}, 0, 65536, nbytes=10 * 65536)
            except morvane.TimeoutError as error:
                print(json.dumps([error.bytes_written, str(error)]))
    """, "--fault", "bulk-in@3=timeout")
    assert result[0] == 131072 == path.stat().st_size
    assert result[1].endswith("LIBUSB_ERROR_TIMEOUT (after 131072 bytes were written)"), result[1]


def test_a_failed_write_in_a_capture_says_what_the_file_holds(board):
    with pytest.raises(OSError) as failure:
        board.capture("/dev/full", 0, 4096, nbytes=65536)
    assert failure.value.bytes_written == 0  # type: ignore[attr-defined]
    assert "No space left on device (after 0 bytes were written)" in str(failure.value)


def test_capture_for_a_time_writes_whole_blocks(board, tmp_path):
    path = tmp_path / "capture.bin"
    summary = board.capture(path, 0, 0x10000, fixed=False, seconds=0.2)
    assert summary.bytes == path.stat().st_size > 0
    assert summary.bytes == summary.reads * 0x10000
    assert summary.rate > 0 and summary.counter_words is None


@pytest.mark.parametrize("arguments", [
    {},                                           # no length
    {"nbytes": 16, "seconds": 1.0},               # two lengths
    {"seconds": 0},
    {"seconds": float("nan")},
    {"seconds": float("inf")},                    # would never stop
    {"nbytes": 16, "check": "crc"},
    {"nbytes": 6, "check": "counter"},            # not whole words
])
def test_bad_capture_arguments_fail_before_any_read(board, tmp_path, arguments):
    with pytest.raises(ValueError):
        board.capture(tmp_path / "never.bin", 0, 4096, **arguments)
    assert not (tmp_path / "never.bin").exists()


def test_counter_check_follows_the_wrap_and_counts_every_break():
    from morvane._capture import CounterCheck
    check = CounterCheck()
    check.feed(memoryview(counter_bytes(0xFFFFFFFE, 2)))
    check.feed(memoryview(counter_bytes(0, 3)))
    assert (check.words, check.breaks, check.first) == (5, 0, None)
    check.feed(memoryview(counter_bytes(5, 2) + counter_bytes(6, 1)))  # 3 and 4 lost, then 6 again
    assert (check.words, check.breaks, check.first) == (8, 2, (5, 3, 5))
