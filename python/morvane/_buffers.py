"""Handing Python buffers to the C calls without copying them.

A writable buffer is passed as a ctypes array laid over its own memory
(``from_buffer``), so the library reads or writes the caller's object in
place; while the array lives, the object cannot be resized under the call.
"""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Any, Union

from ._arguments import byte_count

if TYPE_CHECKING:  # the buffer protocol's types, for type checkers only
    import _typeshed
    from numpy import ndarray

    # numpy's stubs declare the buffer protocol only from Python 3.12 on
    # (__buffer__): its arrays are named here, so that they type-check on
    # every version the package supports.
    ReadableBuffer = Union[_typeshed.ReadableBuffer, ndarray[Any, Any]]
    WriteableBuffer = Union[_typeshed.WriteableBuffer, ndarray[Any, Any]]

# What a C call's void* may take: a ctypes array over a buffer, or a bytes
# object, which ctypes passes as a pointer to its own storage.
CPointer = Union["ctypes.Array[ctypes.c_char]", bytes]


def _bytes_view(data: object, name: str) -> memoryview:
    try:
        return memoryview(data)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{name} must be a bytes-like object, not {type(data).__name__}") from None


def writable(buffer: WriteableBuffer, name: str = "buffer") -> tuple[ctypes.Array[ctypes.c_char], int]:
    """The buffer's own memory for the library to write, and its size in bytes."""
    view = _bytes_view(buffer, name)
    if view.readonly:
        raise TypeError(f"{name} must be writable, and {type(buffer).__name__} is read-only")
    if not view.c_contiguous:
        raise ValueError(f"{name} must be C-contiguous")
    size = byte_count(view.nbytes, f"size of {name}")
    return (ctypes.c_char * size).from_buffer(view), size


def readable(data: ReadableBuffer, name: str = "data") -> tuple[CPointer, int]:
    """Memory holding the bytes of data for the library to read, and its size.

    bytes and writable contiguous buffers are passed as they are; any other
    buffer (read-only or strided) is copied once into a bytes object.
    """
    if isinstance(data, bytes):
        return data, byte_count(len(data), f"size of {name}")
    view = _bytes_view(data, name)
    if view.readonly or not view.c_contiguous:
        copy = view.tobytes()
        return copy, byte_count(len(copy), f"size of {name}")
    size = byte_count(view.nbytes, f"size of {name}")
    return (ctypes.c_char * size).from_buffer(view), size
