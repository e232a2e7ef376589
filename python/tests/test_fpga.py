"""FPGA configuration from paths and bytes, checked in what reached the board."""

import os
import pathlib
import struct
import zlib

import pytest

import morvane

FILL = b"\xff" * 16  # the library appends it to every design


def design(seed, size=1000):
    return bytes((seed + i * 13) & 0xFF for i in range(size))


def packed(raw):
    return struct.pack("<I", len(raw)) + zlib.compress(raw)


def bit_reversed(data):
    return bytes(int(f"{b:08b}"[::-1], 2) for b in data)


def bulk_out_payloads(pcap_path):
    """Payloads of the bulk OUT submissions in a usbmon pcap capture."""
    blob = pcap_path.read_bytes()
    offset, payloads = 24, []
    while offset < len(blob):
        included = struct.unpack_from("<I", blob, offset + 8)[0]
        packet = blob[offset + 16: offset + 16 + included]
        kind, transfer, endpoint = packet[8], packet[9], packet[10]
        if kind == ord("S") and transfer == 3 and endpoint == 0x02:
            payloads.append(packet[64:])
        offset += 16 + included
    return payloads


def test_designs_reach_the_board(launch, tmp_path):
    raw_file, packed_file = tmp_path / "raw.bin", tmp_path / "packed.bin"
    raw_file.write_bytes(design(1))
    packed_file.write_bytes(packed(design(4)))
    trace = tmp_path / "fpga.pcap"
    launch(f"""
        import json, morvane
        with morvane.Board() as board:
            board.program_fpga({str(raw_file)!r})
            board.program_fpga({design(2)!r})
            board.program_fpga(bytearray({packed(design(3))!r}), compressed=True)
            board.program_fpga({str(packed_file)!r}, compressed=True)
        print(json.dumps("done"))
        """, "--boards", "1", "--trace", str(trace))
    assert bulk_out_payloads(trace) == [bit_reversed(design(1)) + FILL, design(2) + FILL,
                                        design(3) + FILL, design(4) + FILL]


@pytest.mark.parametrize("data, compressed, text", [
    (packed(design(5))[:-8], True, "Failed to decompress FPGA design."),
    (struct.pack("<I", 1001) + zlib.compress(design(5)), True, "Decompressed size not equal to expected size."),
    (b"", False, "FPGA - Done pin has not been toggled"),
], ids=["corrupt", "wrong size", "empty"])
def test_bad_designs_are_the_library_errors(board, data, compressed, text):
    with pytest.raises(morvane.Error, match=text):
        board.program_fpga(data, compressed=compressed)
    board.program_fpga(design(6))  # the board configures again afterwards


def test_missing_design_file(board, tmp_path):
    with pytest.raises(morvane.Error, match="Can't open file"):
        board.program_fpga(tmp_path / "missing.bin")


def test_reset_fpga(board):
    board.reset_fpga()
    board.write_register(0x10, 7)
    assert board.read_register(0x10) == 7


@pytest.mark.parametrize("make", ["fifo", "device", "directory"])
def test_a_design_file_must_be_a_regular_file(board, tmp_path, make):
    path = {"fifo": tmp_path / "design.fifo", "device": pathlib.Path("/dev/zero"), "directory": tmp_path}[make]
    if make == "fifo":
        os.mkfifo(path)  # without a writer: reading it would wait for ever
    with pytest.raises(morvane.Error, match=f"Not a regular file: {path}"):
        board.program_fpga(path, compressed=True)
