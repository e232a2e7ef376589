// Something other than the board's own model that answers its USB side (a
// recorded board replayed).  A board with one hands it every transfer and
// takes its descriptors from it; claims, releases and resets, which never
// reach a device's endpoints, the board still answers itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace mvsim {

enum class UsbStatus;
struct Setup;

class BoardResponder {
public:
    virtual ~BoardResponder() = default;
    // As Board's own: Pending to be asked again; NoDevice means the device
    // left the bus, and the board is unplugged.
    virtual UsbStatus control(const Setup& setup, std::span<uint8_t> data, std::size_t& actual) = 0;
    virtual UsbStatus bulkOut(uint8_t endpoint, std::span<const uint8_t> data, std::size_t& actual) = 0;
    virtual UsbStatus bulkIn(uint8_t endpoint, std::span<uint8_t> data, std::size_t& actual) = 0;
    virtual UsbStatus clearHalt(uint8_t endpoint) = 0;
    virtual void discarded(uint8_t endpoint) = 0;
    // Device descriptor then the full configuration descriptor; none: the board's own.
    virtual std::optional<std::vector<uint8_t>> descriptors() const = 0;
    // Called, on any thread and with no lock held, when a Pending answer may be ready.
    virtual void setWake(std::function<void()> wake) = 0;
};

} // namespace mvsim
