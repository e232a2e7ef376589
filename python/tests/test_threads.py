"""Two boards driven from two threads at once."""

import threading

from conftest import SERIALS


def test_two_threads_on_two_boards(two_boards):
    start = threading.Barrier(2)
    results = {}

    def drive(board, seed):
        pattern = bytes((seed + i) & 0xFF for i in range(65536))
        start.wait()
        for round_ in range(20):
            board.write_register(0x40, seed + round_)
            board.write_block(0x10000, pattern)
            results.setdefault(seed, []).append(
                (board.read_register(0x40) == seed + round_, board.read_block(0x10000, len(pattern)) == pattern))

    threads = [threading.Thread(target=drive, args=(b, seed)) for b, seed in zip(two_boards, (1, 101))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == {seed: [(True, True)] * 20 for seed in (1, 101)}
    # each board kept its own memory
    assert [b.serial_number for b in two_boards] == list(SERIALS)
    assert [b.read_register(0x40) for b in two_boards] == [20, 120]
