"""Reading one address back to back on a thread of its own into a ring of
preallocated blocks, handed out as memoryviews without a copy."""

from __future__ import annotations

import ctypes
import queue
import threading
import time
from typing import Callable, Iterator, Union

# About this many bytes of blocks, at least 4 blocks so that reads overlap the
# caller's work, at most 1024 so that tiny blocks keep the ring small too.
# Kept within a common last-level cache, from which the caller then reads.
RING_BYTES = 16 << 20
_MIN_BLOCKS, _MAX_BLOCKS = 4, 1024

ReadInto = Callable[["ctypes.Array[ctypes.c_char]", int], None]

_END = object()  # the reader has stopped


def ring_blocks(block_size: int) -> int:
    return max(_MIN_BLOCKS, min(_MAX_BLOCKS, RING_BYTES // block_size))


class BlockReader:
    """A thread that fills the ring's blocks in order with read_into(block,
    length) until total_bytes are read (the last block may be shorter) or
    seconds have passed (None: no limit), or the caller stops it.

    ``views()`` yields the filled blocks in order; figures: ``reads``,
    ``longest_gap`` (seconds from the end of one read to the start of the
    next) and ``waits`` (reads that waited for the caller to give a block
    back).
    """

    def __init__(self, read_into: ReadInto, block_size: int, total_bytes: int | None,
                 seconds: float | None) -> None:
        self._read_into = read_into
        self._block_size = block_size
        self._total_bytes = total_bytes
        self._seconds = seconds
        self._blocks = [bytearray(block_size) for _ in range(ring_blocks(block_size))]
        # Made once: a ctypes array over each block, for the C call.
        self._arrays = [(ctypes.c_char * block_size).from_buffer(b) for b in self._blocks]
        self._free: queue.SimpleQueue[int | None] = queue.SimpleQueue()
        for index in range(len(self._blocks)):
            self._free.put(index)
        self._filled: queue.SimpleQueue[Union[tuple[int, int], BaseException, object]] = queue.SimpleQueue()
        self._stopping = False
        self._thread = threading.Thread(target=self._run, name="morvane block reader", daemon=True)
        self.reads = 0
        self.longest_gap = 0.0
        self.waits = 0

    def _run(self) -> None:
        try:
            start = time.perf_counter()
            done = 0
            last_end: float | None = None
            while not self._stopping:
                if self._total_bytes is not None and done >= self._total_bytes:
                    break
                if self._seconds is not None and time.perf_counter() - start >= self._seconds:
                    break
                if self._free.empty():
                    self.waits += 1
                index = self._free.get()
                if index is None:
                    break
                length = self._block_size
                if self._total_bytes is not None:
                    length = min(length, self._total_bytes - done)
                begin = time.perf_counter()
                if last_end is not None:
                    self.longest_gap = max(self.longest_gap, begin - last_end)
                self._read_into(self._arrays[index], length)
                last_end = time.perf_counter()
                self._filled.put((index, length))
                done += length
                self.reads += 1
        except BaseException as error:  # handed to the caller's thread
            self._filled.put(error)
        self._filled.put(_END)

    def views(self) -> Iterator[memoryview]:
        """The blocks as they are filled.  Each view is released, and its
        block given back to the reader, when the next one is asked for (or the
        iteration ends)."""
        self._thread.start()
        try:
            while True:
                item = self._filled.get()
                if item is _END:
                    return
                if isinstance(item, BaseException):
                    raise item
                assert isinstance(item, tuple)
                index, length = item
                view = memoryview(self._blocks[index])[:length]
                try:
                    yield view
                finally:
                    try:
                        view.release()
                    except BufferError:  # exported further (numpy.frombuffer): not guarded
                        pass
                    self._free.put(index)
        finally:
            self.stop()

    def stop(self) -> None:
        """Stops the reader after its current read and waits for it."""
        self._stopping = True
        self._free.put(None)
        if self._thread.is_alive():
            self._thread.join()
