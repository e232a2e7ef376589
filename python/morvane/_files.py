"""Reading a file whole by the library's rule: regular files only.

A FIFO would block for ever and /dev/zero would grow until memory runs out,
so anything else is refused with the library's own texts before a byte is
read.
"""

from __future__ import annotations

import os
import stat

from .errors import Error


def read_regular_file(path: str | os.PathLike[str]) -> bytes:
    name = os.fsdecode(path)
    try:
        # O_NONBLOCK: opening a FIFO without a writer must not wait for one.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        raise Error(None, f"Can't open file: {name}") from None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise Error(None, f"Not a regular file: {name}")
        os.set_blocking(fd, True)
        chunks = []
        remaining = info.st_size
        while remaining > 0:
            chunk = os.read(fd, remaining)
            if not chunk:
                break
            chunks.append(chunk)
            remaining -= len(chunk)
        content = b"".join(chunks)
    finally:
        os.close(fd)
    if len(content) != info.st_size:
        raise Error(None, f"Failed to read file: {name}")
    return content
