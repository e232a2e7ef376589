"""One open board: its FPGA address space, identity records and FPGA configuration."""

from __future__ import annotations

import ctypes
import os
import weakref
from typing import TYPE_CHECKING, Callable, Iterator, Union

from . import _capture, _causes, _handles, _identity, _numbering, _session
from ._arguments import INT_MAX, c_text, integer, uint32
from ._buffers import CPointer, address_of, readable, writable
from ._capture import CaptureSummary, Destination
from ._stream import BlockReader
from ._identity import FirmwareVersion
from ._files import read_regular_file
from ._library import library
from .errors import AmbiguousBoardError, BoardNotFoundError, check

if TYPE_CHECKING:  # the buffer protocol's types, numpy arrays included
    from ._buffers import ReadableBuffer, WriteableBuffer

# The USB ids the library's boards carry unless told otherwise.
DEFAULT_VENDOR_ID = 0x04B4
DEFAULT_PRODUCT_ID = 0x00F1

# The FX3 boot loader's product id: a board that waits for its firmware.
BOOT_LOADER_PRODUCT_ID = 0x00F3

# The time-out of a newly opened board's transfers, in milliseconds.
DEFAULT_TIMEOUT_MS = 1000

# MvReadBlock / MvWriteBlock flags: bit 0 keeps the address fixed.
_FIXED_ADDRESS = 1

# The library moves at most 0xFFFFFF bytes a call, so longer transfers are
# split, as mvtool splits them: whole 8 KiB units keep the pieces word-aligned.
_BLOCK_LIMIT = 0xFFE000
# The most bytes one transfer may span: the 32-bit address space.
_ADDRESS_SPACE = 1 << 32

# A design file's path, or the design's bytes.
Design = Union[str, "os.PathLike[str]", "ReadableBuffer"]

# The boards this process holds open, for the listing.
_open_boards: "weakref.WeakSet[Board]" = weakref.WeakSet()


def _close_board(handle: int) -> None:
    # Also the finalizer of a board that was never closed, at the latest at
    # interpreter exit, so the last one stops the USB layer cleanly.
    with _session.lock:
        try:
            _handles.close(handle)
        finally:
            _session.release()


