// The compressed design format that MvProgramFpgaFromMemory takes: the raw
// size as a 4-byte little-endian word, then one zlib stream of the raw design.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mvtool {

// Raises std::runtime_error for a design of 2 GiB or more (the library's
// limit) or a zlib failure.
std::vector<uint8_t> compressDesign(std::span<const uint8_t> raw);

} // namespace mvtool
