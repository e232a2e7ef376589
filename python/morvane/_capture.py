"""Board.capture: the blocks of a BlockReader written to a file as they come,
with the counter check of mvtool capture."""

from __future__ import annotations

import array
import os
import sys
import time
from typing import IO, NamedTuple, Union

from ._stream import BlockReader
from .errors import CounterCheckError, Error

_WORD_RANGE = 1 << 32

# A path to create or truncate, or an open binary file.
Destination = Union[str, "os.PathLike[str]", IO[bytes]]


class CaptureSummary(NamedTuple):
    """What ``Board.capture`` did."""

    bytes: int           # written to the file
    seconds: float       # from the first read to the last byte written
    reads: int
    longest_gap: float   # seconds from the end of one read to the start of the next
    waits: int           # reads that waited for the file
    counter_words: int | None  # words checked with check="counter", else None

    @property
    def rate(self) -> float:
        """Bytes per second."""
        return self.bytes / self.seconds if self.seconds > 0 else 0.0


def _counter_words(start: int, count: int) -> bytes:
    """count little-endian 32-bit words counting up from start, wrapping."""
    head = min(count, _WORD_RANGE - start)
    words = array.array("I", range(start, start + head))
    words.extend(range(0, count - head))
    if sys.byteorder != "little":
        words.byteswap()
    return words.tobytes()


class CounterCheck:
    """Follows a 32-bit little-endian counter rising by one per word, as
    mvtool's --check counter does; keeps the first break and counts all."""

    def __init__(self) -> None:
        self.words = 0
        self.breaks = 0
        self.first: tuple[int, int, int] | None = None  # word, expected, found
        self._next: int | None = None

    def feed(self, view: memoryview) -> None:
        """view: whole words."""
        count = len(view) // 4
        if count == 0:
            return
        if self._next is None:
            self._next = int.from_bytes(view[:4], "little")
        if view != _counter_words(self._next, count):
            self._scan(view, count)
        else:
            self._next = (self._next + count) % _WORD_RANGE
        self.words += count

    def _scan(self, view: memoryview, count: int) -> None:
        expected = self._next
        for index in range(count):
            found = int.from_bytes(view[4 * index:4 * index + 4], "little")
            if found != expected:
                if self.first is None:
                    self.first = (self.words + index, expected, found)  # type: ignore[assignment]
                self.breaks += 1
            expected = (found + 1) % _WORD_RANGE
        self._next = expected


def _write_all(file: IO[bytes], view: memoryview) -> None:
    # A raw file may take part of the bytes; a buffered one takes all (or None).
    while view:
        written = file.write(view)
        if written is None:
            return
        view = view[written:]


class _Drain:
    """Writes the reader's blocks to a file, counting the bytes written."""

    def __init__(self, reader: BlockReader, counter: CounterCheck | None) -> None:
        self.reader, self.counter, self.written = reader, counter, 0

    def into(self, file: IO[bytes]) -> None:
        for view in self.reader.views():
            _write_all(file, view)
            if self.counter:
                self.counter.feed(view)
            self.written += len(view)


def _tell_bytes_written(error: Error | OSError, written: int) -> None:
    """A failure on the way says how much the file holds: bytes_written, and
    the same words as mvtool capture at the end of its text."""
    error.bytes_written = written  # type: ignore[union-attr]
    after = f" (after {written} bytes were written)"
    if isinstance(error, Error):
        error.text += after
        error.args = (error.text,)
    elif error.strerror is not None:
        error.strerror += after
    else:
        error.args = (f"{error}{after}",)


def capture(reader: BlockReader, destination: Destination, check: str | None) -> CaptureSummary:
    counter = CounterCheck() if check == "counter" else None
    start = time.perf_counter()
    drain = _Drain(reader, counter)
    try:
        if isinstance(destination, (str, os.PathLike)):
            with open(destination, "wb", buffering=0) as file:
                drain.into(file)
        else:
            drain.into(destination)
    except (Error, OSError) as error:
        _tell_bytes_written(error, drain.written)
        raise
    summary = CaptureSummary(drain.written, time.perf_counter() - start, reader.reads, reader.longest_gap,
                             reader.waits, counter.words if counter else None)
    if counter and counter.first:
        word, expected, found = counter.first
        raise CounterCheckError(summary, word, expected, found, counter.breaks)
    return summary
