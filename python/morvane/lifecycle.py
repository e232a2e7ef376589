"""Boards that come and go: waiting for one, watching arrivals and
departures, and loading FX3 firmware, through libmorvane-util.

Nothing here but ``load_firmware`` opens, claims or resets a board.
"""

from __future__ import annotations

import ctypes
import math
import os
from dataclasses import dataclass
from typing import Iterator, NamedTuple, Optional

from . import _util
from ._arguments import integer
from .board import DEFAULT_PRODUCT_ID, DEFAULT_VENDOR_ID
from .errors import Error, TimeoutError

BOOTLOADER_PRODUCT_ID = 0x00F3

# How long one wait in the C library lasts at most, so that Ctrl-C reaches
# Python between two.
_SLICE_MS = 200


@dataclass(frozen=True)
class Place:
    """A device on the bus as the companion library lists it, unopened.

    ``port_path`` is its place as sysfs names it ("1-2"), stable across a
    replug into the same port; ``address`` changes with every arrival.
    ``serial`` is "" when the device has none readable without opening it.
    ``access`` is "usable", "no permission", "claimed by another process" or "gone".
    """

    port_path: str
    bus: int
    address: int
    vendor_id: int
    product_id: int
    speed_mbps: int
    serial: str
    access: str


class BoardEvent(NamedTuple):
    """One item of ``watch()``: a board arrived (``arrived`` true) or left."""

    arrived: bool
    place: Place


def _place(board: _util.MvuBoard) -> Place:
    access = board.access
    return Place(port_path=board.port_path.decode("utf-8", "replace"), bus=board.bus, address=board.address,
                 vendor_id=board.vendor_id, product_id=board.product_id, speed_mbps=board.speed_mbps,
                 serial=board.serial.decode("utf-8", "replace"),
                 access=_util.ACCESS_TEXTS[access] if 0 <= access < len(_util.ACCESS_TEXTS) else "unknown")


def _failed(action: str) -> Error:
    return Error(None, f"{action}: {_util.last_error()}")


def _milliseconds(timeout: Optional[float], name: str) -> int:
    """-1 for no limit (None), else whole milliseconds."""
    if timeout is None:
        return -1
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or math.isnan(timeout) or timeout < 0:
        raise ValueError(f"{name} must be a number of seconds, 0 or more, or None, not {timeout!r}")
    return min(int(timeout * 1000 + 0.5), 0x7FFFFFFF)


def wait_for_board(serial: Optional[str] = None, bootloader: bool = False, timeout: Optional[float] = 10.0,
                   vid: int = DEFAULT_VENDOR_ID, pid: int = DEFAULT_PRODUCT_ID) -> Place:
    """Waits until a board with these ids (and serial, if given) is on the bus.

    Returns at once when one is.  ``bootloader=True`` waits for a board in its
    FX3 boot loader (product id 0x00F3) instead.  Raises ``morvane.TimeoutError``
    when ``timeout`` seconds pass first (``None`` waits without limit).
    Nothing is opened, claimed or reset.
    """
    if bootloader and serial is not None:
        raise ValueError("a boot-loader board has no serial: give serial or bootloader, not both")
    vid = integer(vid, "vid", 0, 0xFFFF)
    pid = BOOTLOADER_PRODUCT_ID if bootloader else integer(pid, "pid", 0, 0xFFFF)
    limit = _milliseconds(timeout, "timeout")
    match = _util.MvuMatch(vid, pid, serial.encode() if serial is not None else None, None)
    found = _util.MvuBoard()
    waited = 0
    while True:
        step = _SLICE_MS if limit < 0 else min(_SLICE_MS, limit - waited)
        result = _util.util().MvuWaitForBoard(ctypes.byref(match), step, ctypes.byref(found))
        if result == _util.MVU_OK:
            return _place(found)
        if result == _util.MVU_ERROR:
            raise _failed("waiting for a board")
        waited += step
        if 0 <= limit <= waited:
            what = f"serial {serial}" if serial is not None else f"ids {vid:04x}:{pid:04x}"
            raise TimeoutError(None, f"no board with {what} within {timeout:g} s")


