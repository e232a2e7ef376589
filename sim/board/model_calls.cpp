#include "model_calls.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace mvsim::detail {

namespace {

const mvsim_fpga_model_interface& checked(const mvsim_fpga_model_interface& interface)
{
    const auto lacks = [&](const char* function) {
        return std::invalid_argument(std::string("FPGA model '") + (interface.name ? interface.name : "?") +
                                     "' lacks " + function + "()");
    };
    // Only the required functions are tested here; tick, configure, reset and wave may be null and
    // are tested before use.
    if (!interface.create)
        throw lacks("create");
    if (!interface.destroy)
        throw lacks("destroy");
    if (!interface.write)
        throw lacks("write");
    if (!interface.read)
        throw lacks("read");
    if (!interface.error)
        throw lacks("error");
    return interface;
}

std::string access(const char* call, uint32_t address, std::size_t length, bool incrementing)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s of %zu bytes at 0x%08x%s", call, length, address,
                  incrementing ? "" : " (fixed address)");
    return text;
}

} // namespace

void ModelCalls::Destroy::operator()(mvsim_fpga_model* model) const
{
    if (coverage && !coveragePath.empty() && coverage(model, coveragePath.c_str()) != MVSIM_MODEL_OK) {
        const char* said = interface->error(model);
        std::fprintf(stderr, "coverage %s: %s\n", coveragePath.c_str(), said && *said ? said : "not written");
    }
    interface->destroy(model);
}

ModelCalls::ModelCalls(const mvsim_fpga_model_interface& interface, const std::string& args, uint64_t timeNs,
                       bool wallClock)
    : interface_(checked(interface)), tick_(interface.tick), model_(nullptr, Destroy{&interface, nullptr, {}}),
      args_(args), lastNs_(timeNs)
{
    // Version 1 tables end before wave, version 2 ones before begin_phase: never read past them.
    if (interface.abi_version >= 2)
        wave_ = interface.wave;
    if (interface.abi_version >= 3) {
        beginPhase_ = interface.begin_phase;
        model_.get_deleter().coverage = interface.coverage;
    }
    if (interface.abi_version >= 4 && wallClock)
        ahead_ = interface.ahead_ns;
    std::string error;
    model_.reset(create(error));
    if (!model_)
        throw std::runtime_error("FPGA model '" + name() + "' refused to start: " + error);
}

mvsim_fpga_model* ModelCalls::create(std::string& error) const
{
    std::array<char, 512> text{};
    mvsim_fpga_model* model = interface_.create(args_.c_str(), text.data(), text.size());
    text.back() = '\0';
    if (!model)
        error = text[0] ? text.data() : "no reason given";
    return model;
}

std::string ModelCalls::name() const
{
    return interface_.name ? interface_.name : "?";
}

std::string ModelCalls::text(const std::string& call) const
{
    const char* said = interface_.error(model_.get());
    return call + ": " + (said && *said ? said : "failed, no reason given");
}

bool ModelCalls::check(int result, const std::string& call, std::string& error) const
{
    if (result == MVSIM_MODEL_OK)
        return true;
    if (result == MVSIM_MODEL_ERROR)
        error = text(call);
    else
        error = call + " returned " + std::to_string(result) +
                ", which is neither MVSIM_MODEL_OK nor MVSIM_MODEL_ERROR";
    return false;
}

bool ModelCalls::tick(uint64_t timeNs, std::string& error)
{
    // Time never runs backwards for the model: after a call at 1000, one at 1500 ticks 500, and a
    // later one at 1200 ticks nothing.
    if (timeNs <= lastNs_)
        return true;
    const uint64_t elapsed = timeNs - lastNs_;
    // Set before the tick, so an interval whose tick fails is not delivered again.
    lastNs_ = timeNs;
    return !tick_ || check(tick_(model_.get(), elapsed), "tick", error);
}

// A slow design's access takes its time on the wall clock too, so the host
// waits for it as for hardware and the trace's next record is not earlier.
template <class Result>
Result ModelCalls::paced(Result result) const
{
    if (ahead_)
        if (const uint64_t ahead = ahead_(model_.get()); ahead > 0)
            std::this_thread::sleep_until(std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::nanoseconds(lastNs_ + ahead))));
    return result;
}

bool ModelCalls::write(uint64_t timeNs, uint32_t address, std::span<const uint8_t> bytes, bool incrementing,
                       std::string& error)
{
    return tick(timeNs, error) &&
           paced(check(interface_.write(model_.get(), address, bytes.data(), bytes.size(), incrementing),
                       access("write", address, bytes.size(), incrementing), error));
}

bool ModelCalls::read(uint64_t timeNs, uint32_t address, std::span<uint8_t> bytes, bool incrementing,
                      std::string& error)
{
    std::fill(bytes.begin(), bytes.end(), ReadFill);
    return tick(timeNs, error) &&
           paced(check(interface_.read(model_.get(), address, bytes.data(), bytes.size(), incrementing),
                       access("read", address, bytes.size(), incrementing), error));
}

std::optional<bool> ModelCalls::configure(uint64_t timeNs, std::span<const uint8_t> design, std::string& error)
{
    if (!interface_.configure)
        return std::nullopt;
    if (!tick(timeNs, error))
        return false;
    const int result = paced(interface_.configure(model_.get(), design.data(), design.size()));
    if (result == MVSIM_DONE_HIGH || result == MVSIM_DONE_LOW)
        return result == MVSIM_DONE_HIGH;
    if (result == MVSIM_MODEL_ERROR)
        error = text("configure");
    else
        error = "configure returned " + std::to_string(result) +
                ", which is neither MVSIM_DONE_HIGH, MVSIM_DONE_LOW nor MVSIM_MODEL_ERROR";
    return false;
}

bool ModelCalls::reset(uint64_t timeNs, std::string& error)
{
    if (!tick(timeNs, error))
        return false;
    return interface_.reset ? paced(check(interface_.reset(model_.get()), "reset", error)) : remake(timeNs, error);
}

void ModelCalls::writeCoverageTo(const std::string& path)
{
    model_.get_deleter().coveragePath = path;
}

// No tick of its own: the one before the phase's first piece covers the time.
void ModelCalls::beginPhase(uint32_t address, uint32_t length, bool write, bool incrementing)
{
    if (beginPhase_)
        beginPhase_(model_.get(), address, length, write, incrementing);
}

// A failed create() keeps the old instance, so that there is always one to call.
bool ModelCalls::remake(uint64_t timeNs, std::string& error)
{
    std::string why;
    mvsim_fpga_model* fresh = create(why);
    if (!fresh) {
        error = "reset: the model has no reset(), and create() refused to make it anew: " + why;
        return false;
    }
    model_.reset(fresh); // the old one's files are closed before the new wave opens its file
    return wavePath_.empty() || check(wave_(model_.get(), wavePath_.c_str(), timeNs), "wave", error);
}

bool ModelCalls::wave(uint64_t timeNs, const std::string& path, std::string& error)
{
    if (!wave_) {
        error = "FPGA model '" + name() + "' writes no waveforms (it has no wave())";
        return false;
    }
    if (!tick(timeNs, error) || !check(wave_(model_.get(), path.c_str(), timeNs), "wave", error))
        return false;
    wavePath_ = path;
    return true;
}

} // namespace mvsim::detail
