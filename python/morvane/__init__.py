"""Python binding of libmorvane-1.0.so, the host driver for USB 3.0 boards
built around an FX3 USB controller with an FPGA behind it::

    import morvane

    for info in morvane.boards():
        print(info.index, info.serial_number, info.firmware_version)

    with morvane.Board(serial="MV000001") as board:
        board.write_register(0x10, 0xCAFE)
        assert board.read_register(0x10) == 0xCAFE
        data = bytearray(1 << 20)
        board.read_block_into(0x0, data)     # fills data in place

The library is loaded on first use: from the path in $MORVANE_LIBRARY, else
from libmorvane-1.0.so.0 next to this package, else from the system's library
search path.  Every failure of the library raises ``morvane.Error``
(``morvane.BoardGoneError`` for a board that left the bus).
"""

from __future__ import annotations

import ctypes
from typing import NamedTuple

from ._arguments import integer
from ._identity import FirmwareVersion
from ._library import LibraryNotFoundError, library
from .board import DEFAULT_PRODUCT_ID, DEFAULT_TIMEOUT_MS, DEFAULT_VENDOR_ID, Board
from ._capture import CaptureSummary
from .errors import AmbiguousBoardError, BoardGoneError, BoardNotFoundError, BoardWarning, CounterCheckError, Error, TimeoutError
from .lifecycle import BoardEvent, Place, load_firmware, wait_for_board, watch
from .listing import BoardInfo, boards

__version__ = "1.0.0"

__all__ = [
    "AmbiguousBoardError", "Board", "BoardGoneError", "BoardInfo", "BoardNotFoundError", "BoardWarning", "CaptureSummary",
    "CounterCheckError",
    "DEFAULT_PRODUCT_ID", "DEFAULT_TIMEOUT_MS",
    "DEFAULT_VENDOR_ID", "Error", "FirmwareVersion", "LibraryNotFoundError", "LibraryVersion",
    "TimeoutError", "boards", "set_log_level", "version",
    "BoardEvent", "Place", "load_firmware", "wait_for_board", "watch",
]


class LibraryVersion(NamedTuple):
    """The C library's version; compares as a tuple, prints as ``1.0.0``."""

    major: int
    minor: int
    patch: int

    def __str__(self) -> str:
        return f"{self.major}.{self.minor}.{self.patch}"


def version() -> LibraryVersion:
    """The version of the loaded libmorvane-1.0.so."""
    parts = [ctypes.c_int() for _ in range(3)]
    library().MvGetVersion(*(ctypes.byref(p) for p in parts))
    return LibraryVersion(*(p.value for p in parts))


def set_log_level(level: int) -> None:
    """Sets which log lines the library writes to standard output.

    0 or less (initially, in Python): none; 1: errors ("ERR: "); 2 (the C
    library's own default): and warnings ("WRN: "); 3 or more: and a debug
    line ("DBG: ") for every board call.  Failures reach the program as
    exceptions either way.
    """
    library().MvSetLogLevel(integer(level, "level", -0x80000000, 0x7FFFFFFF))