class Board:
    """An open board, selected from the free boards with the given USB ids.

    ``Board()`` opens the one board with these ids and raises
    ``morvane.AmbiguousBoardError`` naming each board's index and serial
    number when there are several; ``Board(1)`` opens the second board (in
    bus order, numbered as ``morvane.boards()`` and ``mvtool list`` number
    them, whether or not this process holds some already), and
    ``Board(serial="MV000001")`` the one with that serial number (each free
    board is opened briefly to read it; opening resets a board).  No board
    that matches raises ``morvane.BoardNotFoundError``.  The board is
    open when the constructor returns; use it as a context manager to close
    it at the end of a block::

        with morvane.Board(serial="MV000001") as board:
            board.write_register(0x10, 0xCAFE)
            data = board.read_block(0x1000, 4096)

    ``open()`` after ``close()`` selects again as the constructor did.  The
    library's USB layer is started with the first open board (or listing)
    and stopped after the last; a board never closed is closed when it is
    garbage-collected or at interpreter exit.

    Calls on one board are serialised by the library; calls on different
    boards run in parallel, also from several threads, since the GIL is
    released for the length of every C call.  Failures raise
    ``morvane.Error`` (``morvane.TimeoutError`` for a USB time-out).
    """

    def __init__(self, index: int | None = None, *, serial: str | None = None,
                 vid: int = DEFAULT_VENDOR_ID, pid: int = DEFAULT_PRODUCT_ID) -> None:
        if index is not None and serial is not None:
            raise ValueError("select a board by index or by serial, not both")
        self._index = None if index is None else integer(index, "index", 0, INT_MAX)
        if serial is not None and not isinstance(serial, str):
            raise TypeError(f"serial must be str, not {type(serial).__name__}")
        self._serial = serial
        self.vendor_id: int = integer(vid, "vid", 0, 0xFFFF)
        self.product_id: int = integer(pid, "pid", 0, 0xFFFF)
        self._timeout = DEFAULT_TIMEOUT_MS
        self._handle: int | None = None
        self._closer: weakref.finalize | None = None
        self._opened_serial = ""
        self.open()

    # ---- opening and closing ------------------------------------------------

    def open(self) -> None:
        """Opens the board as selected at construction; nothing if it is open."""
        if self._handle is not None:
            return
        with _session.lock:
            _session.acquire()
            try:
                handle = self._select()
            except BaseException:
                _session.release()
                raise
            self._handle = handle
            self._closer = weakref.finalize(self, _close_board, handle)
            try:
                # Known before the board counts as held: the numbering places it by its serial.
                self._opened_serial = _identity.serial_number(handle)
            except BaseException:
                self.close()
                raise
            _open_boards.add(self)
        try:
            # A new opening starts at the library's default; keep what was set.
            check(library().MvSetTimeout(handle, self._timeout))
        except BaseException:
            self.close()
            raise

    def _select(self) -> int:
        count = _handles.enumerate_boards(self.vendor_id, self.product_id)
        if self._serial is None:
            return _handles.open_index(self._chosen_index(count))
        for index in range(count):
            handle = _handles.open_index(index)
            chosen = False
            try:
                chosen = _identity.serial_number(handle) == self._serial
            finally:
                if not chosen:
                    _handles.close(handle)
            if chosen:
                return handle
        for place in _causes.places(self.vendor_id, self.product_id) or []:
            if place.serial == self._serial:  # on the bus, but the driver could not open it
                raise BoardNotFoundError(
                    None, f"The board with serial number {self._serial!r} is at port {place.port} but cannot be "
                          f"opened: {place.cause or 'it did not answer when opened'}.")
        raise BoardNotFoundError(
            None, f"No free board with serial number {self._serial!r} and USB ids "
                  f"{self.vendor_id:04x}:{self.product_id:04x}.")

    def _chosen_index(self, count: int) -> int:
        ids = f"{self.vendor_id:04x}:{self.product_id:04x}"
        numbers = _numbering.numbered(self.vendor_id, self.product_id, count,
                                      held_serials(self.vendor_id, self.product_id))
        if self._index is not None:
            if self._index >= len(numbers):
                raise BoardNotFoundError(None, f"No free board {self._index} with USB ids {ids}: {len(numbers)} found"
                                               f"{_not_opened(self.vendor_id, self.product_id, len(numbers))}.")
            chosen = numbers[self._index]
            if isinstance(chosen, str):
                raise BoardNotFoundError(None, f"Board {self._index} with USB ids {ids} ({chosen}) is open in this "
                                               "process already.")
            return chosen
        on_bus = _causes.places(self.vendor_id, self.product_id)
        attached = max(len(numbers), len(on_bus) if on_bus is not None else 0)
        if attached > 1:
            raise AmbiguousBoardError(
                None, f"{attached} boards with USB ids {ids}; choose one with Board(INDEX) or "
                      f"Board(serial=...): {_choices(numbers, on_bus)}.")
        if attached == 0:
            raise BoardNotFoundError(None, f"No board with USB ids {ids} found{_boot_loader_hint(self.vendor_id)}.")
        if count == 0:
            cause = (on_bus[0].cause if on_bus else "") or "it did not answer when opened"
            where = f" at port {on_bus[0].port}" if on_bus else ""
            raise BoardNotFoundError(None, f"The board with USB ids {ids}{where} cannot be opened: {cause}.")
        return 0

    def close(self) -> None:
        """Closes the board; nothing if it is closed."""
        closer, self._closer, self._handle = self._closer, None, None
        if closer is not None:
            _open_boards.discard(self)
            closer()

    @property
    def is_open(self) -> bool:
        """Whether the board is open: after open() or entering ``with``, until close()."""
        return self._handle is not None

    def __enter__(self) -> Board:
        self.open()
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "open" if self.is_open else "closed"
        return f"<morvane.Board serial={self._opened_serial!r} {state}>"

    def _live(self) -> int:
        handle = self._handle
        if handle is None:
            raise ValueError("the board is closed")
        return handle

    # ---- FPGA address space -------------------------------------------------

    def read_register(self, address: int) -> int:
        """The 32-bit register at address."""
        address = uint32(address, "address")
        value = ctypes.c_uint32()
        check(library().MvReadRegister(self._live(), address, ctypes.byref(value)))
        return value.value

    def write_register(self, address: int, value: int) -> None:
        """Writes the 32-bit register at address."""
        address, value = uint32(address, "address"), uint32(value, "value")
        check(library().MvWriteRegister(self._live(), address, value))

    def read_block(self, address: int, length: int, *, fixed: bool = False) -> bytes:
        """length bytes from address on (all from one address if fixed).

        Any length up to 4 GiB that stays inside the 32-bit address space; a
        range past it raises ValueError before anything is allocated.  Longer
        than one library call takes (16 MiB), it is split into several.
        Copies once into the bytes returned; ``read_block_into`` does not.
        """
        address = uint32(address, "address")
        length = integer(length, "length", 0, _ADDRESS_SPACE)
        _check_range(address, length, fixed)
        buffer = bytearray(length)
        self.read_block_into(address, buffer, fixed=fixed)
        return bytes(buffer)

    def read_block_into(self, address: int, buffer: WriteableBuffer, *, fixed: bool = False) -> int:
        """Fills a writable buffer in place from address on; returns its size in bytes.

        Any C-contiguous writable buffer works (bytearray, memoryview, mmap,
        array.array, numpy array): the library writes straight into its
        memory, without a copy, in pieces when it is longer than one call
        takes.  After a failure it may be partly written.
        """
        address = uint32(address, "address")
        memory, size = writable(buffer, limit=_ADDRESS_SPACE)
        _check_range(address, size, fixed)
        self._in_pieces(library().MvReadBlock, address, memory, size, fixed)
        return size

    def write_block(self, address: int, data: ReadableBuffer, *, fixed: bool = False) -> None:
        """Writes the bytes of data from address on (all to one address if fixed).

        bytes and writable contiguous buffers are passed without a copy;
        read-only or strided ones are copied once.  Split as read_block is.
        """
        address = uint32(address, "address")
        memory, size = readable(data, limit=_ADDRESS_SPACE)
        _check_range(address, size, fixed)
        self._in_pieces(library().MvWriteBlock, address, memory, size, fixed)

    def _in_pieces(self, call: Callable[..., int], address: int, memory: CPointer, size: int, fixed: bool) -> None:
        handle, start = self._live(), address_of(memory)
        # One call for 0 bytes too, as the library makes it.
        for offset in range(0, max(size, 1), _BLOCK_LIMIT):
            length = min(_BLOCK_LIMIT, size - offset)
            at = address if fixed else address + offset
            check(call(handle, at, ctypes.c_void_p(start + offset), length, _flags(fixed)))

    # ---- continuous reading -------------------------------------------------

    def stream(self, address: int, block_size: int, fixed: bool = True,
               count: int | None = None) -> Iterator[memoryview]:
        """Reads address back to back, yielding each block as a memoryview.

        A thread of its own reads ``count`` blocks (None: until the loop
        stops) of ``block_size`` bytes (at most 0xFFE000, as mvtool's
        --block) into a ring of preallocated blocks
        (about 16 MiB, 4 to 1024 blocks) while the loop works on the last
        one: no copy, no allocation per block.  With ``fixed`` (the default)
        every read is of the one address, a FIFO port; without it each read
        covers the same window from address on.

        A view is valid until the loop asks for the next block: then it is
        released (using it raises ValueError) and its block is read again.
        Copy what must last longer (``bytes(view)``, ``file.write(view)``).
        Views derived from it (slices, ``numpy.frombuffer``) are not
        released and see the block's later contents.

        Leaving the loop with ``break`` stops the reader after its current
        read; after an exception in the loop it stops when the generator is
        collected, or at once with its ``close()`` (``contextlib.closing``).
        A failed read raises its ``morvane.Error`` after the blocks read
        before it.
        """
        address = uint32(address, "address")
        block_size = integer(block_size, "block_size", 1, _BLOCK_LIMIT)
        if count is not None:
            count = integer(count, "count", 0, 1 << 62)
        total = None if count is None else count * block_size
        return self._reader(address, block_size, fixed, total, None).views()

    def capture(self, file: Destination, address: int, block_size: int = 1 << 20, *, fixed: bool = True,
                nbytes: int | None = None, seconds: float | None = None,
                check: str | None = None) -> CaptureSummary:
        """Reads address back to back into file, as ``mvtool capture`` does.

        file is a path (created or truncated) or an open binary file.  Give
        the length as ``nbytes`` (the last read may be shorter) or as
        ``seconds`` (no read starts after them).  The reads run on a thread
        of their own into the ring of ``stream``, so the file holds the board
        back only once the ring is full.  ``check="counter"`` verifies a
        32-bit little-endian counter rising by one per word and raises
        ``morvane.CounterCheckError`` naming the first lost or repeated word,
        after the whole capture is written.  Returns a ``CaptureSummary``:
        bytes, seconds, rate, reads, the longest gap between two reads, and
        how many reads waited for the file.  A failed read (``morvane.Error``)
        or write (``OSError``) on the way has ``bytes_written``, the bytes
        the file holds before it, which its text names too.
        """
        address = uint32(address, "address")
        block_size = integer(block_size, "block_size", 1, _BLOCK_LIMIT)
        if (nbytes is None) == (seconds is None):
            raise ValueError("give the length as nbytes or as seconds, one of them")
        if nbytes is not None:
            nbytes = integer(nbytes, "nbytes", 0, 1 << 62)
        if seconds is not None and not 0 < seconds < float("inf"):  # nan fails both
            raise ValueError(f"seconds must be a finite number above 0, got {seconds!r}")
        if check not in (None, "counter"):
            raise ValueError(f"check must be None or 'counter', got {check!r}")
        if check == "counter" and (block_size % 4 or (nbytes or 0) % 4):
            raise ValueError("check='counter' needs whole 32-bit words: block_size and nbytes multiples of 4")
        return _capture.capture(self._reader(address, block_size, fixed, nbytes, seconds), file, check)

    def _reader(self, address: int, block_size: int, fixed: bool, total: int | None,
                seconds: float | None) -> BlockReader:
        handle, flags, read_block = self._live(), _flags(fixed), library().MvReadBlock

        def read_into(block: ctypes.Array[ctypes.c_char], length: int) -> None:
            check(read_block(handle, address, block, length, flags))

        return BlockReader(read_into, block_size, total, seconds)

    # ---- FPGA configuration -------------------------------------------------

    def program_fpga(self, design: Design, *, compressed: bool = False) -> None:
        """Configures the FPGA from a design file's path or from its bytes.

        A path names a raw design file, whose bytes the library sends with the
        bit order of each byte reversed.  Bytes are sent unchanged.  With
        compressed=True the design (a path's file content, or the bytes) is a
        4-byte little-endian size followed by a zlib stream, unpacked by the
        library and sent unchanged; such a file is read here, by the library's
        rule: anything but a regular file (a FIFO, a device) raises
        ``morvane.Error`` with the library's text, as a raw path does.  Takes up to about 10 seconds.
        """
        handle = self._live()
        if isinstance(design, (str, os.PathLike)):
            if not compressed:
                path = c_text(os.fsencode(design), "path")
                check(library().MvProgramFpgaFromBin(handle, path))
                return
            design = read_regular_file(design)
        memory, size = readable(design, "design")
        check(library().MvProgramFpgaFromMemory(handle, memory, size, int(bool(compressed))))

    def reset_fpga(self) -> None:
        """Sends the FPGA reset request."""
        check(library().MvResetFpga(self._live()))

    # ---- identity and settings ----------------------------------------------

    @property
    def serial_number(self) -> str:
        """The board's serial number (up to 16 characters)."""
        return _identity.serial_number(self._live())

    @property
    def derivate_id(self) -> int:
        """The board's derivate id, 0 to 127."""
        return _identity.derivate_id(self._live())

    @property
    def derivate_info(self) -> str:
        """The board's derivate information text (up to 31 characters)."""
        return _identity.derivate_info(self._live())

    @property
    def firmware_version(self) -> FirmwareVersion:
        """The board firmware's version, e.g. ``FirmwareVersion(major=1, minor=0, third=0)``."""
        return _identity.firmware_version(self._live())

    @property
    def user_id(self) -> str:
        """A text the board keeps for the user, at most 63 bytes in UTF-8."""
        return _identity.user_id(self._live())

    @user_id.setter
    def user_id(self, text: str) -> None:
        check(library().MvSetUserId(self._live(), c_text(text, "user_id")))

    @property
    def timeout(self) -> int:
        """Time-out of the board's USB transfers in milliseconds (0: no limit).

        Initially 1000; kept when the board is opened again.
        """
        return self._timeout

    @timeout.setter
    def timeout(self, milliseconds: int) -> None:
        milliseconds = uint32(milliseconds, "timeout")
        check(library().MvSetTimeout(self._live(), milliseconds))
        self._timeout = milliseconds


