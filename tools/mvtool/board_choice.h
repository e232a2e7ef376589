// Which board a command works on: never one picked silently.  -d names it by
// index or serial; without -d the only board with the ids is taken, and more
// than one is refused with the list to choose from.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "library.h"

namespace mvtool {

// Boards with these ids on the bus, free or in use, counted through a libusb
// session of the tool's own that opens nothing: MvEnumerate leaves out the
// boards it cannot open.
int attachedBoards(uint16_t vendorId, uint16_t productId);

// Parses -d; raises UsageError naming --device.  An empty text chooses nothing.
struct DeviceChoice {
    std::optional<int> index;
    std::optional<std::string> serial;
};
DeviceChoice parseDeviceChoice(const std::string& text);

// The board -d names: an index of the enumeration, or serial=TEXT, for which
// every board is opened in turn until one matches (LibraryError naming the
// serials found when none does).  Without -d: the one board there is;
// UsageError naming each board's index and serial when there are several.
std::unique_ptr<Board> openSelectedBoard(Library& library);

} // namespace mvtool
