// A usbmon capture read back (pcap or pcapng, link types USB Linux and USB
// Linux mmapped, as usbmon, Wireshark and the virtual board's trace write
// them): every URB of every device, its submission paired with its
// completion.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mvsim::replay {

enum class UrbKind : uint8_t { Isochronous = 0, Interrupt = 1, Control = 2, Bulk = 3 };

// One URB as the capture shows it.  Frames are numbered from 1, as
// Wireshark numbers them; 0: the capture ends before that record.
struct RecordedUrb {
    uint64_t submitFrame = 0, completeFrame = 0;
    double submitTime = 0, completeTime = 0; // seconds
    UrbKind kind = UrbKind::Bulk;
    uint8_t endpoint = 0;                   // 0x80 set for IN
    std::optional<std::array<uint8_t, 8>> setup;
    uint32_t length = 0;                    // bytes asked (wLength for control)
    std::vector<uint8_t> out;               // OUT data as captured (may be cut)
    uint32_t outLength = 0;                 // OUT bytes sent
    int32_t status = 0;                     // the completion's, -errno
    uint32_t actual = 0;                    // bytes moved
    std::vector<uint8_t> in;                // IN data as captured (may be cut)
    bool completed() const { return completeFrame != 0; }
    bool isIn() const { return (endpoint & 0x80) != 0; }
};

struct DeviceAddress {
    uint16_t bus = 0;
    uint8_t device = 0;
    auto operator<=>(const DeviceAddress&) const = default;
};

struct Recording {
    uint32_t linkType = 0;
    uint64_t frames = 0;
    // Per device, in submission order.
    std::map<DeviceAddress, std::vector<RecordedUrb>> devices;
};

// Throws std::runtime_error naming the file and what is wrong with it.
Recording readRecording(const std::string& path);
// "BUS:ADDR", e.g. "1:2" or "001:002"; throws std::invalid_argument.
DeviceAddress parseDeviceAddress(const std::string& text);
std::string to_string(const DeviceAddress& address);

} // namespace mvsim::replay
