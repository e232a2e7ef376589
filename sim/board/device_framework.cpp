#include "device_framework.h"

#include <array>

#include "usb_codes.h"
#include "usb_descriptors.h"

namespace mvsim::detail {

namespace {

enum : uint16_t { FeatureEndpointHalt = 0, FeatureU1Enable = 48, FeatureU2Enable = 49 };
constexpr uint8_t ConfigurationValue = 1; // the board's only configuration

constexpr ControlAnswer done{UsbStatus::Ok, 0};
constexpr ControlAnswer refused{UsbStatus::Stall, 0};

ControlAnswer replyStatus(std::span<uint8_t> stage, uint8_t low)
{
    const std::array<uint8_t, 2> status{low, 0};
    return reply(stage, status);
}

// A new configuration or interface setting restarts the bulk endpoints.
void restartEndpoints(BoardState& state)
{
    resetEndpoint(state, BulkOutEndpoint);
    resetEndpoint(state, BulkInEndpoint);
    state.device.alternate = 0;
}

// U1/U2 are link states of a SuperSpeed link; at High Speed the features
// do not exist, and an unconfigured device refuses them.
ControlAnswer linkPowerFeature(const BoardConfig& config, DeviceState& device, const Setup& s, bool enable)
{
    if (config.highSpeed || device.configuration == 0)
        return refused;
    if (s.value == FeatureU1Enable)
        device.u1Enabled = enable;
    else if (s.value == FeatureU2Enable)
        device.u2Enabled = enable;
    else
        return refused; // remote wake-up: the board does not offer it; test mode: not for the host to clear
    return done;
}

ControlAnswer toDevice(const BoardConfig& config, BoardState& state, const Setup& s, std::span<uint8_t> stage)
{
    DeviceState& device = state.device;
    switch (s.request) {
    case GetStatus:
        if (s.requestType != InDevice || s.index != 0)
            return refused;
        return replyStatus(stage, static_cast<uint8_t>((device.u1Enabled ? 0x04 : 0) | (device.u2Enabled ? 0x08 : 0)));
    case ClearFeature:
    case SetFeature:
        if (s.requestType != OutDevice)
            return refused;
        return linkPowerFeature(config, device, s, s.request == SetFeature);
    case GetDescriptor: {
        if (s.requestType != InDevice)
            return refused;
        const auto descriptor = descriptorFor(config, s.value);
        return descriptor ? reply(stage, *descriptor) : refused;
    }
    case GetConfiguration:
        return s.requestType == InDevice ? reply(stage, std::span(&device.configuration, 1)) : refused;
    case SetConfiguration:
        if (s.requestType != OutDevice || s.value > ConfigurationValue)
            return refused;
        device.configuration = static_cast<uint8_t>(s.value);
        restartEndpoints(state);
        return done;
    case SetSel:
    case SetIsochDelay:
        return s.requestType == OutDevice && !config.highSpeed ? ControlAnswer{UsbStatus::Ok, stage.size()} : refused;
    default:
        return refused;
    }
}

ControlAnswer toInterface(BoardState& state, const Setup& s, std::span<uint8_t> stage)
{
    DeviceState& device = state.device;
    if (device.configuration == 0 || s.index != 0) // interface 0 exists while configured
        return refused;
    switch (s.request) {
    case GetStatus:
        return s.requestType == InInterface ? replyStatus(stage, 0) : refused;
    case GetInterface:
        return s.requestType == InInterface ? reply(stage, std::span(&device.alternate, 1)) : refused;
    case SetInterface:
        if (s.requestType != OutInterface || s.value != 0)
            return refused;
        restartEndpoints(state);
        return done;
    default:
        return refused;
    }
}

ControlAnswer toEndpoint(const BoardConfig& config, BoardState& state, const Setup& s, std::span<uint8_t> stage)
{
    const auto endpoint = static_cast<uint8_t>(s.index);
    const bool control = (endpoint & 0x7f) == 0;
    if (s.index > 0xff || (!control && !hasBulkEndpoint(config, state.device, endpoint)))
        return refused;
    const bool halted = state.device.halted.contains(endpoint);
    switch (s.request) {
    case GetStatus:
        return s.requestType == InEndpoint ? replyStatus(stage, halted ? 1 : 0) : refused;
    case ClearFeature:
    case SetFeature:
        if (s.requestType != OutEndpoint || s.value != FeatureEndpointHalt)
            return refused;
        if (control) // endpoint 0 halts only for one request and clears itself
            return done;
        if (s.request == ClearFeature)
            resetEndpoint(state, endpoint);
        else
            state.device.halted.insert(endpoint);
        return done;
    default:
        return refused;
    }
}

} // namespace

ControlAnswer answerStandard(const BoardConfig& config, BoardState& state, const Setup& setup,
                             std::span<uint8_t> stage)
{
    switch (setup.requestType & 0x1f) {
    case 0:
        return toDevice(config, state, setup, stage);
    case 1:
        return toInterface(state, setup, stage);
    case 2:
        return toEndpoint(config, state, setup, stage);
    default:
        return refused;
    }
}

void resetEndpoint(BoardState& state, uint8_t endpoint)
{
    state.device.halted.erase(endpoint);
    if (endpoint == BulkInEndpoint)
        state.block.flushIn(state.model);
    if (endpoint == BulkOutEndpoint)
        state.block.flushOut();
}

bool hasBulkEndpoint(const BoardConfig& config, const DeviceState& device, uint8_t endpoint)
{
    return !config.bootloader && device.configuration != 0 &&
           (endpoint == BulkOutEndpoint || endpoint == BulkInEndpoint);
}

} // namespace mvsim::detail
