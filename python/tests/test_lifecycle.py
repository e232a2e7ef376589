"""Boards that come and go: wait_for_board, watch and load_firmware, under launchers."""

import builtins
import struct

import pytest

import morvane
from conftest import SERIALS


def test_wait_for_board_returns_a_present_board_and_times_out_for_an_absent_one():
    place = morvane.wait_for_board(serial=SERIALS[1], timeout=1)
    assert (place.port_path, place.serial, place.speed_mbps, place.access) == ("1-2", SERIALS[1], 5000, "usable")
    with pytest.raises(morvane.TimeoutError, match="no board with serial NOPE within 0.2 s"):
        morvane.wait_for_board(serial="NOPE", timeout=0.2)
    with pytest.raises(builtins.TimeoutError):
        morvane.wait_for_board(bootloader=True, timeout=0)
    with pytest.raises(ValueError):
        morvane.wait_for_board(serial="X", bootloader=True)
    with pytest.raises(ValueError):
        morvane.wait_for_board(timeout=-1)


WATCH = """
    import json, os, subprocess
    import morvane

    def ctl(*words):
        subprocess.run([os.environ["MORVANE_SIM"], "ctl", *words], check=True, stdout=subprocess.DEVNULL)

    seen = []
    with morvane.watch(idle_timeout=3) as events:
        for event in events:
            seen.append([event.arrived, event.place.port_path, event.place.address, event.place.access])
            if len(seen) == 1:
                ctl("unplug", "0")
            elif len(seen) == 2:
                ctl("plug", "0")
            elif len(seen) == 3:
                ctl("add")
            elif len(seen) == 4:
                break
    print(json.dumps(seen))
"""


BOOT_LOADER_PLACE = """
    import json
    import morvane

    place = morvane.wait_for_board(bootloader=True, timeout=1)
    print(json.dumps([place.port_path, place.product_id, place.serial]))
"""


def test_wait_for_board_names_a_boot_loader_by_its_port_alone(launch):
    # The boot loader has no serial string, so none is read for it.
    assert launch(BOOT_LOADER_PLACE, "--boards", "1", "--bootloader-boards", "1") == ["1-2", 0x00F3, ""]


def test_watch_reports_the_present_board_then_each_departure_and_arrival(launch):
    assert launch(WATCH, "--boards", "1") == [
        [True, "1-1", 2, "usable"],
        [False, "1-1", 2, "gone"],
        [True, "1-1", 3, "usable"],
        [True, "1-2", 4, "usable"],
    ]


def boot_image(entry: int, words: list[int]) -> bytes:
    """An FX3 boot image of one section at entry."""
    header = struct.pack("<III", 0xB01C5943, len(words), entry)
    body = struct.pack(f"<{len(words)}I", *words)
    return header + body + struct.pack("<III", 0, entry, sum(words) & 0xFFFFFFFF)


LOAD = """
    import json
    import morvane

    serial = morvane.load_firmware("{path}")
    with morvane.Board(serial=serial) as board:
        board.write_register(0x10, 0x1234)
        value = board.read_register(0x10)
    try:
        morvane.load_firmware("{path}", index=1)
        refused = ""
    except morvane.Error as error:
        refused = str(error)
    print(json.dumps([serial, value, refused]))
"""


def test_load_firmware_returns_the_serial_of_the_board_that_came_back(launch, tmp_path):
    image = tmp_path / "fw.img"
    image.write_bytes(boot_image(0x40000000, [0x11111111, 0x22222222]))
    serial, value, refused = launch(LOAD.replace("{path}", str(image)), "--boards", "1", "--bootloader-boards", "1",
                                    "--reenumerate-ms", "100")
    assert serial == "MV000003"
    assert value == 0x1234
    assert refused == f"loading {image}: no boot-loader board 1 (0 found)"


BESIDE_AN_OPEN_BOARD = """
    import json
    import threading
    import morvane

    failures = []

    def load_all():
        with morvane.watch(pid=0x00F3, idle_timeout=5) as events:
            for _ in range({loaders}):  # the boot loaders present, as arrivals
                next(events)
            for _ in range({loaders}):
                try:
                    morvane.load_firmware("{path}", wait=False)
                except morvane.Error as error:
                    failures.append(str(error))
                # the started board leaves a moment later; the next load is at index 0 again
                while next(events).arrived:
                    pass

    # Each session starts the driver, opens the board, transfers and ends the
    # driver, while the loads on the other thread use the driver's context.
    loader = threading.Thread(target=load_all)
    loader.start()
    sessions = 0
    data = bytes(range(256)) * 256
    while loader.is_alive() or sessions < 2:
        with morvane.Board(serial="MV000001") as board:
            for _ in range(4):
                board.write_block(0, data)
                if board.read_block(0, len(data)) != data:
                    failures.append("the block read back differs")
        sessions += 1
    loader.join()
    print(json.dumps([failures, sessions]))
"""


def test_load_firmware_beside_an_open_board_leaves_both_working(launch, tmp_path):
    image = tmp_path / "fw.img"
    image.write_bytes(boot_image(0x40000000, list(range(4096))))
    failures, sessions = launch(BESIDE_AN_OPEN_BOARD.replace("{path}", str(image)).replace("{loaders}", "4"),
                                "--boards", "1", "--bootloader-boards", "4", "--reenumerate-ms", "60000")
    assert failures == []
    assert sessions >= 2


REFUSED = """
    import json
    import morvane

    try:
        morvane.load_firmware("{path}", wait=False)
        refused = ""
    except morvane.Error as error:
        refused = str(error)
    morvane.load_firmware("{path}", wait=False, force=True)
    print(json.dumps(refused))
"""


def test_load_firmware_refuses_an_image_make_fw_image_refuses_unless_forced(launch, tmp_path):
    image = tmp_path / "fw.img"
    image.write_bytes(boot_image(0x40000002, [0x11111111]))
    refused = launch(REFUSED.replace("{path}", str(image)), "--boards", "0", "--bootloader-boards", "1")
    assert refused == (f"loading {image}: section 1 at 0x40000002: the address is not a multiple of 4; "
                       "a forced load sends it anyway")


GONE = """
    import json, os, subprocess
    import morvane

    with morvane.Board() as board:
        subprocess.run([os.environ["MORVANE_SIM"], "ctl", "unplug", "0"], check=True, stdout=subprocess.DEVNULL)
        try:
            board.read_register(0)
            caught = []
        except morvane.Error as error:
            caught = [type(error).__name__, isinstance(error, morvane.Error), str(error)]
    print(json.dumps(caught))
"""


def test_a_board_that_left_raises_board_gone_error(launch):
    name, is_error, text = launch(GONE, "--boards", "1")
    assert (name, is_error) == ("BoardGoneError", True)
    assert "LIBUSB_ERROR_NO_DEVICE" in text
