"""The exceptions of the binding, and turning a C result into one."""

from __future__ import annotations

import builtins
import ctypes
from typing import TYPE_CHECKING

from ._library import library

if TYPE_CHECKING:
    from ._capture import CaptureSummary

# Every text buffer the library fills has this size (MV_TEXT_BUFFER_SIZE).
TEXT_BUFFER_SIZE = 16384

# USB-layer failures end in the libusb error name: a time-out, a device gone.
_TIMEOUT_MARK = "LIBUSB_ERROR_TIMEOUT"
_GONE_MARK = "LIBUSB_ERROR_NO_DEVICE"


class Error(Exception):
    """A call of the library failed.

    ``error_id`` is the library's error id (``None`` for a failure found by
    the binding itself, such as no board with the asked serial number) and
    ``text`` the library's text for it, e.g. ``"Invalid handle.
    [baseapi/src/object_manager.h:50]"``.  ``str(error)`` is the text.

    A failure during ``Board.capture`` (this error, or the ``OSError`` of
    its file) has ``bytes_written``, the bytes the file holds before it,
    also named at the end of the text; ``None`` elsewhere.
    """

    bytes_written: int | None = None

    def __init__(self, error_id: int | None, text: str) -> None:
        super().__init__(text)
        self.error_id = error_id
        self.text = text

    def __str__(self) -> str:
        return self.text

    def __reduce__(self) -> tuple[type[Error], tuple[object, ...]]:  # pickles (e.g. across multiprocessing) with both fields
        return type(self), (self.error_id, self.text)


class TimeoutError(Error, builtins.TimeoutError):
    """A USB transfer of the board timed out (see ``Board.timeout``).

    Catchable as ``morvane.Error`` and as the built-in ``TimeoutError``.
    """


class BoardGoneError(Error):
    """The board left the bus (unplugged, powered off, reset into its boot
    loader): every later call on it fails alike.  Close it, and open it again
    when it is back (``morvane.wait_for_board``).
    """


class BoardNotFoundError(Error, LookupError):
    """No free board matched the selection given to ``Board``."""


class AmbiguousBoardError(Error, LookupError):
    """``Board()`` without index or serial found more than one board; the text names them."""


class BoardWarning(UserWarning):
    """A board is on the bus but could not be listed; the text says why and what to do."""


class CounterCheckError(Error):
    """``Board.capture(..., check="counter")`` found a lost or repeated word.

    The whole capture is in the file all the same.  ``word`` is the index of
    the first word that breaks the counter, ``expected`` the value due there
    and ``found`` the value read; ``lost`` tells which way it broke (a jump
    of 2**31 or more counts as going back), ``breaks`` how often the counter
    broke in all, ``summary`` is the ``CaptureSummary``.
    """

    def __init__(self, summary: CaptureSummary, word: int, expected: int, found: int, breaks: int) -> None:
        self.summary, self.word, self.expected, self.found, self.breaks = summary, word, expected, found, breaks
        distance = (found - expected) % (1 << 32)
        self.lost = distance < (1 << 31)
        count = distance if self.lost else (1 << 32) - distance
        super().__init__(None, f"counter check: word {word} (byte {4 * word}) is {found:#010x} where "
                               f"{expected:#010x} was due: {count} word{'s' if count != 1 else ''} "
                               f"{'lost' if self.lost else 'repeated'}")

    def __reduce__(self) -> tuple[type[Error], tuple[object, ...]]:
        return type(self), (self.summary, self.word, self.expected, self.found, self.breaks)


def error_text(error_id: int) -> str:
    """Collects the text of an error id from the library; a second call gives ''."""
    buffer = ctypes.create_string_buffer(TEXT_BUFFER_SIZE)
    library().MvGetLastErrorText(error_id, buffer)
    return buffer.value.decode("utf-8", "replace")


def check(result: int) -> None:
    """Raises the error for a non-zero result of a C call, collecting its text once."""
    if result == 0:
        return
    text = error_text(result)
    kind = TimeoutError if _TIMEOUT_MARK in text else BoardGoneError if _GONE_MARK in text else Error
    raise kind(result, text)
