"""Listing the attached boards with their identity."""

from __future__ import annotations

import warnings
from dataclasses import dataclass
from typing import Optional

from . import _causes, _handles, _identity, _numbering, _session
from ._arguments import integer
from .board import DEFAULT_PRODUCT_ID, DEFAULT_VENDOR_ID, held_serials, open_handles
from .errors import BoardWarning, Error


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


@dataclass(frozen=True)
class _Failure:
    """A board the listing opened (or tried to) that failed; serial '' when unread."""

    index: int
    serial: str
    text: str


def _read(index: int, number: int) -> BoardInfo | _Failure:
    """The board of the driver's enumeration index, listed as board number."""
    serial = ""
    try:
        handle = _handles.open_index(index)
    except Error as error:
        return _Failure(number, serial, error.text)
    try:
        serial = _identity.serial_number(handle)
        return _describe(handle, number, in_use=False)
    except Error as error:
        return _Failure(number, serial, error.text)
    finally:
        _handles.close(handle)


def _places_of_failures(found: list[BoardInfo | _Failure],
                        places: list[_causes.Place]) -> tuple[dict[int, _causes.Place], list[_causes.Place]]:
    """The place of each failed board, and the places of no listed board.

    A failed board whose serial is unknown sits, in bus order, between the
    places of the boards before and after it: a stretch of them that meets
    as many places of no board is those places."""
    at = {place.serial: i for i, place in enumerate(places)}
    taken = [False] * len(places)
    rows: list[int | None] = []
    for entry in found:
        spot = at.get(entry.serial_number if isinstance(entry, BoardInfo) else entry.serial)
        if spot is not None:
            taken[spot] = True
        rows.append(spot)
    failed: dict[int, _causes.Place] = {}
    row, before = 0, -1
    while row < len(rows):
        spot = rows[row]
        if spot is not None:
            entry = found[row]
            if isinstance(entry, _Failure):
                failed[entry.index] = places[spot]
            before, row = spot, row + 1
            continue
        end = row
        while end < len(rows) and rows[end] is None:
            end += 1
        following = rows[end] if end < len(rows) else None
        after = len(places) if following is None else following
        free = [i for i in range(before + 1, after) if not taken[i]]
        if len(free) == end - row:
            for entry, i in zip(found[row:end], free):
                taken[i] = True
                if isinstance(entry, _Failure):
                    failed[entry.index] = places[i]
        row = end
    return failed, [place for i, place in enumerate(places) if not taken[i]]


def boards(vid: int = DEFAULT_VENDOR_ID, pid: int = DEFAULT_PRODUCT_ID) -> list[BoardInfo]:
    """The boards with these USB ids: the free ones in bus order, then those open here.

    A free board's ``index`` is its number among all the boards, those open
    here included, as ``mvtool list`` numbers them.

    Each free board is opened briefly (which resets it) to read its identity
    records.  A board that cannot be opened (another process holds it, no
    permission, gone) or fails while it is read (a request times out) is not
    listed: a ``morvane.BoardWarning`` names it, by its port when the
    companion library can tell, with the cause and what to do, and the other
    boards are listed all the same (``warnings`` filters apply).
    """
    vid, pid = integer(vid, "vid", 0, 0xFFFF), integer(pid, "pid", 0, 0xFFFF)
    with _session.exclusive():
        numbers = _numbering.numbered(vid, pid, _handles.enumerate_boards(vid, pid), held_serials(vid, pid))
        read = [_read(board, number) for number, board in enumerate(numbers) if not isinstance(board, str)]
        in_use = [_describe(handle, None, in_use=True) for handle in open_handles(vid, pid)]
    found = [entry for entry in read if isinstance(entry, BoardInfo)] + in_use
    placed, unlisted = _places_of_failures([*read, *in_use], _causes.places(vid, pid) or [])
    for failure in (entry for entry in read if isinstance(entry, _Failure)):
        place = placed.get(failure.index)
        where = f"board {failure.index}" + (f" at port {place.port}" if place else "")
        if place and place.cause:
            warnings.warn(f"the {where} cannot be opened: {place.cause}", BoardWarning, stacklevel=2)
        else:
            warnings.warn(f"the {where} failed: {failure.text}", BoardWarning, stacklevel=2)
    for place in unlisted:
        warnings.warn(f"the board at port {place.port} cannot be opened: "
                      f"{place.cause or 'it did not answer when opened'}", BoardWarning, stacklevel=2)
    return found
