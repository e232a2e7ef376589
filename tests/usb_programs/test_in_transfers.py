"""Bulk IN transfers as the board's endpoint delivers them, seen through
python-libusb1: a buffer ending inside a packet overflows, a longer one
waits until its time-out with the answer in it, a 0-byte read ends one
with a zero-length packet, and a second header halts bulk IN."""
import pytest
import usb1

FIRMWARE = ["super", "high"]
HEADER = 8192
MEMORY = bytes((7 * i + 3) & 0xFF for i in range(8192))


def header(length, write=False):
    control = length | 0x40000000 | (0x80000000 if write else 0)  # incrementing addresses
    return (control.to_bytes(4, "little") + (0).to_bytes(4, "little")).ljust(HEADER, b"\0")


@pytest.fixture
def board(libusb1_handle):
    """The board's interface claimed, its memory at 0 holding MEMORY, its bulk IN empty."""
    handle = libusb1_handle
    handle.claimInterface(0)
    handle.bulkWrite(0x02, header(len(MEMORY), write=True) + MEMORY)
    yield handle
    handle.clearHalt(0x86)
    handle.releaseInterface(0)


# (name, read lengths sent, IN asked, exception or None, bytes it holds)
CASES = [
    ("exact", [8192], 8192, None, MEMORY),
    ("whole packets, part of the answer", [8192], 4096, None, MEMORY[:4096]),
    ("shorter than a packet", [8192], 4, usb1.USBErrorOverflow, None),
    ("ending inside a packet", [8192], 1000, usb1.USBErrorOverflow, None),
    ("longer than the answer", [8192], 16384, usb1.USBErrorTimeout, MEMORY),
    ("0-byte read", [0], 8192, None, b""),
    ("two headers", [8192, 8192], 8192, usb1.USBErrorPipe, None),
]


@pytest.mark.parametrize("libusb1_handle", FIRMWARE, indirect=True)
@pytest.mark.parametrize("name,reads,asked,failure,held", CASES, ids=[c[0] for c in CASES])
def test_in_transfer(board, name, reads, asked, failure, held):
    for length in reads:
        board.bulkWrite(0x02, header(length))
    if failure is None:
        assert board.bulkRead(0x86, asked, timeout=1000) == held, name
        return
    with pytest.raises(failure) as raised:
        board.bulkRead(0x86, asked, timeout=300)
    if held is not None:
        assert bytes(raised.value.received) == held, name
