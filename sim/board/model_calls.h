// The one place that calls a model through its interface
// (morvane-sim/fpga_model.h): the board's in-process models and the model
// host both go through it, so the rules hold alike wherever a model runs:
//  - results: only MVSIM_MODEL_OK / MVSIM_MODEL_ERROR (configure: also the
//    Done levels); anything else is a model error;
//  - a read's buffer holds ReadFill bytes before the call, so bytes the model
//    leaves alone never carry stale data;
//  - time: before a call whose simulated time is later than the last one's,
//    tick() gets the difference in nanoseconds; on the wall clock, a call
//    after which the design is ahead of that time (ahead_ns()) returns only
//    when the wall clock has caught up;
//  - a reset of a model without reset() makes its instance anew (create()
//    with the same arguments, its wave restarted), so no state outlives it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <morvane-sim/fpga_model.h>

namespace mvsim::detail {

inline constexpr uint8_t ReadFill = 0xA5;

class ModelCalls {
public:
    // Throws std::invalid_argument for an interface that lacks a required
    // function and std::runtime_error when create() refuses.  timeNs: the
    // simulated time of the instance's creation; wallClock: that time is the
    // wall clock's (the board's --time wall).
    ModelCalls(const mvsim_fpga_model_interface& interface, const std::string& args, uint64_t timeNs,
               bool wallClock);

    std::string name() const;

    // Each returns false with the model's text in error when the call failed.
    bool write(uint64_t timeNs, uint32_t address, std::span<const uint8_t> bytes, bool incrementing,
               std::string& error);
    bool read(uint64_t timeNs, uint32_t address, std::span<uint8_t> bytes, bool incrementing, std::string& error);
    // Done level of the model's own rule; nullopt when it has none.
    std::optional<bool> configure(uint64_t timeNs, std::span<const uint8_t> design, std::string& error);
    bool reset(uint64_t timeNs, std::string& error);
    // The model's coverage data goes to path just before its instance goes
    // (also one a reset replaces); a refusal's text goes to standard error.
    void writeCoverageTo(const std::string& path);
    // Tells a model of interface version 3 on that a data phase begins.
    void beginPhase(uint32_t address, uint32_t length, bool write, bool incrementing);
    // Asks the model to dump its signals to path; false when it cannot.
    bool wave(uint64_t timeNs, const std::string& path, std::string& error);

private:
    struct Destroy {
        const mvsim_fpga_model_interface* interface;
        int (*coverage)(mvsim_fpga_model*, const char*) = nullptr; // version 3 on
        std::string coveragePath;
        void operator()(mvsim_fpga_model* model) const;
    };

    bool tick(uint64_t timeNs, std::string& error);
    // Returns result once the wall clock has reached the design's time.
    template <class Result>
    Result paced(Result result) const;
    bool remake(uint64_t timeNs, std::string& error);
    mvsim_fpga_model* create(std::string& error) const; // nullptr with the model's reason
    bool check(int result, const std::string& call, std::string& error) const;
    std::string text(const std::string& call) const;

    const mvsim_fpga_model_interface& interface_;
    decltype(mvsim_fpga_model_interface::tick) tick_;
    int (*wave_)(mvsim_fpga_model*, const char*, uint64_t) = nullptr; // interface version 2 on
    decltype(mvsim_fpga_model_interface::begin_phase) beginPhase_ = nullptr; // version 3 on
    decltype(mvsim_fpga_model_interface::ahead_ns) ahead_ = nullptr;          // version 4 on, wall clock only
    std::unique_ptr<mvsim_fpga_model, Destroy> model_;
    std::string args_;
    std::string wavePath_;
    uint64_t lastNs_;
};

} // namespace mvsim::detail
