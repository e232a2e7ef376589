// USB descriptors of a board, built from its BoardConfig.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board.h"

namespace mvsim::detail {

inline constexpr std::size_t MaxBulkPacketSize = 1024;

// wMaxPacketSize of the bulk endpoints at the board's speed.
std::size_t bulkPacketSize(const BoardConfig& config);

// Device descriptor followed by the whole configuration descriptor.
std::vector<uint8_t> deviceAndConfiguration(const BoardConfig& config);

// The answer to GET_DESCRIPTOR with this wValue (type << 8 | index); empty
// when the board has no such descriptor (the request then stalls).
std::optional<std::vector<uint8_t>> descriptorFor(const BoardConfig& config, uint16_t value);

// The serial record as text: its bytes up to the first 0xFF or 0x00.
std::string serialText(const BoardConfig& config);

} // namespace mvsim::detail
