"""Reading a board's identity records through its handle."""

from __future__ import annotations

import ctypes
from typing import Callable, NamedTuple

from ._library import library
from .errors import TEXT_BUFFER_SIZE, check


class FirmwareVersion(NamedTuple):
    """The board firmware's version; ``third`` is always 0."""

    major: int
    minor: int
    third: int

    def __str__(self) -> str:
        return f"{self.major}.{self.minor}.{self.third}"


def _text(call: Callable[[int, ctypes.Array[ctypes.c_char]], int], handle: int) -> str:
    buffer = ctypes.create_string_buffer(TEXT_BUFFER_SIZE)
    check(call(handle, buffer))
    return buffer.value.decode("utf-8", "replace")


def serial_number(handle: int) -> str:
    return _text(library().MvGetSerialNumber, handle)


def derivate_info(handle: int) -> str:
    return _text(library().MvGetDerivateInfo, handle)


def user_id(handle: int) -> str:
    return _text(library().MvGetUserId, handle)


def derivate_id(handle: int) -> int:
    value = ctypes.c_int()
    check(library().MvGetDerivateId(handle, ctypes.byref(value)))
    return value.value


def firmware_version(handle: int) -> FirmwareVersion:
    parts = [ctypes.c_int() for _ in range(3)]
    check(library().MvGetFirmwareVersion(handle, *(ctypes.byref(p) for p in parts)))
    return FirmwareVersion(*(p.value for p in parts))
