"""Board numbers as ``mvtool list`` gives them: the boards with the ids that
this process could open if it held none, in bus order, so that the boards
this process holds keep their numbers and shift no other board's.
"""

from __future__ import annotations

from typing import Union

from . import _causes

# A number's board: its index in the driver's last enumeration (a free
# board), or the serial number of a board this process holds.
Numbered = Union[int, str]


def numbered(vendor_id: int, product_id: int, count: int, held: list[str]) -> list[Numbered]:
    """Every board number's board, given the count of free boards the driver
    enumerated last and the serial numbers of the boards held here.

    The held boards are placed by the companion library's bus listing; without
    it they come after the free boards.
    """
    if not held:
        return list(range(count))
    on_bus = _causes.places(vendor_id, product_id)
    if on_bus is None:
        return [*range(count), *held]
    numbers: list[Numbered] = []
    free = 0
    for place in on_bus:
        if place.serial in held:
            numbers.append(place.serial)
        elif not place.cause and free < count:
            numbers.append(free)
            free += 1
    # Free boards the listing did not show as usable, and held ones it missed.
    numbers.extend(range(free, count))
    numbers.extend(serial for serial in held if serial not in numbers)
    return numbers
