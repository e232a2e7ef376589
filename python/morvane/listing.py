"""Listing the attached boards with their identity."""

from __future__ import annotations

import warnings
from dataclasses import dataclass
from typing import Optional

from . import _causes, _handles, _identity, _numbering, _session
from ._arguments import integer
from .board import DEFAULT_PRODUCT_ID, DEFAULT_VENDOR_ID, held_serials, open_handles
from .errors import BoardWarning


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

    A free board's ``index`` is its number among all the boards, those open
    here included, as ``mvtool list`` numbers them.

    Each free board is opened briefly (which resets it) to read its identity
    records.  A board that cannot be opened (another process holds it, no
    permission, gone) is not listed: a ``morvane.BoardWarning`` names it by
    its port, with the cause and what to do, when the companion library can
    tell (``warnings`` filters apply).
    """
    vid, pid = integer(vid, "vid", 0, 0xFFFF), integer(pid, "pid", 0, 0xFFFF)
    with _session.exclusive():
        found: list[BoardInfo] = []
        numbers = _numbering.numbered(vid, pid, _handles.enumerate_boards(vid, pid), held_serials(vid, pid))
        for number, board in enumerate(numbers):
            if isinstance(board, str):
                continue
            handle = _handles.open_index(board)
            try:
                found.append(_describe(handle, number, in_use=False))
            finally:
                _handles.close(handle)
        found.extend(_describe(handle, None, in_use=True) for handle in open_handles(vid, pid))
    listed = {info.serial_number for info in found}
    for place in _causes.places(vid, pid) or []:
        if place.serial not in listed:
            warnings.warn(f"the board at port {place.port} cannot be opened: "
                          f"{place.cause or 'it did not answer when opened'}", BoardWarning, stacklevel=2)
    return found
