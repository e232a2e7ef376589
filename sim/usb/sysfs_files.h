// Plain sysfs entries the testbed writes itself, beside umockdev's devices:
// what lsusb -t and usb-devices read (the interfaces, their endpoints) but
// libusb, which lists only udev devices of type usb_device, never sees.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace mvsim {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Makes folder dir (and its parents) with one file per attribute, each
// value followed by a newline as the kernel writes them.
void writeAttributes(const std::string& dir, const Attributes& attributes);

// The link /sys/bus/usb/devices/NAME to the entry below /sys: how lsusb -t
// finds interfaces and the root hub.  sysfsRoot is the testbed's "<root>/sys".
void linkUsbEntry(const std::string& sysfsRoot, const std::string& name, const std::string& entry);
void unlinkUsbEntry(const std::string& sysfsRoot, const std::string& name) noexcept;

inline constexpr uint8_t EndpointDescriptorType = 5;

// The folder ep_XX of one endpoint descriptor (7 bytes) inside dir, with the
// attributes the kernel gives it (usb-devices reads them).
void writeEndpoint(const std::string& dir, std::span<const uint8_t> descriptor);

} // namespace mvsim
