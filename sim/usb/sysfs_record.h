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

// The root hub of bus 1's entry below /sys: "devices/pci0000:00/0000:00:14.0/usb1".
std::string rootHubPath(uint16_t bus);
// "1-2": the board on port 2 of the root hub of bus 1, as sysfs names it.
std::string sysfsName(uint16_t bus, unsigned port);
// Its entry below /sys: "devices/pci0000:00/0000:00:14.0/usb1/1-2".
std::string sysfsPath(uint16_t bus, unsigned port);
// "/dev/bus/usb/001/007".
std::string devnodeOf(uint16_t bus, unsigned devnum);

// Where a device sits on its bus: its sysfs entry below /sys, its address,
// its devpath (the port on the root hub, "0" for the root hub itself) and
// its own ports.
struct Placement {
    std::string entry;
    uint16_t bus = SuperSpeedBus;
    unsigned devnum = 0;
    std::string devpath;
    unsigned maxchild = 0;
};
// A board on port of the root hub of its speed, at address devnum.
Placement boardPlacement(const BoardConfig& config, unsigned port, unsigned devnum);
// The root hub of bus with ports ports: device 1.
Placement rootHubPlacement(uint16_t bus, unsigned ports);

// The record of a device (a board, or a root hub served as one): the
// attributes that the descriptors tell are read from them.
std::string deviceRecord(const BoardConfig& config, const std::vector<uint8_t>& descriptors, const Placement& where);

} // namespace mvsim
