"""Listing the attached boards with their identity."""

from __future__ import annotations

import ctypes
from dataclasses import dataclass
from typing import Optional

from . import _identity, _session
from ._arguments import integer
from ._library import library
from .board import DEFAULT_PRODUCT_ID, DEFAULT_VENDOR_ID, _close_handle, _open_index, open_boards
from .errors import check


@dataclass(frozen=True)
class BoardInfo:
    """One board of ``morvane.boards()``.

    ``index`` is what ``morvane.Board(index)`` takes to open it; a board that
    this process holds open is listed with ``in_use=True`` and no index.
    """

    index: Optional[int]
    serial_number: str
    firmware_version: _identity.FirmwareVersion
    derivate_id: int
    derivate_info: str
    user_id: str
    in_use: bool = False


def _describe(handle: int, index: Optional[int], in_use: bool) -> BoardInfo:
    return BoardInfo(index=index,
                     serial_number=_identity.serial_number(handle),
                     firmware_version=_identity.firmware_version(handle),
                     derivate_id=_identity.derivate_id(handle),
                     derivate_info=_identity.derivate_info(handle),
                     user_id=_identity.user_id(handle),
                     in_use=in_use)


def boards(vid: int = DEFAULT_VENDOR_ID, pid: int = DEFAULT_PRODUCT_ID) -> list[BoardInfo]:
    """The boards with these USB ids: the free ones in bus order, then those open here.

    Each free board is opened briefly (which resets it) to read its identity
    records.  A board that another process holds is not visible.
    """
    vid, pid = integer(vid, "vid", 0, 0xFFFF), integer(pid, "pid", 0, 0xFFFF)
    with _session.exclusive():
        count = ctypes.c_int()
        check(library().MvEnumerate(vid, pid, ctypes.byref(count)))
        found = []
        for index in range(count.value):
            _session.acquire()  # released by _close_handle
            try:
                handle = _open_index(index)
            except BaseException:
                _session.release()
                raise
            try:
                found.append(_describe(handle, index, in_use=False))
            finally:
                _close_handle(handle)
        held = [b for b in open_boards() if (b.vendor_id, b.product_id) == (vid, pid)]
        found.extend(_describe(b._live(), None, in_use=True) for b in held)
        return found
