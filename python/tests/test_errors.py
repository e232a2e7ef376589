"""Failures: the library's errors, and bad arguments refused before any call."""

import pytest

import morvane
from morvane.errors import error_text

try:
    import numpy
except ImportError:
    numpy = None


def test_library_error_carries_id_and_text_collected_once(board):
    with pytest.raises(morvane.Error) as caught:
        board.program_fpga("no/such/design.bin")
    error = caught.value
    assert error.text.startswith("Can't open file: no/such/design.bin [")  # then the source line
    assert str(error) == error.text
    assert error.error_id < 0
    assert error_text(error.error_id) == ""  # the binding collected it already
    assert not isinstance(error, TimeoutError)


BAD_CALLS = [
    ("negative length", lambda b: b.read_block(0, -1), ValueError),
    ("length not an integer", lambda b: b.read_block(0, 1.5), TypeError),
    ("read-only buffer", lambda b: b.read_block_into(0, b"\0" * 8), TypeError),
    ("not a buffer", lambda b: b.read_block_into(0, [0] * 8), TypeError),
    ("text as data", lambda b: b.write_block(0, "text"), TypeError),
    ("address above 32 bits", lambda b: b.read_register(1 << 32), ValueError),
    ("negative address", lambda b: b.write_block(-4, b"x"), ValueError),
    ("value above 32 bits", lambda b: b.write_register(0, 1 << 32), ValueError),
    ("negative timeout", lambda b: setattr(b, "timeout", -1), ValueError),
    ("user id with NUL", lambda b: setattr(b, "user_id", "a\0b"), ValueError),
    ("user id not text", lambda b: setattr(b, "user_id", 42), TypeError),
    ("design not bytes", lambda b: b.program_fpga(42), TypeError),
    ("log level above int", lambda b: morvane.set_log_level(1 << 31), ValueError),
    ("vendor id above 16 bits", lambda b: morvane.boards(vid=0x10000), ValueError),
    ("index and serial", lambda b: morvane.Board(0, serial="MV000001"), ValueError),
    ("negative index", lambda b: morvane.Board(-1), ValueError),
]
if numpy is not None:
    BAD_CALLS.append(("strided numpy array",
                      lambda b: b.read_block_into(0, numpy.zeros((4, 4), "u1")[:, 1]), ValueError))


@pytest.mark.parametrize("call, exception", [c[1:] for c in BAD_CALLS], ids=[c[0] for c in BAD_CALLS])
def test_bad_arguments_are_refused_before_any_call(board, capfd, call, exception):
    capfd.readouterr()
    morvane.set_log_level(3)  # every board call the library gets writes a debug line
    try:
        with pytest.raises(exception):
            call(board)
    finally:
        morvane.set_log_level(0)
    assert capfd.readouterr().out == ""


def test_a_closed_board_refuses_calls(board):
    board.close()
    with pytest.raises(ValueError, match="closed"):
        board.read_register(0)
