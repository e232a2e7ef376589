// The umockdev record of a board: its sysfs entry and device node as libusb
// (through libudev) and lsusb read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

namespace mvsim {

inline constexpr uint16_t TestbedBus = 1;

// "1-2": the board on port 2 of the root hub of bus 1, as sysfs names it.
std::string sysfsName(unsigned port);
// Its entry below /sys: "devices/pci0000:00/0000:00:14.0/usb1/1-2".
std::string sysfsPath(unsigned port);
// "/dev/bus/usb/001/007".
std::string devnodeOf(unsigned devnum);

std::string deviceRecord(const BoardConfig& config, const std::vector<uint8_t>& descriptors, unsigned port,
                         unsigned devnum);

} // namespace mvsim
