// What a Board holds behind its lock, and the control request handler that
// works on it.  Internal to the board model.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <cstdint>
#include <optional>
#include <span>

#include "block_protocol.h"
#include "board.h"
#include "bounded_log.h"
#include "device_state.h"
#include "fault_set.h"
#include "fpga_model_instance.h"
#include "fpga_port.h"
#include "paged_memory.h"

namespace mvsim::detail {

inline constexpr std::size_t MaxEvents = 4096;
inline constexpr std::size_t MaxEventData = 64 * 1024;     // per event
inline constexpr std::size_t MaxRecordData = 16u << 20;    // all events together

// What a contained model's thread reaches: shared, so it outlives the board.
struct ModelSignals {
    std::mutex mutex;
    std::function<void()> wake;
    std::atomic<bool> ended{false};
};

// A transfer the board took while its contained model works on it: the
// emulation asks again with the same transfer until it completes.
struct Awaited {
    uint64_t mark = 0;                  // bulk OUT: the model's last call for it
    std::optional<FaultRule> fault;     // control: the fault that fired on it
    std::size_t limit = 0;              // bulk IN: bytes it may take; bulk OUT: bytes it gave
    std::size_t filled = 0;             // bulk IN: bytes already in it
};

struct BoardState {
    BoardState(const BoardConfig& config, FpgaModelInstance::Hooks hooks, uint64_t timeNs)
        : model(config.fpgaModel, std::move(hooks), timeNs), linkFreeNs(timeNs), blank(config.blankFpga)
    {
    }

    FpgaModelInstance model;
    uint64_t linkFreeNs;                // simulated time the last transfer ended
    std::optional<Awaited> awaitingOut, awaitingIn, awaitingControl;
    bool blank;                         // no design configured yet
    bool fpgaChosen = false;            // this configuration's model is made
    PagedMemory bootRam;
    std::optional<uint32_t> startAddress;
    BlockProtocol block;
    FpgaPort fpga;
    FaultSet faults;
    bool vanished = false;
    bool unplugged = false; // an Unplug fault fired: the board waits to leave the bus
    DeviceState device;     // configuration, interface, halts, power: the device framework's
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

// An IN answer: as much of bytes as the host asked for.
ControlAnswer reply(std::span<uint8_t> stage, std::span<const uint8_t> bytes);

// Copies bytes into a fixed-size identity record and fills the rest with 0xFF;
// throws std::invalid_argument if they do not fit.
void fillRecord(std::span<uint8_t> record, std::span<const uint8_t> bytes, const char* name);

} // namespace mvsim::detail