class Watch:
    """Iterator of ``BoardEvent``: the boards present first (as arrivals), then
    every departure and arrival.  Use as a context manager, or call ``close()``.
    """

    def __init__(self, vid: int, pid: Optional[int], idle_timeout: Optional[float]) -> None:
        self._limit = _milliseconds(idle_timeout, "idle_timeout")
        handle = ctypes.c_void_p()
        product = -1 if pid is None else integer(pid, "pid", 0, 0xFFFF)
        if _util.util().MvuWatchOpen(integer(vid, "vid", 0, 0xFFFF), product, ctypes.byref(handle)) != _util.MVU_OK:
            raise _failed("watching the bus")
        self._handle: Optional[ctypes.c_void_p] = handle

    def __iter__(self) -> Iterator[BoardEvent]:
        return self

    def __next__(self) -> BoardEvent:
        if self._handle is None:
            raise StopIteration
        event = _util.MvuEvent()
        waited = 0
        while True:
            step = _SLICE_MS if self._limit < 0 else min(_SLICE_MS, self._limit - waited)
            result = _util.util().MvuWatchNext(self._handle, step, ctypes.byref(event))
            if result == _util.MVU_OK:
                return BoardEvent(bool(event.arrived), _place(event.board))
            if result == _util.MVU_ERROR:
                raise _failed("watching the bus")
            waited += step
            if 0 <= self._limit <= waited:
                raise StopIteration

    def close(self) -> None:
        if self._handle is not None:
            _util.util().MvuWatchClose(self._handle)
            self._handle = None

    def __enter__(self) -> "Watch":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()


def watch(vid: int = DEFAULT_VENDOR_ID, pid: Optional[int] = None, idle_timeout: Optional[float] = None) -> Watch:
    """Arrivals and departures of the devices with vendor id ``vid`` (and
    product id ``pid``; ``None``: any, boot loaders included).

    Iteration ends when no event comes for ``idle_timeout`` seconds (``None``:
    never).  Nothing is opened::

        with morvane.watch(idle_timeout=5) as events:
            for event in events:
                print("arrived" if event.arrived else "left", event.place.port_path, event.place.serial)
    """
    return Watch(vid, pid, idle_timeout)


def load_firmware(path: "str | os.PathLike[str]", index: int = 0, wait: bool = True, timeout: float = 10.0,
                  vid: int = DEFAULT_VENDOR_ID, pid: int = DEFAULT_PRODUCT_ID,
                  bootloader_vid: int = DEFAULT_VENDOR_ID, bootloader_pid: int = BOOTLOADER_PRODUCT_ID,
                  force: bool = False) -> Optional[str]:
    """Loads the FX3 boot image at ``path`` into boot-loader board ``index``
    (counted by bus and port) and starts it.

    The image is checked before any board is touched: a file over 1 MiB is
    not read, and an image that ``mvtool make-fw-image`` would refuse (no
    section; a section at an address that is not a multiple of 4, overlapping
    another or running past 4 GiB; the entry outside every section) or that
    holds more than the FX3's 512 KiB of RAM raises ``morvane.Error`` naming
    the cause; ``force=True`` sends such an image anyway.

    With ``wait`` (the default), then waits up to ``timeout`` seconds for the
    board to come back on the same port with the firmware ids (``vid``/``pid``)
    and returns its serial number; raises ``morvane.TimeoutError`` when it does
    not come.  Without ``wait`` returns ``None``.  Failures raise ``morvane.Error``
    with the driver's text.
    """
    if not wait:
        limit = 0
    else:
        limit = _milliseconds(timeout, "timeout")
        if limit == 0:
            raise ValueError("timeout must be more than 0 seconds with wait=True")
    back = _util.MvuBoard()
    flags = _util.MVU_FIRMWARE_FORCE if force else 0
    result = _util.util().MvuLoadFirmwareWithFlags(integer(bootloader_vid, "bootloader_vid", 0, 0xFFFF),
                                                   integer(bootloader_pid, "bootloader_pid", 0, 0xFFFF),
                                                   integer(index, "index", 0, 0x7FFFFFFF), os.fsencode(path),
                                                   integer(vid, "vid", 0, 0xFFFF), integer(pid, "pid", 0, 0xFFFF),
                                                   limit, flags, ctypes.byref(back))
    if result == _util.MVU_TIMEOUT:
        raise TimeoutError(None, f"loading {os.fspath(path)}: {_util.last_error()}")
    if result != _util.MVU_OK:
        raise _failed(f"loading {os.fspath(path)}")
    return back.serial.decode("utf-8", "replace") if wait else None
