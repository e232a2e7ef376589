// The FPGA's configuration port behind the FX3.
//
// Request 4 with InitB high opens configuration mode: the bulk OUT bytes that
// follow are the design and bypass the block protocol.  Request 5 closes it,
// hands the design to the FPGA model and answers Done.  The captured bytes
// stay available until the next request 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board.h"
#include "fpga_model_instance.h"

namespace mvsim::detail {

class FpgaPort {
public:
    void beginConfiguration(); // starts a new capture
    bool configuring() const { return configuring_; }
    void capture(std::span<const uint8_t> bytes);
    // Leaves configuration mode and answers Done under rule; DoneRule::Design
    // asks the model, which may keep the board's own designComplete().
    // Outside configuration mode it answers for the last capture again.
    // nullopt while a contained model configures: ask again.
    std::optional<bool> endConfiguration(DoneRule rule, FpgaModelInstance& model);
    void abort() { configuring_ = false; } // USB reset: capture kept
    // Failed when the model refused the reset.
    Outcome pulseReset(FpgaModelInstance& model);

    const std::vector<uint8_t>& design() const { return design_; }
    uint32_t resets() const { return resets_; }

    // Design rule: at least one design byte, then 16 bytes 0xFF (the trailer
    // the host appends to clock the FPGA's start-up sequence).
    static bool designComplete(std::span<const uint8_t> design);
    static constexpr std::size_t TrailerSize = 16;

private:
    bool configuring_ = false;
    std::vector<uint8_t> design_;
    bool designDone_ = false; // the model's answer for design_
    uint32_t resets_ = 0;
};

} // namespace mvsim::detail
