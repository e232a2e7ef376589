// What a Board holds behind its lock, and the control request handler that
// works on it.  Internal to the board model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>

#include "block_protocol.h"
#include "board.h"
#include "bounded_log.h"
#include "fault_set.h"
#include "fpga_model_instance.h"
#include "fpga_port.h"
#include "paged_memory.h"

namespace mvsim::detail {

inline constexpr std::size_t MaxEvents = 4096;
inline constexpr std::size_t MaxEventData = 64 * 1024;     // per event
inline constexpr std::size_t MaxRecordData = 16u << 20;    // all events together

struct BoardState {
    explicit BoardState(const BoardConfig& config) : model(config.fpgaModel, config.onModelError) {}

    FpgaModelInstance model;
    PagedMemory bootRam;
    std::optional<uint32_t> startAddress;
    BlockProtocol block;
    FpgaPort fpga;
    FaultSet faults;
    bool vanished = false;
    std::set<uint8_t> halted; // bulk endpoints that stall until their halt is cleared
    BoundedLog<Event> events{MaxEvents, MaxRecordData};
    Counters counters;
};

struct ControlAnswer {
    UsbStatus status;
    std::size_t actual = 0;
};

// Answers one control transfer (standard, vendor or boot-loader request).
// fault: a fired rule that changes the answer itself (InitBLow, DoneLow);
// the generic faults are applied by the caller.
ControlAnswer answerControl(BoardConfig& config, BoardState& state, const Setup& setup,
                            std::span<uint8_t> data, std::optional<FaultKind> fault);

// Copies bytes into a fixed-size identity record and fills the rest with 0xFF;
// throws std::invalid_argument if they do not fit.
void fillRecord(std::span<uint8_t> record, std::span<const uint8_t> bytes, const char* name);

} // namespace mvsim::detail
