// The FPGA's configuration port behind the FX3.
//
// Request 4 with InitB high opens configuration mode: the bulk OUT bytes that
// follow are the design and bypass the block protocol.  Request 5 closes it and
// answers Done.  The captured bytes stay available until the next request 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "board.h"

namespace mvsim::detail {

class FpgaPort {
public:
    void beginConfiguration(); // starts a new capture
    bool configuring() const { return configuring_; }
    void capture(std::span<const uint8_t> bytes);
    // Leaves configuration mode and answers Done under rule.  Outside
    // configuration mode it judges the last capture.
    bool endConfiguration(DoneRule rule);
    void abort() { configuring_ = false; } // USB reset: capture kept
    void pulseReset() { ++resets_; }

    const std::vector<uint8_t>& design() const { return design_; }
    uint32_t resets() const { return resets_; }

    // Design rule: at least one design byte, then 16 bytes 0xFF (the trailer
    // the host appends to clock the FPGA's start-up sequence).
    static bool designComplete(std::span<const uint8_t> design);

private:
    bool configuring_ = false;
    std::vector<uint8_t> design_;
    uint32_t resets_ = 0;
};

} // namespace mvsim::detail
