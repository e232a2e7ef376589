"""Handing Python buffers to the C calls without copying them.

A writable buffer is passed as a ctypes array laid over its own memory
(``from_buffer``), so the library reads or writes the caller's object in
place; while the array lives, the object cannot be resized under the call.
"""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Union

from ._arguments import INT_MAX, integer

if TYPE_CHECKING:  # the buffer protocol's types, for type checkers only
    from _typeshed import ReadableBuffer, WriteableBuffer

# What a C call's void* may take: a ctypes array over a buffer, or a bytes
# object, which ctypes passes as a pointer to its own storage.
CPointer = Union["ctypes.Array[ctypes.c_char]", bytes]


def _bytes_view(data: object, name: str) -> memoryview:
    try:
        return memoryview(data)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be a bytes-like object, not {type(data).__name__}") from None


def _size(count: int, name: str, limit: int) -> int:
    return integer(count, f"size of {name}", 0, limit)


def writable(buffer: WriteableBuffer, name: str = "buffer",
             limit: int = INT_MAX) -> tuple[ctypes.Array[ctypes.c_char], int]:
    """The buffer's own memory for the library to write, and its size in bytes (at most limit)."""
    view = _bytes_view(buffer, name)
    if view.readonly:
        raise TypeError(f"{name} must be writable, and {type(buffer).__name__} is read-only")
    if not view.c_contiguous:
        raise ValueError(f"{name} must be C-contiguous")
    size = _size(view.nbytes, name, limit)
    return (ctypes.c_char * size).from_buffer(view), size


def readable(data: ReadableBuffer, name: str = "data", limit: int = INT_MAX) -> tuple[CPointer, int]:
    """Memory holding the bytes of data for the library to read, and its size (at most limit).

    bytes and writable contiguous buffers are passed as they are; any other
    buffer (read-only or strided) is copied once into a bytes object.
    """
    if isinstance(data, bytes):
        return data, _size(len(data), name, limit)
    view = _bytes_view(data, name)
    if view.readonly or not view.c_contiguous:
        _size(view.nbytes, name, limit)  # before the copy is made
        copy = view.tobytes()
        return copy, len(copy)
    size = _size(view.nbytes, name, limit)
    return (ctypes.c_char * size).from_buffer(view), size


def address_of(memory: CPointer) -> int:
    """Where the bytes of memory start, for calls on a part of them."""
    if isinstance(memory, bytes):
        return ctypes.cast(memory, ctypes.c_void_p).value or 0
    return ctypes.addressof(memory)
