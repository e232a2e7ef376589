"""Finding and loading libmorvane-1.0.so, and the prototypes of its calls.

The library is loaded on first use, not at import, so that ``import morvane``
and ``help(morvane)`` work on a machine without it.
"""

from __future__ import annotations

import ctypes
import os
import pathlib
import threading
from typing import Callable
from ctypes import POINTER, c_char_p, c_int, c_uint16, c_uint32, c_void_p

SONAME = "libmorvane-1.0.so.0"
ENVIRONMENT_VARIABLE = "MORVANE_LIBRARY"

# Every C call with its result and argument types.  ctypes drops the GIL for
# the length of each call, which lets threads on different boards overlap.
_PROTOTYPES = {
    "MvGetVersion": (c_int, [POINTER(c_int)] * 3),
    "MvSetLogLevel": (c_int, [c_int]),
    "MvInit": (c_int, []),
    "MvCleanup": (c_int, []),
    "MvGetLastErrorText": (None, [c_int, c_char_p]),
    "MvEnumerate": (c_int, [c_uint16, c_uint16, POINTER(c_int)]),
    "MvOpen": (c_int, [c_int, POINTER(c_int)]),
    "MvClose": (c_int, [c_int]),
    "MvWriteBlock": (c_int, [c_int, c_uint32, c_void_p, c_int, c_int]),
    "MvReadBlock": (c_int, [c_int, c_uint32, c_void_p, c_int, c_int]),
    "MvWriteRegister": (c_int, [c_int, c_uint32, c_uint32]),
    "MvReadRegister": (c_int, [c_int, c_uint32, POINTER(c_uint32)]),
    "MvSetTimeout": (c_int, [c_int, c_uint32]),
    "MvGetFirmwareVersion": (c_int, [c_int] + [POINTER(c_int)] * 3),
    "MvGetSerialNumber": (c_int, [c_int, c_char_p]),
    "MvGetDerivateInfo": (c_int, [c_int, c_char_p]),
    "MvGetDerivateId": (c_int, [c_int, POINTER(c_int)]),
    "MvGetUserId": (c_int, [c_int, c_char_p]),
    "MvSetUserId": (c_int, [c_int, c_char_p]),
    "MvProgramFpgaFromMemory": (c_int, [c_int, c_void_p, c_int, c_int]),
    "MvProgramFpgaFromBin": (c_int, [c_int, c_char_p]),
    "MvResetFpga": (c_int, [c_int]),
}


class LibraryNotFoundError(OSError):
    """libmorvane-1.0.so could not be loaded from any of the places tried.

    The message names every place and why it failed.
    """


def _candidates() -> list[tuple[str, str]]:
    """The places to try, in order, as (description, what to load)."""
    beside = pathlib.Path(__file__).resolve().parent / SONAME
    return [
        (f"${ENVIRONMENT_VARIABLE}", os.environ.get(ENVIRONMENT_VARIABLE, "")),
        ("next to the package", str(beside)),
        ("the system's library search path", SONAME),
    ]


def _load(path: str) -> ctypes.CDLL:
    library = ctypes.CDLL(path)
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, name)  # AttributeError: not this library
        function.restype = result
        function.argtypes = arguments
    # The library writes its log lines to standard output, which belongs to
    # the program: none unless it asks for them (morvane.set_log_level).
    library.MvSetLogLevel(0)
    return library


def first_loadable(soname: str, variable: str, candidates: list[tuple[str, str]],
                   load: Callable[[str], ctypes.CDLL]) -> ctypes.CDLL:
    """load() of the first candidate that works; LibraryNotFoundError naming each failure."""
    failures: list[str] = []
    for place, path in candidates:
        if not path:
            failures.append(f"  {place}: not set")
            continue
        if os.sep in path and not os.path.exists(path):
            failures.append(f"  {place}: {path}: no such file")
            continue
        try:
            return load(path)
        except (OSError, AttributeError) as error:
            failures.append(f"  {place}: {path}: {error}")
    raise LibraryNotFoundError(
        f"cannot load {soname}; tried, in this order:\n" + "\n".join(failures) +
        f"\nSet {variable} to the library's path, or install the library.")


def _find() -> ctypes.CDLL:
    return first_loadable(SONAME, ENVIRONMENT_VARIABLE, _candidates(), _load)


class LoadedOnce:
    """A library found and loaded on the first call, once for all threads."""

    def __init__(self, find: Callable[[], ctypes.CDLL]) -> None:
        self._find = find
        self._loaded: ctypes.CDLL | None = None
        self._loading = threading.Lock()

    def __call__(self) -> ctypes.CDLL:
        if self._loaded is not None:
            return self._loaded
        with self._loading:
            if self._loaded is None:
                self._loaded = self._find()
            return self._loaded


# The loaded library, loading it on the first call.
library = LoadedOnce(_find)
