"""The companion library, libmorvane-util-1.0.so, where it can be loaded:
the boards on the bus, listed without opening, claiming or resetting any,
each with why the driver could not open it.

The binding works without it; its messages then name no cause.  It is
loaded from $MORVANE_UTIL_LIBRARY, else next to the package, else from the
system's library search path.
"""

from __future__ import annotations

import ctypes
import os
import pathlib
import threading
from typing import NamedTuple, Optional

SONAME = "libmorvane-util-1.0.so.0"
ENVIRONMENT_VARIABLE = "MORVANE_UTIL_LIBRARY"

# MvuAccess, as the header numbers it.
_ACCESS_CAUSES = {
    1: "no permission on its device node: install the udev rules (README, \"Access to the boards: "
       "udev rules\") or run as root",
    2: "claimed by another process: another program holds it; end that program or choose another board",
    3: "gone: it left the bus; plug it in again",
}


class _MvuBoard(ctypes.Structure):
    _fields_ = [
        ("vendor_id", ctypes.c_uint16),
        ("product_id", ctypes.c_uint16),
        ("bus", ctypes.c_uint8),
        ("address", ctypes.c_uint8),
        ("port_path", ctypes.c_char * 32),
        ("speed_mbps", ctypes.c_int),
        ("serial", ctypes.c_char * 128),
        ("access", ctypes.c_int),
    ]


class Place(NamedTuple):
    """A board where the bus shows it: port ("1-2"), sysfs serial, and the
    cause that keeps the driver from opening it ("" when none is known)."""

    port: str
    serial: str
    cause: str


def _load() -> Optional[ctypes.CDLL]:
    beside = pathlib.Path(__file__).resolve().parent / SONAME
    for path in (os.environ.get(ENVIRONMENT_VARIABLE, ""), str(beside), SONAME):
        if not path or (os.sep in path and not os.path.exists(path)):
            continue
        try:
            util = ctypes.CDLL(path)
            util.MvuListBoards.restype = ctypes.c_int
            util.MvuListBoards.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.POINTER(_MvuBoard), ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_int)]
            return util
        except (OSError, AttributeError):
            continue
    return None


_util: Optional[ctypes.CDLL] = None
_tried = False
_loading = threading.Lock()


def _library() -> Optional[ctypes.CDLL]:
    global _util, _tried
    with _loading:
        if not _tried:
            _util, _tried = _load(), True
        return _util


def places(vendor_id: int, product_id: int) -> Optional[list[Place]]:
    """The boards with these ids in bus order, or None without the companion library."""
    util = _library()
    if util is None:
        return None
    count = ctypes.c_int()
    if util.MvuListBoards(vendor_id, product_id, None, 0, ctypes.byref(count)) != 0:
        return None
    found = (_MvuBoard * max(count.value, 1))()
    if util.MvuListBoards(vendor_id, product_id, found, count.value, ctypes.byref(count)) != 0:
        return None
    return [Place(b.port_path.decode("utf-8", "replace"), b.serial.decode("utf-8", "replace"),
                  _ACCESS_CAUSES.get(b.access, ""))
            for b in found[:min(count.value, len(found))]]
