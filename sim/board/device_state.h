// What the board's USB device framework holds: the state the standard
// requests read and change, beside the vendor protocol's state.
#pragma once

#include <cstdint>
#include <set>

namespace mvsim::detail {

struct DeviceState {
    // The host configured the board when it arrived (value 1, the only one);
    // 0 after SET_CONFIGURATION(0): the bulk endpoints are gone until set again.
    uint8_t configuration = 1;
    uint8_t alternate = 0;      // interface 0's alternate setting (there is only 0)
    std::set<uint8_t> halted;   // bulk endpoints that stall until their halt is cleared
    // Power state as GET_STATUS(device) reports it: bus powered, no remote
    // wake-up; the link power states the host enabled (SuperSpeed only).
    bool u1Enabled = false;
    bool u2Enabled = false;
};

} // namespace mvsim::detail
