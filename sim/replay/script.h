// What a replay makes of one device's URBs: the enumeration the kernel did
// before any program ran (the descriptors come from it), then the requests
// a program sent, which the replay expects again in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recording.h"

namespace mvsim::replay {

struct Script {
    std::vector<RecordedUrb> enumeration; // leading standard requests, begun by GET_DESCRIPTOR(DEVICE)
    std::vector<RecordedUrb> requests;    // what is replayed
    // Device descriptor then the whole configuration descriptor, when the
    // enumeration holds both.
    std::optional<std::vector<uint8_t>> descriptors;
};

Script scriptOf(const std::vector<RecordedUrb>& urbs);

// A request as one line: "control IN 80 06 0100 0000 0012", "bulk OUT 0x02 8192 bytes".
std::string describeRequest(const RecordedUrb& urb);
// Its completion: "ok, 18 bytes", "stall", "timed out (ENOENT)", "disconnect (ENODEV)".
std::string describeCompletion(const RecordedUrb& urb);
// True when the completion is a disconnect, as usbmon shows a device that left.
bool isDisconnect(int32_t status);
// True when the host gave the URB up (its time-out or a cancel).
bool isGivenUp(int32_t status);

} // namespace mvsim::replay
