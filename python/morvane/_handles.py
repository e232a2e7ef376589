"""Opening and closing boards by enumeration index, through the library."""

from __future__ import annotations

import ctypes

from ._library import library
from .errors import check


def enumerate_boards(vendor_id: int, product_id: int) -> int:
    """Has the library list the free boards with these ids; returns their number."""
    count = ctypes.c_int()
    check(library().MvEnumerate(vendor_id, product_id, ctypes.byref(count)))
    return count.value


def open_index(index: int) -> int:
    """Opens the board at index of the last listing; returns its handle."""
    handle = ctypes.c_int()
    check(library().MvOpen(index, ctypes.byref(handle)))
    return handle.value


def close(handle: int) -> None:
    check(library().MvClose(handle))
