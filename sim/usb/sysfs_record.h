// The umockdev record of a board: its sysfs entry and device node as libusb
// (through libudev) and lsusb read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

namespace mvsim {

// The virtual host controller has a root hub per link speed, each on a bus
// of its own, as an xHCI's have: SuperSpeed boards sit on bus 1, High-Speed
// ones on the USB 2.0 root hub of bus 2, on the same port numbers.
inline constexpr uint16_t SuperSpeedBus = 1;
inline constexpr uint16_t HighSpeedBus = 2;
uint16_t busOf(const BoardConfig& config);

// "1-2": the board on port 2 of the root hub of bus 1, as sysfs names it.
std::string sysfsName(uint16_t bus, unsigned port);
// Its entry below /sys: "devices/pci0000:00/0000:00:14.0/usb1/1-2".
std::string sysfsPath(uint16_t bus, unsigned port);
// "/dev/bus/usb/001/007".
std::string devnodeOf(uint16_t bus, unsigned devnum);

std::string deviceRecord(const BoardConfig& config, const std::vector<uint8_t>& descriptors, unsigned port,
                         unsigned devnum);

} // namespace mvsim
