// The board's USB device framework: the standard requests every USB device
// answers (descriptors, configuration, interface, features, status) as the
// FX3's firmware answers them, apart from the vendor protocol (requests.cpp)
// and the block protocol.  Internal to the board model.
#pragma once

#include <cstdint>
#include <span>

#include "board_state.h"

namespace mvsim::detail {

// Answers a standard request (type bits 00): Ok with the data stage's bytes,
// or Stall for one the board does not know or takes as a request error.
ControlAnswer answerStandard(const BoardConfig& config, BoardState& state, const Setup& setup,
                             std::span<uint8_t> stage);

// Resets a bulk endpoint, as CLEAR_FEATURE(ENDPOINT_HALT) or a new
// configuration or interface setting does: its halt goes, and the data it
// buffered with it (on 0x86 a queued answer, on 0x02 a half-received header
// or write data).
void resetEndpoint(BoardState& state, uint8_t endpoint);

// True when the board has this bulk endpoint now (configured, not the boot loader).
bool hasBulkEndpoint(const BoardConfig& config, const DeviceState& device, uint8_t endpoint);

} // namespace mvsim::detail
