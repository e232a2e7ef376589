"""Why the driver could not open a board, found without touching it: the
companion library lists every board with its access state.

The binding works without the companion library; its messages then name no
cause.
"""

from __future__ import annotations

import ctypes
from typing import NamedTuple, Optional

from . import _util
from ._library import LibraryNotFoundError

# What to do, per access state of the companion library (MvuAccess).
_CAUSES = {
    1: "no permission on its device node: join the group plugdev, which the udev rules (package "
       "morvane-udev) give the boards: sudo usermod -aG plugdev $USER, then log in again; or run as root",
    2: "claimed by another process: another program holds it; end that program or choose another board",
    3: "gone: it left the bus; plug it in again",
}


class Place(NamedTuple):
    """A board where the bus shows it: port ("1-2"), sysfs serial, and the
    cause that keeps the driver from opening it ("" when none is known)."""

    port: str
    serial: str
    cause: str


def places(vendor_id: int, product_id: int) -> Optional[list[Place]]:
    """The boards with these ids in bus order, or None without the companion library."""
    try:
        util = _util.util()
    except LibraryNotFoundError:
        return None
    count = ctypes.c_int()
    if util.MvuListBoards(vendor_id, product_id, None, 0, ctypes.byref(count)) != _util.MVU_OK:
        return None
    found = (_util.MvuBoard * max(count.value, 1))()
    if util.MvuListBoards(vendor_id, product_id, found, count.value, ctypes.byref(count)) != _util.MVU_OK:
        return None
    return [Place(b.port_path.decode("utf-8", "replace"), b.serial.decode("utf-8", "replace"),
                  _CAUSES.get(b.access, ""))
            for b in found[:min(count.value, len(found))]]
