"""Checks of Python arguments, done before any C call.

ctypes would silently cut an out-of-range integer to the C type's width and a
text at its first NUL, so such values are refused here instead.
"""

from __future__ import annotations

import operator

UINT32_MAX = 0xFFFFFFFF
INT_MAX = 0x7FFFFFFF


def integer(value: object, name: str, low: int, high: int) -> int:
    """value as an int in [low, high]: TypeError for a non-integer, ValueError outside."""
    try:
        number = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be in {low:#x}..{high:#x}, got {number:#x}")
    return number


def uint32(value: object, name: str) -> int:
    return integer(value, name, 0, UINT32_MAX)


def c_text(value: str | bytes, name: str) -> bytes:
    """A text as the zero-terminated UTF-8 bytes the library takes."""
    if isinstance(value, str):
        value = value.encode("utf-8")
    elif not isinstance(value, bytes):
        raise TypeError(f"{name} must be str or bytes, not {type(value).__name__}")
    if b"\0" in value:
        raise ValueError(f"{name} must not contain a NUL character")
    return value
