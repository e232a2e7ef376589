#!/usr/bin/env python3
"""Lists the attached boards, then opens one and moves a register and a block.

    scan.py            the only board (with several it names them: give a serial)
    scan.py MV000002   the board with this serial number
"""

import sys

import morvane


def main() -> int:
    infos = morvane.boards()
    if not infos:
        print("no boards found", file=sys.stderr)
        return 1
    for info in infos:
        print(f"{info.index}: {info.serial_number}  firmware {info.firmware_version}  "
              f"derivate {info.derivate_id} ({info.derivate_info})  user id {info.user_id!r}")

    serial = sys.argv[1] if len(sys.argv) > 1 else None
    try:
        with morvane.Board(serial=serial) as board:
            board.write_register(0x10, 0xCAFE)
            print(f"{board.serial_number}: register 0x10 = {board.read_register(0x10):#x}")
            block = bytes(range(256)) * 16
            board.write_block(0x1000, block)
            back = bytearray(len(block))
            board.read_block_into(0x1000, back)  # filled in place
            print(f"{board.serial_number}: {len(block)}-byte block {'read back' if back == block else 'differs'}")
            return 0 if back == block else 1
    except morvane.Error as error:
        print(f"scan.py: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
