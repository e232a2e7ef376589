"""Finding and loading libmorvane-util-1.0.so, the companion library that
lists, waits for and watches boards without opening them and loads firmware.

Loaded on first use, from $MORVANE_UTIL_LIBRARY, else next to the driver
that $MORVANE_LIBRARY names or in the build tree beside it (util/), else next
to this package, else from the system's library search path.
"""

from __future__ import annotations

import ctypes
import os
import pathlib
from ctypes import POINTER, Structure, c_char, c_char_p, c_int, c_uint, c_uint8, c_uint16, c_void_p

from ._library import ENVIRONMENT_VARIABLE as DRIVER_VARIABLE
from ._library import LoadedOnce, first_loadable, library

SONAME = "libmorvane-util-1.0.so.0"
ENVIRONMENT_VARIABLE = "MORVANE_UTIL_LIBRARY"

MVU_OK, MVU_TIMEOUT, MVU_ERROR = 0, 1, -1
MVU_FIRMWARE_FORCE = 1
ACCESS_TEXTS = ("usable", "no permission", "claimed by another process", "gone")


class MvuBoard(Structure):
    _fields_ = [("vendor_id", c_uint16), ("product_id", c_uint16), ("bus", c_uint8), ("address", c_uint8),
                ("port_path", c_char * 32), ("speed_mbps", c_int), ("serial", c_char * 128), ("access", c_int)]


class MvuMatch(Structure):
    _fields_ = [("vendor_id", c_int), ("product_id", c_int), ("serial", c_char_p), ("port_path", c_char_p)]


class MvuEvent(Structure):
    _fields_ = [("arrived", c_int), ("board", MvuBoard)]


_PROTOTYPES = {
    "MvuListBoards": (c_int, [c_int, c_int, POINTER(MvuBoard), c_int, POINTER(c_int)]),
    "MvuWaitForBoard": (c_int, [POINTER(MvuMatch), c_int, POINTER(MvuBoard)]),
    "MvuWatchOpen": (c_int, [c_int, c_int, POINTER(c_void_p)]),
    "MvuWatchNext": (c_int, [c_void_p, c_int, POINTER(MvuEvent)]),
    "MvuWatchClose": (None, [c_void_p]),
    "MvuLoadFirmwareWithFlags": (c_int, [c_int, c_int, c_int, c_char_p, c_int, c_int, c_int, c_uint,
                                         POINTER(MvuBoard)]),
    "MvuLastErrorText": (c_char_p, []),
}


def _load(path: str) -> ctypes.CDLL:
    # The companion uses the driver: the driver the binding loads comes first,
    # so that both share one copy of it.
    library()
    util = ctypes.CDLL(path)
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(util, name)
        function.restype = result
        function.argtypes = arguments
    return util


def _beside_the_driver() -> list[tuple[str, str]]:
    """Where the companion is when $MORVANE_LIBRARY names the driver: in its
    folder (an installation), or in the build tree's util folder beside it."""
    driver = os.environ.get(DRIVER_VARIABLE, "")
    if not driver:
        return []
    folder = pathlib.Path(driver).resolve().parent
    return [(f"next to ${DRIVER_VARIABLE}", str(folder / SONAME)),
            (f"in the build tree of ${DRIVER_VARIABLE}", str(folder.parent / "util" / SONAME))]


def _find() -> ctypes.CDLL:
    beside = pathlib.Path(__file__).resolve().parent / SONAME
    candidates = [(f"${ENVIRONMENT_VARIABLE}", os.environ.get(ENVIRONMENT_VARIABLE, "")), *_beside_the_driver(),
                  ("next to the package", str(beside)), ("the system's library search path", SONAME)]
    return first_loadable(SONAME, ENVIRONMENT_VARIABLE, candidates, _load)


def last_error() -> str:
    text: bytes | None = util().MvuLastErrorText()
    return text.decode("utf-8", "replace") if text else ""


# The loaded companion library, loading it on the first call.
util = LoadedOnce(_find)
