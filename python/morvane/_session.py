"""MvInit / MvCleanup shared by every user of the USB layer in this process.

The first user starts the USB layer and the last one stops it.  MvInit while
boards are open would start the layer anew under them, and MvCleanup closes
every board, so neither may run while another user holds the layer.
"""

from __future__ import annotations

import threading
from collections.abc import Iterator
from contextlib import contextmanager

from ._library import library
from .errors import check

# Held for every enumeration and open: MvEnumerate replaces the library's one
# list of indices, so the list must not change between MvEnumerate and MvOpen.
lock = threading.RLock()
_users = 0


def acquire() -> None:
    """Counts one more user, starting the USB layer for the first."""
    global _users
    with lock:
        if _users == 0:
            check(library().MvInit())
        _users += 1


def release() -> None:
    """Counts one user less, stopping the USB layer after the last."""
    global _users
    with lock:
        _users -= 1
        if _users == 0:
            check(library().MvCleanup())


@contextmanager
def exclusive() -> Iterator[None]:
    """The USB layer held for one enumeration, with no other enumeration or open."""
    with lock:
        acquire()
        try:
            yield
        finally:
            release()
