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

// String descriptor 0: the languages of the other strings, English (US) alone.
std::vector<uint8_t> languageIds();
// A string descriptor of an ASCII text (UTF-16LE, up to 126 characters).
std::vector<uint8_t> stringDescriptor(const std::string& text);

// The serial record as text: its bytes up to the first 0xFF or 0x00.
std::string serialText(const BoardConfig& config);

} // namespace mvsim::detail
