// One board's FPGA model: an instance made through the model interface
// (morvane-sim/fpga_model.h), the built-in memory or a plug-in alike.
//
// Every call that fails reports the model's text to the board's sink and
// returns false; the caller decides what the host sees.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <morvane-sim/fpga_model.h>

#include "board.h"

namespace mvsim::detail {

class FpgaModelInstance {
public:
    using ErrorSink = std::function<void(const std::string&)>;

    // Throws std::invalid_argument for an interface that lacks a required
    // function and std::runtime_error when create() refuses.
    FpgaModelInstance(const FpgaModelSource& source, ErrorSink sink);

    bool write(uint32_t address, std::span<const uint8_t> bytes, bool incrementing);
    bool read(uint32_t address, std::span<uint8_t> bytes, bool incrementing);
    // Done level of the model's own rule; nullopt when it has none.  An error
    // counts as Done low.
    std::optional<bool> configure(std::span<const uint8_t> design);
    bool reset();

private:
    struct Destroy {
        void (*destroy)(mvsim_fpga_model*);
        void operator()(mvsim_fpga_model* model) const { destroy(model); }
    };

    bool tick();
    bool check(int result, const std::string& call);

    const mvsim_fpga_model_interface& interface_;
    std::shared_ptr<const void> library_; // outlives model_: declared first
    std::unique_ptr<mvsim_fpga_model, Destroy> model_;
    ErrorSink sink_;
    std::chrono::steady_clock::time_point lastTick_;
};

} // namespace mvsim::detail
