// Control requests: the board's vendor requests and the FX3 boot loader's
// single request 0xA0; the standard ones go to the device framework.
#include <algorithm>
#include <cstring>

#include "board_state.h"
#include "device_framework.h"

namespace mvsim::detail {

namespace {

enum : uint8_t {
    TypeVendorOut = 0x40,
    TypeVendorIn = 0xc0,
};
enum : uint8_t {
    RequestFirmwareVersion = 2, // in, value 4
    RequestInitB = 4,           // in: InitB level, opens configuration mode
    RequestDone = 5,            // in: Done level, closes configuration mode
    RequestFpgaReset = 6,       // out, no data
    RequestStoreRecord = 7,     // out, value 64: user id record
    RequestReadRecord = 8,      // in, value = record size: 16 / 32 / 64
    RequestBootRam = 0xa0,      // boot loader: RAM write / read / start
};
constexpr uint16_t UserIdSize = 64;

ControlAnswer stall()
{
    return {UsbStatus::Stall, 0};
}

ControlAnswer replyByte(std::span<uint8_t> stage, bool level)
{
    const uint8_t byte = level ? 1 : 0;
    return reply(stage, std::span(&byte, 1));
}

std::span<const uint8_t> record(const BoardConfig& config, uint16_t size)
{
    switch (size) {
    case 16:
        return config.serial;
    case 32:
        return config.derivate;
    case 64:
        return config.userId;
    default:
        return {};
    }
}

// The FPGA the design just sent makes: its own model, else the board's
// default.  False when that model cannot start.
bool chooseModel(const BoardConfig& config, BoardState& state)
{
    std::span<const uint8_t> design = state.fpga.design();
    if (FpgaPort::designComplete(design))
        design = design.first(design.size() - FpgaPort::TrailerSize);
    const DesignPrint print = DesignPrint::of(design);
    const FpgaModelSource* source = &config.fpgaModel;
    for (const DesignModel& candidate : config.designModels)
        if (std::find(candidate.prints.begin(), candidate.prints.end(), print) != candidate.prints.end())
            source = &candidate.model;
    try {
        state.model.become(*source);
        return true;
    } catch (const std::exception& e) {
        if (config.onModelError)
            config.onModelError(e.what());
        return false;
    }
}

ControlAnswer vendorIn(const BoardConfig& config, BoardState& state, const Setup& s, std::span<uint8_t> stage,
                       std::optional<FaultKind> fault)
{
    switch (s.request) {
    case RequestFirmwareVersion:
        return s.value == 4 ? reply(stage, config.firmwareVersion) : stall();
    case RequestReadRecord: {
        const auto bytes = record(config, s.value);
        return bytes.empty() ? stall() : reply(stage, bytes);
    }
    case RequestInitB: {
        const bool high = config.initB && fault != FaultKind::InitBLow;
        if (high) {
            state.fpga.beginConfiguration();
            state.fpgaChosen = false;
        }
        return replyByte(stage, high);
    }
    case RequestDone: {
        bool usable = true;
        if (state.fpga.configuring() && !state.fpgaChosen && !config.designModels.empty()) {
            state.fpgaChosen = true;
            usable = chooseModel(config, state);
        }
        const auto done = state.fpga.endConfiguration(usable ? config.done : DoneRule::Never, state.model);
        if (!done)
            return {UsbStatus::Pending, 0};
        const bool high = *done && fault != FaultKind::DoneLow;
        if (config.blankFpga)
            state.blank = !high; // a failed configuration leaves the FPGA blank
        return replyByte(stage, high);
    }
    default:
        return stall();
    }
}

ControlAnswer vendorOut(BoardConfig& config, BoardState& state, const Setup& s, std::span<uint8_t> stage)
{
    switch (s.request) {
    case RequestFpgaReset:
        if (!stage.empty())
            return stall();
        // A model that refuses the reset stalls the request, so the host hears of it.
        switch (state.fpga.pulseReset(state.model)) {
        case Outcome::Done:
            return {UsbStatus::Ok, 0};
        case Outcome::Pending:
            return {UsbStatus::Pending, 0};
        case Outcome::Failed:
            break;
        }
        return stall();
    case RequestStoreRecord:
        // The whole record or nothing: a partial user id is a host bug.
        if (s.value != UserIdSize || stage.size() != UserIdSize)
            return stall();
        std::copy(stage.begin(), stage.end(), config.userId.begin());
        return {UsbStatus::Ok, stage.size()};
    default:
        return stall();
    }
}

ControlAnswer bootLoader(BoardState& state, const Setup& s, std::span<uint8_t> stage)
{
    if (s.request != RequestBootRam)
        return stall();
    const uint32_t address = uint32_t(s.value) | uint32_t(s.index) << 16;
    if (s.requestType == TypeVendorIn) {
        state.bootRam.read(address, stage);
        return {UsbStatus::Ok, stage.size()};
    }
    if (stage.empty()) {
        state.startAddress = address; // no data: "start the image here"
        return {UsbStatus::Ok, 0};
    }
    state.bootRam.write(address, stage);
    return {UsbStatus::Ok, stage.size()};
}

} // namespace

ControlAnswer reply(std::span<uint8_t> stage, std::span<const uint8_t> bytes)
{
    const std::size_t n = std::min(stage.size(), bytes.size());
    if (n != 0) // a zero-length stage may come with a null data pointer
        std::memcpy(stage.data(), bytes.data(), n);
    return {UsbStatus::Ok, n};
}

ControlAnswer answerControl(BoardConfig& config, BoardState& state, const Setup& setup, std::span<uint8_t> data,
                            std::optional<FaultKind> fault)
{
    const auto stage = data.first(std::min<std::size_t>(data.size(), setup.length));
    if ((setup.requestType & 0x60) == 0)
        return answerStandard(config, state, setup, stage);
    const bool vendor = setup.requestType == TypeVendorIn || setup.requestType == TypeVendorOut;
    if (!vendor)
        return stall(); // class requests, and vendor ones to another recipient
    if (config.bootloader)
        return bootLoader(state, setup, stage);
    if (setup.index != 0)
        return stall();
    if (setup.requestType == TypeVendorIn)
        return vendorIn(config, state, setup, stage, fault);
    return vendorOut(config, state, setup, stage);
}

} // namespace mvsim::detail
