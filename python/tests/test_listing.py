"""Listing boards, selecting one, and the shared USB layer behind them."""

import ctypes
import gc

import pytest

import morvane
from conftest import SERIALS
from morvane._library import library
from morvane.errors import error_text


def serials(infos):
    return sorted(info.serial_number for info in infos)


def test_lists_both_boards_with_their_identity():
    infos = morvane.boards()
    assert serials(infos) == list(SERIALS)
    assert [info.index for info in infos] == [0, 1]
    for info in infos:
        assert info.firmware_version == (1, 0, 0)
        assert info.derivate_id == 1
        assert info.derivate_info == "Virtual FX3 board"
        assert not info.in_use


def test_other_usb_ids_list_nothing():
    assert morvane.boards(vid=0x1234, pid=0x5678) == []


def test_an_open_board_is_listed_as_in_use(board):
    infos = {info.serial_number: info for info in morvane.boards()}
    assert infos[SERIALS[0]].in_use and infos[SERIALS[0]].index is None
    assert not infos[SERIALS[1]].in_use and infos[SERIALS[1]].index == 1
    assert board.read_register(0) == board.read_register(0)  # still usable after the listing


@pytest.mark.parametrize("serial", SERIALS)
def test_selection_by_serial(serial):
    with morvane.Board(serial=serial) as b:
        assert b.serial_number == serial
        assert serial in repr(b)


def test_selection_by_listed_index():
    for info in morvane.boards():
        with morvane.Board(info.index) as b:
            assert b.serial_number == info.serial_number


def test_unknown_serial_opens_nothing():
    with pytest.raises(morvane.BoardNotFoundError, match="MV999999") as caught:
        morvane.Board(serial="MV999999")
    assert caught.value.error_id is None
    assert isinstance(caught.value, LookupError)
    assert not any(info.in_use for info in morvane.boards())


def test_index_beyond_the_list_is_not_found():
    with pytest.raises(morvane.BoardNotFoundError, match="No free board 2 with USB ids 04b4:00f1: 2 found."):
        morvane.Board(2)


def test_no_choice_among_several_boards_names_them():
    with pytest.raises(morvane.AmbiguousBoardError) as caught:
        morvane.Board()
    assert "0 (MV000001), 1 (MV000002)" in caught.value.text
    assert isinstance(caught.value, LookupError)
    with morvane.Board(0), pytest.raises(morvane.AmbiguousBoardError,
                                         match=r"0 \(MV000001, open in this process\), 1 \(MV000002\)"):
        morvane.Board()


def test_numbers_stay_while_this_process_holds_boards():
    with morvane.Board(0) as first, morvane.Board(1) as second:
        assert (first.serial_number, second.serial_number) == SERIALS
    with morvane.Board(1) as second, morvane.Board(0) as first:
        assert (first.serial_number, second.serial_number) == SERIALS
        with pytest.raises(morvane.BoardNotFoundError, match=r"Board 0 with USB ids 04b4:00f1 \(MV000001\) is open "
                                                             "in this process already."):
            morvane.Board(0)


@pytest.mark.parametrize("boards, outcome", [("1", "MV000001"), ("0", "BoardNotFoundError")])
def test_no_choice_takes_the_only_board(launch, boards, outcome):
    report = launch("""
        import json, morvane
        try:
            with morvane.Board() as board:
                print(json.dumps(board.serial_number))
        except morvane.BoardNotFoundError as error:
            print(json.dumps(type(error).__name__))
        """, "--boards", boards)
    assert report == outcome


def test_closing_one_board_leaves_the_other_working(two_boards):
    first, second = two_boards
    first.close()
    first.close()  # a closed board closes again without a call
    assert not first.is_open
    second.write_register(0x20, 0x1234)
    assert second.read_register(0x20) == 0x1234
    first.open()  # selected again by its serial
    assert first.serial_number == SERIALS[0]


def test_a_forgotten_board_is_closed_when_collected():
    forgotten = morvane.Board(serial=SERIALS[0])
    forgotten.cycle = forgotten  # only the collector can free it
    del forgotten
    gc.collect()
    assert not any(info.in_use for info in morvane.boards())
    with morvane.Board(serial=SERIALS[0]) as b:
        assert b.is_open


