#include "fpga_model_instance.h"

#include <array>
#include <cstdio>
#include <stdexcept>

#include "memory_model.h"

namespace mvsim::detail {

namespace {

const mvsim_fpga_model_interface& chosen(const FpgaModelSource& source)
{
    const mvsim_fpga_model_interface& interface = source.interface ? *source.interface : memoryModel();
    const auto lacks = [&](const char* function) {
        return std::invalid_argument(std::string("FPGA model '") + (interface.name ? interface.name : "?") +
                                     "' lacks " + function + "()");
    };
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

FpgaModelInstance::FpgaModelInstance(const FpgaModelSource& source, ErrorSink sink)
    : interface_(chosen(source)), library_(source.library), model_(nullptr, Destroy{interface_.destroy}),
      sink_(std::move(sink)), lastTick_(std::chrono::steady_clock::now())
{
    std::array<char, 512> error{};
    model_.reset(interface_.create(source.args.c_str(), error.data(), error.size()));
    if (!model_) {
        error.back() = '\0';
        throw std::runtime_error(std::string("FPGA model '") + (interface_.name ? interface_.name : "?") +
                                 "' refused to start: " + (error[0] ? error.data() : "no reason given"));
    }
}

bool FpgaModelInstance::check(int result, const std::string& call)
{
    if (result >= 0)
        return true;
    if (sink_) {
        const char* text = interface_.error(model_.get());
        sink_(call + ": " + (text && *text ? text : "failed, no reason given"));
    }
    return false;
}

bool FpgaModelInstance::tick()
{
    if (!interface_.tick)
        return true;
    const auto now = std::chrono::steady_clock::now();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTick_).count();
    lastTick_ = now;
    return check(interface_.tick(model_.get(), static_cast<uint64_t>(ns)), "tick");
}

bool FpgaModelInstance::write(uint32_t address, std::span<const uint8_t> bytes, bool incrementing)
{
    return tick() && check(interface_.write(model_.get(), address, bytes.data(), bytes.size(), incrementing),
                           access("write", address, bytes.size(), incrementing));
}

bool FpgaModelInstance::read(uint32_t address, std::span<uint8_t> bytes, bool incrementing)
{
    return tick() && check(interface_.read(model_.get(), address, bytes.data(), bytes.size(), incrementing),
                           access("read", address, bytes.size(), incrementing));
}

std::optional<bool> FpgaModelInstance::configure(std::span<const uint8_t> design)
{
    if (!interface_.configure)
        return std::nullopt;
    if (!tick())
        return false;
    const int result = interface_.configure(model_.get(), design.data(), design.size());
    return check(result, "configure") && result == MVSIM_DONE_HIGH;
}

bool FpgaModelInstance::reset()
{
    if (!interface_.reset)
        return true;
    return tick() && check(interface_.reset(model_.get()), "reset");
}

} // namespace mvsim::detail