def _choices(numbers: list[_numbering.Numbered], on_bus: list[_causes.Place] | None) -> str:
    """"0 (MV000001), 1 (MV000002, open in this process), port 1-3: claimed by ...":
    the boards Board(INDEX) may take, those held here, and those it cannot open."""
    named, opened = [], set()
    for number, board in enumerate(numbers):
        if isinstance(board, str):
            opened.add(board)
            named.append(f"{number} ({board}, open in this process)")
            continue
        handle = _handles.open_index(board)
        try:
            serial = _identity.serial_number(handle)
        finally:
            _handles.close(handle)
        opened.add(serial)
        named.append(f"{number} ({serial})")
    named.extend(f"port {place.port}: {place.cause}" for place in on_bus or []
                 if place.cause and place.serial not in opened)
    return ", ".join(named)


def _not_opened(vendor_id: int, product_id: int, count: int) -> str:
    """"; port 1-2: claimed by ...": the boards the listing could not open, with the cause."""
    on_bus = _causes.places(vendor_id, product_id) or []
    causes = [f"port {place.port}: {place.cause}" for place in on_bus if place.cause]
    return "; " + ", ".join(causes) if len(on_bus) > count and causes else ""


def _boot_loader_hint(vendor_id: int) -> str:
    loaders = _causes.places(vendor_id, BOOT_LOADER_PRODUCT_ID)
    if not loaders:
        return ""
    return (f"; {len(loaders)} boot-loader board(s) {vendor_id:04x}:{BOOT_LOADER_PRODUCT_ID:04x} wait for "
            f"firmware: load it with mvtool load-fw IMAGE")


def _check_range(address: int, length: int, fixed: bool) -> None:
    if not fixed and address + length > _ADDRESS_SPACE:
        raise ValueError(f"{length} bytes from {address:#010x} run past the end of the 32-bit address space")


def _flags(fixed: bool) -> int:
    return _FIXED_ADDRESS if fixed else 0


def held_serials(vendor_id: int, product_id: int) -> list[str]:
    """The serial numbers of the boards with these ids that this process holds open."""
    return [b._opened_serial for b in list(_open_boards)
            if (b.vendor_id, b.product_id) == (vendor_id, product_id) and b._handle is not None]


def open_handles(vendor_id: int, product_id: int) -> list[int]:
    """The handles of the boards with these ids that this process holds open."""
    boards = [b for b in list(_open_boards) if (b.vendor_id, b.product_id) == (vendor_id, product_id)]
    return [handle for handle in (b._handle for b in boards) if handle is not None]
