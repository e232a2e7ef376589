"""A board that does not answer: the time-out error, and the GIL meanwhile."""

import pytest

from conftest import SERIALS

# Board 0 (MV000001) never answers its first bulk IN transfer.  One thread
# waits in that read until the time-out while the main thread drives board 1:
# with the GIL held through the C call, the main thread could not run before
# the read ended.
SCRIPT = f"""
    import json, threading, morvane
    report = {{}}
    with morvane.Board(serial={SERIALS[0]!r}) as stuck, morvane.Board(serial={SERIALS[1]!r}) as free:
        stuck.timeout = 4000
        entering, ended = threading.Event(), threading.Event()

        def wait_for_the_time_out():
            entering.set()
            try:
                stuck.read_register(0)
            except morvane.Error as error:
                report.update(kind=type(error).__name__, text=error.text,
                              builtin=isinstance(error, TimeoutError), error_id=error.error_id)
            finally:
                ended.set()

        waiter = threading.Thread(target=wait_for_the_time_out)
        waiter.start()
        entering.wait()
        ended.wait(0.3)  # lets the waiter get into its call
        for i in range(50):
            free.write_register(0x40, i)
        report["other_board_done_during_the_wait"] = free.read_register(0x40) == 49 and not ended.is_set()
        waiter.join()
        stuck.timeout = 1000
        report["answers_afterwards"] = stuck.read_register(0) == 0
    print(json.dumps(report))
"""


def test_time_out_raises_timeout_error_while_other_threads_run(launch):
    report = launch(SCRIPT, "--boards", "2", "--fault", "board=0:bulk-in=timeout")
    assert report["kind"] == "TimeoutError" and report["builtin"]
    assert report["text"].endswith(": LIBUSB_ERROR_TIMEOUT")
    assert report["error_id"] < 0
    assert report["other_board_done_during_the_wait"]
    assert report["answers_afterwards"]


@pytest.mark.parametrize("fault, call", [
    ("bulk-in=timeout", "board.read_block(0, 100000)"),
    ("bulk-out=timeout", "board.write_block(0, bytes(100000))"),
], ids=["read", "write"])
def test_time_outs_of_both_directions(launch, fault, call):
    report = launch(f"""
        import json, morvane
        with morvane.Board() as board:
            board.timeout = 200
            try:
                {call}
                print(json.dumps(None))
            except morvane.TimeoutError as error:
                print(json.dumps(error.text))
        """, "--boards", "1", "--fault", fault)
    assert report is not None and report.endswith(": LIBUSB_ERROR_TIMEOUT")