def usb_layer_state():
    """What a raw MvEnumerate says: '' while the USB layer runs, else its error."""
    count = ctypes.c_int()
    result = library().MvEnumerate(morvane.DEFAULT_VENDOR_ID, morvane.DEFAULT_PRODUCT_ID, ctypes.byref(count))
    return error_text(result) if result else ""


def test_the_usb_layer_runs_while_a_board_is_open(two_boards):
    first, second = two_boards
    first.close()
    assert usb_layer_state() == ""
    second.close()
    assert usb_layer_state().startswith("USB layer not initialized.")
    morvane.boards()
    assert usb_layer_state().startswith("USB layer not initialized.")


@pytest.mark.parametrize("options, call, kind, text", [
    (["--boards", "1", "--fault", "open=access"], "morvane.Board()", "BoardNotFoundError",
     "The board with USB ids 04b4:00f1 at port 1-1 cannot be opened: no permission on its device node: "
     "join the group plugdev"),
    (["--boards", "2", "--fault", "board=1:claim=busy"], "morvane.Board()", "AmbiguousBoardError",
     "0 (MV000001), port 1-2: claimed by another process: another program holds it"),
    (["--boards", "2", "--fault", "board=1:claim=busy"], "morvane.Board(1)", "BoardNotFoundError",
     "No free board 1 with USB ids 04b4:00f1: 1 found; port 1-2: claimed by another process"),
    (["--boards", "0", "--bootloader-boards", "2"], "morvane.Board()", "BoardNotFoundError",
     "No board with USB ids 04b4:00f1 found; 2 boot-loader board(s) 04b4:00f3 wait for firmware: "
     "load it with mvtool load-fw IMAGE."),
    (["--boards", "2", "--fault", "board=1:claim=busy"], "morvane.Board(serial='MV000002')", "BoardNotFoundError",
     "The board with serial number 'MV000002' is at port 1-2 but cannot be opened: claimed by another process"),
], ids=["no permission", "claimed among several", "claimed past the list", "boot loaders only", "claimed by serial"])
def test_a_board_that_cannot_be_opened_is_named_with_its_cause(launch, options, call, kind, text):
    report = launch(f"""
        import json, morvane
        try:
            {call}
            print(json.dumps(None))
        except morvane.Error as error:
            print(json.dumps([type(error).__name__, error.text]))
        """, *options)
    assert report[0] == kind
    assert text in report[1]


def test_a_board_the_listing_cannot_open_is_named_in_a_warning(launch):
    report = launch("""
        import json, warnings, morvane
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            infos = morvane.boards()
        print(json.dumps([[i.serial_number for i in infos],
                          [(w.category.__name__, str(w.message)) for w in caught]]))
        """, "--boards", "2", "--fault", "board=0:open=access")
    assert report == [["MV000002"], [["BoardWarning", "the board at port 1-1 cannot be opened: no permission on its "
                                      "device node: join the group plugdev, which the udev rules (package "
                                      "morvane-udev) give the boards: sudo usermod -aG plugdev $USER, then log in "
                                      "again; or run as root"]]]


@pytest.mark.parametrize("options, listed, warning", [
    (["--boards", "2", "--fault", "board=1:control:2=timeout"], ["MV000001"],
     "the board 1 at port 1-2 failed: Failed control transfer: LIBUSB_ERROR_TIMEOUT"),
    (["--boards", "2", "--fault", "board=0:control:8=timeout"], ["MV000002"],
     "the board 0 at port 1-1 failed: Failed control transfer: LIBUSB_ERROR_TIMEOUT"),
    (["--boards", "1", "--fault", "open@2=access"], [],
     "the board 0 at port 1-1 cannot be opened: no permission on its device node"),
], ids=["read fails", "serial unread", "refused after the enumeration"])
def test_a_board_that_fails_is_named_once_and_the_others_are_listed(launch, options, listed, warning):
    report = launch("""
        import json, warnings, morvane
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            infos = morvane.boards()
        print(json.dumps([[i.serial_number for i in infos], [str(w.message) for w in caught]]))
        """, *options)
    assert report[0] == listed
    assert len(report[1]) == 1, report[1]
    assert report[1][0].startswith(warning), report[1]
